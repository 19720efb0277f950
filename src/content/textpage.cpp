// SPDX-License-Identifier: GPL-3.0-or-later
#include "textpage.h"

#include "charset.h"

#include <algorithm>
#include <array>

namespace content {

namespace {

// Converts between Unicode and single-byte Windows-1252 codes, and lays out lines of such codes as
// a text page for the display. A page is first cut and padded to a fixed grid, then each code
// becomes one or two display bytes, and the result is written at the start of the text layer. The
// page functions do no character conversion, so their lines must already hold single-byte codes.
constexpr char32_t kNone = 0;

// Code points of 0x80..0x9F; kNone where the code page leaves the byte unassigned.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, kNone,  0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNone,  0x017D, kNone,  // 88..8F
    kNone,  0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNone,  0x017E, 0x0178, // 98..9F
};

constexpr uint8_t kUnknown = '?';

} // namespace

uint8_t ToWindows1252(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<uint8_t>(cp);
    if (cp < 0xA0) {
        // The five bytes the code page leaves unassigned pass through as themselves, as Windows does.
        for (char32_t unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            if (cp == unassigned)
                return static_cast<uint8_t>(cp);
        return kUnknown;
    }
    // cp is at least 0x100 here, so it cannot match a kNone entry. The index gives the code:
    // 0x20AC is entry 0 and becomes 0x80.
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp)
            return static_cast<uint8_t>(0x80 + i);
    }
    return kUnknown;
}

char32_t FromWindows1252(uint8_t code)
{
    if (code >= 0x80 && code < 0xA0 && kHighControls[code - 0x80] != kNone)
        return kHighControls[code - 0x80];
    return code;
}

std::string ToWindows1252(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text)
        out.push_back(static_cast<char>(ToWindows1252(cp)));
    return out;
}

std::string ToWindows1252(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The length is tested before the next unit is read, so a high surrogate at the very end
        // takes the other branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i; // a supplementary character: one character, never in the code page
            out.push_back(static_cast<char>(kUnknown));
        } else {
            // A lone surrogate falls through to '?' as well.
            out.push_back(static_cast<char>(ToWindows1252(u)));
        }
    }
    return out;
}

std::vector<std::string> BuildTextPageImage(const std::vector<std::string>& lines, const drv::DisplayGeometry& g)
{
    const size_t columns = static_cast<size_t>(std::max(0, g.TextColumns));
    // Never less than columns, so the resize below only pads and cannot cut text.
    const size_t pitch = std::max(columns, static_cast<size_t>(std::max(0, g.LinePitch)));
    const int rows = std::max(0, g.TextRows);
    // With 17 text rows and a line count of 18, the image gets 17 rows from the memo and one of
    // spaces.
    const int count = std::max(rows, g.LineCount);
    std::vector<std::string> image;
    image.reserve(static_cast<size_t>(count));
    for (int i = 0; i < rows; ++i) {
        std::string row = static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)].substr(0, columns)
                                                                : std::string();
        row.resize(pitch, ' ');
        image.push_back(std::move(row));
    }
    for (int i = rows; i < count; ++i)
        image.emplace_back(pitch, ' ');
    return image;
}

std::vector<uint8_t> EncodeTextPage(const std::vector<std::string>& lines, const drv::DisplayGeometry& g)
{
    const std::vector<std::string> image = BuildTextPageImage(lines, g);
    const bool wide = IsWideCell(g.CellWidth);
    std::vector<uint8_t> bytes;
    // An empty image has no front row to measure.
    bytes.reserve(image.size() * (image.empty() ? 0 : image.front().size()) * (wide ? 2 : 1));
    for (const std::string& row : image) {
        for (char ch : row) {
            // char may be signed; without the cast, codes from 128 up would be negative and pass
            // the test below 128.
            const auto code = static_cast<uint8_t>(ch);
            if (!wide) {
                bytes.push_back(code);
            } else if (code < 128) {
                // Left half from slot c, right half from slot c + 128.
                bytes.push_back(code);
                bytes.push_back(static_cast<uint8_t>(code + 128));
            } else {
                // Slots from 128 up hold right halves, so these codes have no pattern of their own
                // and show as a space, 32 with its right half 160.
                bytes.push_back(32);
                bytes.push_back(160);
            }
        }
    }
    return bytes;
}

void SendTextPage(drv::Bus& bus, const std::vector<std::string>& lines, const drv::DisplayGeometry& g)
{
    const std::vector<uint8_t> bytes = EncodeTextPage(lines, g);
    // All rows are equally long, so the bytes follow each other without gaps.
    drv::WriteMemory(bus, g.TextStart, bytes.data(), bytes.size());
}

} // namespace content
