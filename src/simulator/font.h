// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

namespace sim {

// One row of a built-in glyph, bit 7 the leftmost pixel. The ROM's codes, 0x20-0x7F and 0xA0-0xDF, have
// glyphs in rows 0-6 at the cell's top left; row 7 and every other code are blank.
uint8_t RomGlyphRow(uint8_t code, int row);

} // namespace sim
