// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a number typed by the user or found in the settings file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

// The text as a signed 32-bit integer, or nullopt when it is none.
// - Leading blanks (space, tab) are skipped; nothing may follow the digits.
// - Decimal: an optional "+" or "-", then digits; the value must lie in the int32 range.
// - Hexadecimal: "$", "0x" or "0X", then hex digits of either case, no sign. The value may use
//   all 32 bits and is taken as their pattern ($FFFFFFFF = -1); leading zeros don't count.
// A bare "x" is not a hex prefix, and "-$10" is refused.
std::optional<int32_t> ParseInteger(std::string_view text);

// The low 16 bits, as a port address is taken from any integer (70000 -> 4464, -1 -> 65535).
inline uint16_t LowWord(int32_t value)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
}

// "$" and four upper-case hex digits, as the port dialog shows an address: 888 -> "$0378".
std::string HexAddressText(uint16_t address);

}  // namespace settings
