// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A graphics page in the controller's bit layout: 240 lines of FLinePitch cells, each pixel turned
// black or white against a fresh random threshold.
#include "bus.h"
#include "display.h"
#include "random.h"

#include <cstdint>
#include <vector>

class QImage;

namespace content {

constexpr int kGraphicLines = 240;

// Bytes of one graphics line: one per cell, two for wide cells.
int GraphicLineBytes(const drv::DisplayGeometry& g);

// The whole page, 240 x GraphicLineBytes bytes. Every pixel of every cell takes one draw from `random`,
// in line order, also pixels outside the picture (which count as white). Grey = r*0.6 + g*0.3 + b*0.1;
// inverted 255 - grey; the bit is set when the draw is at least the grey value. Pixel i of a cell is
// bit 15 - i of the cell word, high byte first; bits beyond the cell width stay 0.
// Any picture format; alpha is not looked at. A null picture is all white.
std::vector<uint8_t> EncodeGraphicPage(const QImage& picture, const drv::DisplayGeometry& g, bool invert,
                                       RandomSource& random);

// CSRW startAddress, MWRITE, then the page's bytes line by line as they are encoded. The caller
// restores the cursor address afterwards.
void SendGraphicPage(drv::Bus& bus, int startAddress, const QImage& picture, const drv::DisplayGeometry& g,
                     bool invert, RandomSource& random);

} // namespace content
