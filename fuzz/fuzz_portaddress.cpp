// SPDX-License-Identifier: GPL-3.0-or-later
// Any text through ParseInteger, against a slower reading built on std::from_chars, plus the
// round trips the port dialog relies on.

#include "parseinteger.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// True for empty text, so callers test for emptiness themselves.
bool AllOf(std::string_view s, bool (*test)(char))
{
    for (char c : s)
        if (!test(c))
            return false;
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips leading blanks, then reads hex after $, 0x or 0X, else decimal with an optional sign.
// Trailing blanks fail the digit test.
std::optional<int32_t> Reference(std::string_view s)
{
    const size_t start = s.find_first_not_of(" \t");
    s = start == std::string_view::npos ? std::string_view{} : s.substr(start);
    std::string_view hex;
    bool isHex = false;
    if (s.starts_with("$")) {
        hex = s.substr(1);
        isHex = true;
    } else if (s.starts_with("0x") || s.starts_with("0X")) {
        hex = s.substr(2);
        isHex = true;
    }
    if (isHex) {
        if (hex.empty() || !AllOf(hex, IsHex))
            return std::nullopt;
        // Leading zeros don't count towards the length limit; one digit stays, so $000 still reads
        // as 0.
        while (hex.size() > 1 && hex.front() == '0')
            hex.remove_prefix(1);
        // Eight hex digits fill 32 bits exactly, so from_chars cannot overflow and its result
        // needs no check.
        if (hex.size() > 8)
            return std::nullopt;
        uint32_t value = 0;
        std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        // The upper half wraps to negative: $FFFFFFFF gives -1.
        return static_cast<int32_t>(value);
    }
    std::string_view digits = s;
    if (digits.starts_with("+") || digits.starts_with("-"))
        digits.remove_prefix(1);
    // Also refuses a lone sign and empty text, so s.front() below has a character to read.
    if (digits.empty() || !AllOf(digits, IsDigit))
        return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    // Ten digits, at most 9,999,999,999, fit in int64_t; the 32-bit range is tested after the
    // sign, which lets -2147483648 through.
    if (digits.size() > 10)
        return std::nullopt;
    int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (s.front() == '-')
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = settings::ParseInteger(text);
    // Compares optionals: both must refuse the text, or both give the same number.
    Check(value == Reference(text));
    if (!value)
        return 0;

    Check(settings::ParseInteger(std::to_string(*value)) == value);
    const uint16_t address = settings::LowWord(*value);
    // Negative values count too: -1 must give 0xFFFF.
    Check(address == (static_cast<uint32_t>(*value) & 0xFFFFu));
    const std::string shown = settings::HexAddressText(address);
    // Five characters even for address 0, so the text has a fixed width.
    Check(shown.size() == 5 && settings::ParseInteger(shown) == address);
    return 0;
}
