// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text page: the memo's lines as single-byte codes, cut and padded to the geometry, and their
// bytes in the text layer.
#include "bus.h"
#include "display.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace content {

// Windows-1252 code of a Unicode code point, '?' (0x3F) when the code page has none.
// U+0000..U+007F and U+00A0..U+00FF map to themselves, the 27 characters of 0x80..0x9F to their
// codes. The C1 controls U+0080..U+009F are not characters of the code page and give '?', also
// those whose byte (0x81, 0x8D, 0x8F, 0x90, 0x9D) is unassigned.
uint8_t ToWindows1252(char32_t codePoint);

// Unicode character of a Windows-1252 code; an unassigned code gives the C1 control of the same value.
char32_t FromWindows1252(uint8_t code);

// One byte per code point. No composition: a combining mark is a character of its own and gives '?'.
std::string ToWindows1252(std::u32string_view text);
// From UTF-16 (what QString holds): a surrogate pair is one character (one '?', since nothing beyond
// U+FFFF is in the code page), a lone surrogate gives '?'.
std::string ToWindows1252(std::u16string_view text);

// FLineCount rows of exactly FLinePitch codes: memo line i cut or space-padded to FTextColumns, then
// padded to FLinePitch; a partly visible bottom row all spaces. Lines beyond FTextRows are dropped.
std::vector<std::string> BuildTextPageImage(const std::vector<std::string>& lines, const drv::DisplayGeometry& g);

// The text layer's bytes for the page image: one per character, or for wide cells the pair
// (c, c + 128), and (32, 160) for codes of 128 and above.
std::vector<uint8_t> EncodeTextPage(const std::vector<std::string>& lines, const drv::DisplayGeometry& g);

// CSRW FTextStart, MWRITE, the page bytes. The caller restores the cursor address afterwards.
void SendTextPage(drv::Bus& bus, const std::vector<std::string>& lines, const drv::DisplayGeometry& g);

} // namespace content
