// SPDX-License-Identifier: GPL-3.0-or-later
#include "parseinteger.h"

namespace settings {

namespace {

// Turns typed or stored number text into a 32-bit integer, and a port address into text.
// ParseInteger strips leading blanks, picks hex or decimal by the prefix and hands over the rest;
// a failure at any step comes back as nullopt.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<int32_t> ParseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        // The top four bits must be clear before the shift, or digits would be lost: 0x0FFFFFFF
        // still takes one more, 0x10000000 does not.
        if (d < 0 || value > 0x0FFFFFFFu)
            return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate the magnitude; 2147483648 is allowed only with a minus.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint32_t d = static_cast<uint32_t>(c - '0');
        // Tested before multiplying, so nothing can wrap. With limit 2147483647, digit 7 lets
        // 214748364 pass, but digit 8 gives a quotient of 214748363 and refuses it.
        if (value > (limit - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    // Negated as unsigned because 2147483648 does not fit a positive int32.
    if (negative)
        return static_cast<int32_t>(0u - value);
    return static_cast<int32_t>(value);
}

}  // namespace

std::optional<int32_t> ParseInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '$')
        return ParseHex(text.substr(1));
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ParseHex(text.substr(2));
    return ParseDecimal(text);
}

std::string HexAddressText(uint16_t address)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "$";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += kDigits[(address >> shift) & 0xF];
    return text;
}

}  // namespace settings
