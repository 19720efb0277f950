// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user-defined character set: the store shared by the main window and the editor, its memory rule
// and the bytes of its upload to the pattern area.
#include "bus.h"

#include <cstdint>
#include <vector>

namespace content {

// A plain record, copied whole by value. Width 4..16, Height 1..16.
// Patterns[slot][row]: bit 7 is the leftmost pixel, a set bit a dark pixel. Wide cells keep the left
// eight columns of code c in slot c and the rest in slot c + 128.
struct TCharSetStore {
    uint8_t Width;
    uint8_t Height;
    uint8_t Patterns[256][16];
};
static_assert(sizeof(TCharSetStore) == 2 + 256 * 16, "the store is a gapless record");

// 8 x 8, every pattern blank.
TCharSetStore MakeDefaultCharSet();

// A cell wider than 8 pixels takes two bytes per character and two pattern slots.
constexpr bool IsWideCell(int cellWidth) { return cellWidth > 8; }

// Display-memory bytes the set needs beside a text layer and one graphics layer:
// patterns + text layer + graphics layer laid out with the text pitch. Width and Height must not be 0.
int CharSetMemoryNeed(const TCharSetStore& store);
constexpr int kCharSetMemoryLimit = 8192;
// True when the set does not fit beside a graphics page (the mixed organisation).
inline bool CharSetTooLarge(const TCharSetStore& store) { return CharSetMemoryNeed(store) > kCharSetMemoryLimit; }

// Rows per pattern slot in display memory: 8 for cells up to 8 high, else 16.
constexpr int PatternRows(int cellHeight) { return cellHeight <= 8 ? 8 : 16; }

// What goes to the pattern area: all 256 slots, rows 0..n-1 each (2048 or 4096 bytes).
std::vector<uint8_t> CharSetUploadBytes(const TCharSetStore& store);

// CSRW 0xF000, MWRITE, the upload bytes. The caller restores the cursor address afterwards.
void SendCharSet(drv::Bus& bus, const TCharSetStore& store);

} // namespace content
