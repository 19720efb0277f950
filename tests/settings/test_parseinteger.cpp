// SPDX-License-Identifier: GPL-3.0-or-later
#include "parseinteger.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

using settings::HexAddressText;
using settings::LowWord;
using settings::ParseInteger;

// Checks the conversions between text and port numbers in both directions. A table feeds
// ParseInteger accepted and refused texts, with nullopt as the expected result of a refusal.
// Separate tests cover the cut to 16 bits and the four-digit hex form, and a final loop sends each
// 16-bit address through text and back.
struct IntegerCase {
    std::string text;
    std::optional<int32_t> expected;
};

// googletest finds this by argument lookup; PrintToString escapes control characters in a failing
// case's text.
void PrintTo(const IntegerCase& c, std::ostream* os)
{
    *os << ::testing::PrintToString(c.text);
}

class ParseIntegerTable : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseIntegerTable, ReadsTheText)
{
    const IntegerCase& c = GetParam();
    EXPECT_EQ(ParseInteger(c.text), c.expected) << "text: \"" << c.text << "\"";
}

// Blanks and tabs are accepted in front but not behind. Decimal text must fit a signed 32-bit
// value, while hex text is taken as a 32-bit pattern, so "$FFFFFFFF" is -1 and "$100000000" is
// refused. The limit is on the value, not the digit count: "$0000000001" is 1. A sign before or
// after a hex prefix is refused. The explicit length 3 keeps the NUL in the "12\0" case.
INSTANTIATE_TEST_SUITE_P(
    Integers, ParseIntegerTable,
    ::testing::Values(
        IntegerCase{"888", 888}, IntegerCase{" 888", 888}, IntegerCase{"\t 12", 12}, IntegerCase{"+5", 5},
        IntegerCase{"-1", -1}, IntegerCase{"-0", 0}, IntegerCase{"007", 7}, IntegerCase{"$3BC", 956},
        IntegerCase{"$3bc", 956}, IntegerCase{"0x278", 632}, IntegerCase{"0X2F8", 760},
        IntegerCase{"  $0378", 888}, IntegerCase{"70000", 70000}, IntegerCase{"2147483647", INT32_MAX},
        IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"$FFFFFFFF", -1},
        IntegerCase{"$80000000", INT32_MIN}, IntegerCase{"0x7fffffff", INT32_MAX},
        IntegerCase{"$0000000001", 1},
        // not integers
        IntegerCase{"abc", std::nullopt}, IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt},
        IntegerCase{"12a", std::nullopt}, IntegerCase{"888 ", std::nullopt}, IntegerCase{"1 2", std::nullopt},
        IntegerCase{"$", std::nullopt}, IntegerCase{"0x", std::nullopt}, IntegerCase{"x10", std::nullopt},
        IntegerCase{"$G", std::nullopt}, IntegerCase{"0x-1", std::nullopt}, IntegerCase{"-$10", std::nullopt},
        IntegerCase{"+0x10", std::nullopt}, IntegerCase{"+", std::nullopt}, IntegerCase{"--1", std::nullopt},
        IntegerCase{"2147483648", std::nullopt}, IntegerCase{"-2147483649", std::nullopt},
        IntegerCase{"99999999999999999999", std::nullopt}, IntegerCase{"$100000000", std::nullopt},
        IntegerCase{std::string("12\0", 3), std::nullopt}, IntegerCase{"\xEF\xBC\x91", std::nullopt}),
    [](const ::testing::TestParamInfo<IntegerCase>& info) { return "Case" + std::to_string(info.index); });

TEST(LowWord, KeepsTheLow16Bits)
{
    // 70000 - 65536 = 4464; INT32_MIN is 0x80000000, whose low half is 0.
    const std::pair<int32_t, uint16_t> cases[] = {
        {888, 888}, {70000, 4464}, {-1, 65535}, {65536, 0}, {INT32_MIN, 0}, {INT32_MAX, 65535}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(LowWord(value), expected) << value;
}

TEST(HexAddressText, FourUpperCaseDigits)
{
    EXPECT_EQ(HexAddressText(888), "$0378");
    EXPECT_EQ(HexAddressText(632), "$0278");
    EXPECT_EQ(HexAddressText(956), "$03BC");
    EXPECT_EQ(HexAddressText(0), "$0000");
    EXPECT_EQ(HexAddressText(65535), "$FFFF");
}

TEST(HexAddressText, EveryAddressReadsBack)
{
    // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
    // not end.
    for (uint32_t a = 0; a <= 0xFFFF; ++a) {
        const auto address = static_cast<uint16_t>(a);
        // ASSERT stops at the first mismatch instead of reporting thousands.
        ASSERT_EQ(ParseInteger(HexAddressText(address)), static_cast<int32_t>(a)) << a;
        ASSERT_EQ(ParseInteger(std::to_string(a)), static_cast<int32_t>(a)) << a;
    }
}

}  // namespace
