// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracesink.h"

namespace drv {

// Formats a port write as a fixed eight-byte line and passes it to the output file: address 0x378
// with value 0x0A becomes "0378 0A".
void TraceSink::PortWrite(uint16_t address, uint8_t value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char line[8] = {kHex[(address >> 12) & 15], kHex[(address >> 8) & 15], kHex[(address >> 4) & 15],
                          kHex[address & 15],         ' ',                      kHex[value >> 4],
                          kHex[value & 15],           '\n'};
    file_.Write(line, sizeof line);
}

} // namespace drv
