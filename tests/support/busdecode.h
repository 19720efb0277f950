// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns recorded port writes back into what the controller saw: (A0, byte) per /WR strobe.
#include "portsink.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace testsupport {

struct BusByte {
    bool command; // A0 = 1
    uint8_t value;
    bool operator==(const BusByte&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BusByte& b)
{
    static const char* hex = "0123456789ABCDEF";
    return os << (b.command ? "C:" : "D:") << hex[b.value >> 4] << hex[b.value & 15];
}

// Decodes writes to `base` (data) and `base + 2` (control); a byte is taken when bit 0 goes 1 -> 0.
std::vector<BusByte> DecodeBus(const std::vector<drv::PortWrite>& writes, uint16_t base = 0x378);

// Shorthand for expectations: C(0x40) is a command byte, D(0x30) a data byte.
inline BusByte C(uint8_t v) { return {true, v}; }
inline BusByte D(uint8_t v) { return {false, v}; }

// A command followed by its parameter bytes.
std::vector<BusByte> Cmd(uint8_t code, std::initializer_list<int> params);

// The data bytes after the last occurrence of `code` up to the next command.
std::vector<uint8_t> ParamsAfter(const std::vector<BusByte>& bytes, uint8_t code, int occurrence = 0);

} // namespace testsupport
