// SPDX-License-Identifier: GPL-3.0-or-later
// The panel side of the virtual display: layers, blocks, characters, cursor, flashing and composition.
//
// Choices where the controller's behaviour is not known for certain (kept consistent throughout):
// - Flashing: a flashing item is shown in the first half of each period and hidden in the second, counted
//   from frame 0 (1/32: frames 0-15 on, 16-31 off; 1/4: frames 0-1 on, 2-3 off; cursor 1/64: 0-31 on).
// - Two-layer mode: layer 1 is block 1 for SL1 + 1 lines, then block 3; layer 2 is block 2 for SL2 + 1
//   lines, then block 4 (graphics, attribute of blocks 2 and 4). Three-layer mode: blocks 1 and 2 for
//   SL1 + 1 and SL2 + 1 lines, blank below; block 3 the whole frame.
// - Priority-OR: a pixel set in an upper layer decides, even while that layer is in its dark flash phase
//   (it then shows light and hides what lies below). Without flashing it looks like OR. A block whose
//   attribute is off hides nothing; the cursor, which has its own attribute, still shows in it.
// - The cursor's pixels are set in their layer (OR), CRX + 1 pixels wide from the left edge of the cell,
//   and never leave the cell vertically. In a graphics block a cell is one byte by one line; the block
//   cursor reaches CRY lines further down.
// - IV = 0 moves text blocks down by one line.
// - Lines below L/F + 1 are blank. DISP OFF and SLEEP IN blank the whole panel.
// - External character generator (M0 = 1): every code from the fixed window at 0xF000, pattern address
//   0xF000 + code x rows + row (rows 8, or 16 with M2); SAG plays no part.
// - CG RAM beside the ROM (M0 = 0): codes 0x80-0x9F, with M1 = 1 also 0xE0-0xFF, patterns at
//   SAG + code x rows + row. The second block drops bit 6 of the code (0xE0 takes the slot after 0x9F), so
//   the 64 patterns lie in one piece. 0x00-0x1F, and 0xE0-0xFF without M1, are blank.
// - Graphics bytes show their FX + 1 leftmost bits when FX < 7, as text cells do; with FX >= 7 all eight.
#include "font.h"
#include "module.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {
namespace {

// Pixels a layer line can carry: 320 shown plus up to 7 scrolled in by HDOT SCR, plus one cell of slack.
constexpr int kShown = kPanelWidth + 8;
constexpr int kLine = kShown + 24;

struct ExpandTable {
    uint8_t px[256][8];
    constexpr ExpandTable() : px{}
    {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                px[b][i] = static_cast<uint8_t>((b >> (7 - i)) & 1);
    }
};
constexpr ExpandTable kExpand;

bool BlockOn(unsigned code, uint64_t n)
{
    switch (code & 3) {
    case 0: return false;
    case 1: return true;
    case 2: return (n / 16) % 2 == 0;
    default: return (n / 2) % 2 == 0;
    }
}

bool CursorOn(unsigned code, uint64_t n)
{
    switch (code & 3) {
    case 0: return false;
    case 1: return true;
    case 2: return (n / 16) % 2 == 0;
    default: return (n / 32) % 2 == 0;
    }
}

// The cursor's rectangle in a block, in the block's own line numbers.
struct CursorSpan {
    bool present = false;
    int y0 = 0, y1 = 0, x0 = 0, width = 0;
};

class Painter {
public:
    Painter(const Registers& r, const uint8_t* mem, uint16_t mask)
        : r_(r), mem_(mem), mask_(mask), byteWidth_(std::min(r.FX + 1, 8)),
          graphicBytes_(std::min(r.CR + 1, (kShown + byteWidth_ - 1) / byteWidth_))
    {
    }

    uint8_t Byte(uint16_t address) const { return mem_[address & mask_]; }

    int CellWidth() const { return r_.FX + 1; }
    int CellHeight() const { return r_.FY + 1; }
    int BytesPerChar() const { return r_.FX >= 8 ? 2 : 1; }
    int Chars() const { return (r_.CR + 1) / BytesPerChar(); }
    // Graphics bytes show as many pixels as a text cell, at most eight.
    int GraphicByteWidth() const { return byteWidth_; }
    int GraphicBytes() const { return graphicBytes_; }
    int TextShift() const { return r_.IV ? 0 : 1; }

    uint8_t GlyphRow(uint8_t code, int row) const
    {
        const int rows = r_.M2 ? 16 : 8;
        if (row >= rows)
            return 0;
        if (r_.M0)
            return Byte(static_cast<uint16_t>(kExternalCgStart + code * rows + row));
        const bool ram = (code >= 0x80 && code < 0xA0) || (r_.M1 && code >= 0xE0);
        if (!ram)
            return RomGlyphRow(code, row);
        return Byte(static_cast<uint16_t>(r_.SAG + (code & ~0x40) * rows + row));
    }

    void GraphicLine(uint16_t sad, int line, uint8_t* out) const
    {
        const auto start = static_cast<uint16_t>(sad + line * r_.AP);
        const int n = graphicBytes_;
        const int bw = byteWidth_;
        // Each byte's eight pixels, the next byte drawn over those beyond its width; the last byte's are cleared.
        for (int b = 0; b < n; ++b)
            std::memcpy(out + bw * b, kExpand.px[Byte(static_cast<uint16_t>(start + b))], 8);
        std::memset(out + bw * n, 0, static_cast<size_t>(8 - bw));
    }

    void TextLine(uint16_t sad, int line, uint8_t* out) const
    {
        line -= TextShift();
        if (line < 0)
            return;
        const int cw = CellWidth();
        const int ch = CellHeight();
        const int row = line / ch;
        const int glyphRow = line % ch;
        const int bpc = BytesPerChar();
        const auto start = static_cast<uint16_t>(sad + row * r_.AP);
        const int chars = Chars();
        for (int k = 0, x = 0; k < chars && x < kShown; ++k, x += cw) {
            const auto at = static_cast<uint16_t>(start + k * bpc);
            const uint8_t* left = kExpand.px[GlyphRow(Byte(at), glyphRow)];
            std::memcpy(out + x, left, static_cast<size_t>(std::min(cw, 8)));
            if (cw > 8) {
                const uint8_t* right = kExpand.px[GlyphRow(Byte(static_cast<uint16_t>(at + 1)), glyphRow)];
                std::memcpy(out + x + 8, right, static_cast<size_t>(cw - 8));
            }
        }
    }

    CursorSpan Cursor(uint16_t sad, bool text) const
    {
        CursorSpan c;
        const auto offset = static_cast<uint16_t>(r_.CSR - sad);
        const int row = r_.AP ? offset / r_.AP : 0;
        const int col = r_.AP ? offset % r_.AP : offset;
        int cellTop = 0, cellHeight = 1;
        if (text) {
            if (col >= Chars() * BytesPerChar())
                return c;
            c.x0 = col / BytesPerChar() * CellWidth();
            cellHeight = CellHeight();
            cellTop = row * cellHeight + TextShift();
        } else {
            if (col >= GraphicBytes())
                return c;
            c.x0 = col * GraphicByteWidth();
            cellTop = row;
            cellHeight = 16; // a graphics "cell" lets the block cursor reach down
        }
        if (r_.CRY >= cellHeight)
            return c;
        c.present = true;
        c.width = r_.CRX + 1;
        c.y1 = cellTop + r_.CRY;
        c.y0 = r_.CM ? cellTop : c.y1;
        return c;
    }

private:
    const Registers& r_;
    const uint8_t* mem_;
    uint16_t mask_;
    int byteWidth_;
    int graphicBytes_;
};

// Which block feeds a layer on one frame line.
struct Feed {
    int block = -1; // 0..3, -1: nothing
    int line = 0;
    bool text = false;
};

} // namespace

Frame Module::Render(uint64_t n) const
{
    Frame f;
    if (!r_.DisplayOn || r_.Sleep)
        return f;
    const Painter paint(r_, mem_.data(), memMask_);

    const unsigned blockCode[4] = {(r_.Attr >> 2) & 3u, (r_.Attr >> 4) & 3u, (r_.Attr >> 6) & 3u,
                                   (r_.Attr >> 4) & 3u};
    bool blockOn[4];
    for (int b = 0; b < 4; ++b)
        blockOn[b] = BlockOn(blockCode[b], n);
    const bool cursorOn = CursorOn(r_.Attr & 3u, n);

    // The cursor lives in layer 1 (blocks 1 and 3), in three-layer mode in layer 3 (block 3).
    const bool three = r_.OV;
    const bool text1 = !three && !r_.DM1;
    const bool text3 = !three && !r_.DM2;
    CursorSpan cursor[4];
    if (cursorOn) {
        if (!three)
            cursor[0] = paint.Cursor(r_.SAD[0], text1);
        cursor[2] = paint.Cursor(r_.SAD[2], text3);
    }

    const int lines = std::min<int>(kPanelHeight, r_.LF + 1);
    const int split1 = r_.SL1 + 1;
    const int split2 = r_.SL2 + 1;
    const int hdot = r_.HDOT;
    const Combine mx = r_.MX;

    uint8_t raw[3][kLine];
    uint8_t lit[3][kLine];
    for (int y = 0; y < lines; ++y) {
        Feed feed[3];
        if (three) {
            if (y < split1)
                feed[0] = {0, y, false};
            if (y < split2)
                feed[1] = {1, y, false};
            feed[2] = {2, y, false};
        } else {
            feed[0] = y < split1 ? Feed{0, y, text1} : Feed{2, y - split1, text3};
            feed[1] = y < split2 ? Feed{1, y, false} : Feed{3, y - split2, false};
        }
        for (int l = 0; l < 3; ++l) {
            std::memset(raw[l], 0, kLine);
            std::memset(lit[l], 0, kLine);
            const Feed& fd = feed[l];
            if (fd.block < 0)
                continue;
            // A block switched off shows nothing and, for priority, hides nothing; its cursor still shows.
            const uint16_t sad = r_.SAD[static_cast<size_t>(fd.block)];
            if (blockCode[fd.block] == 0)
                ; // raw stays blank
            else if (fd.text)
                paint.TextLine(sad, fd.line, raw[l]);
            else
                paint.GraphicLine(sad, fd.line, raw[l]);
            if (blockOn[fd.block])
                std::memcpy(lit[l], raw[l], kLine);
            const CursorSpan& c = cursor[fd.block];
            if (c.present && fd.line >= c.y0 && fd.line <= c.y1) {
                const int x1 = std::min(kLine, c.x0 + c.width);
                for (int x = c.x0; x < x1; ++x)
                    raw[l][x] = lit[l][x] = 1;
            }
        }
        uint8_t* out = f.pixels.data() + y * kPanelWidth;
        const uint8_t* a1 = lit[0] + hdot;
        const uint8_t* a2 = lit[1] + hdot;
        const uint8_t* a3 = lit[2] + hdot;
        switch (mx) {
        case Combine::Or:
            for (int x = 0; x < kPanelWidth; ++x)
                out[x] = a1[x] | a2[x] | a3[x];
            break;
        case Combine::Xor:
            for (int x = 0; x < kPanelWidth; ++x)
                out[x] = (a1[x] ^ a2[x]) | a3[x];
            break;
        case Combine::And:
            for (int x = 0; x < kPanelWidth; ++x)
                out[x] = (a1[x] & a2[x]) | a3[x];
            break;
        case Combine::PriorityOr: {
            const uint8_t* r1 = raw[0] + hdot;
            const uint8_t* r2 = raw[1] + hdot;
            for (int x = 0; x < kPanelWidth; ++x)
                out[x] = r1[x] ? a1[x] : r2[x] ? a2[x] : a3[x];
            break;
        }
        }
    }
    return f;
}

Frame Module::RenderSeen(uint64_t n) const
{
    const bool grey = ((r_.Attr >> 2) & 3) == 3 || ((r_.Attr >> 4) & 3) == 3 || ((r_.Attr >> 6) & 3) == 3;
    if (!grey) {
        Frame f = Render(n);
        for (uint8_t& p : f.pixels)
            p = p ? 255 : 0;
        return f;
    }
    // The slower phases change only every 16 frames, so the four aligned frames share them.
    const uint64_t base = n & ~uint64_t{3};
    std::array<uint8_t, Frame::kWidth * Frame::kHeight> sum{};
    for (uint64_t k = 0; k < 4; ++k) {
        const Frame f = Render(base + k);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = static_cast<uint8_t>(sum[i] + f.pixels[i]);
    }
    Frame seen;
    for (size_t i = 0; i < sum.size(); ++i)
        seen.pixels[i] = static_cast<uint8_t>(sum[i] * 255 / 4);
    return seen;
}

int Module::FlashChangeFrames() const
{
    if (!r_.DisplayOn || r_.Sleep)
        return 0;
    int frames = 0;
    auto consider = [&](int f) { frames = frames ? std::min(frames, f) : f; };
    for (int shift : {2, 4, 6})
        if (((r_.Attr >> shift) & 3) == 2)
            consider(16);
    switch (r_.Attr & 3) {
    case 2: consider(16); break;
    case 3: consider(32); break;
    default: break;
    }
    return frames;
}

double Module::FlashIntervalSeconds() const
{
    const int frames = FlashChangeFrames();
    return frames ? frames / FrameRateHz() : 0;
}

uint64_t FrameAt(int64_t elapsedMs, double frameRateHz)
{
    return static_cast<uint64_t>(static_cast<double>(elapsedMs) * frameRateHz / 1000.0);
}

int64_t MsToNextFlashChange(int64_t elapsedMs, double frameRateHz, int changeFrames, int fastestMs)
{
    if (changeFrames <= 0 || frameRateHz <= 0)
        return 0;
    const auto k = static_cast<uint64_t>(changeFrames);
    const uint64_t next = (FrameAt(elapsedMs, frameRateHz) / k + 1) * k;
    // Flashing faster than the viewer refreshes: draw at the viewer's rate, whatever phase that meets.
    if (changeFrames / frameRateHz * 1000.0 < fastestMs)
        return fastestMs;
    auto at = static_cast<int64_t>(std::ceil(static_cast<double>(next) * 1000.0 / frameRateHz));
    // Rounding in either direction must not leave the viewer one frame short of the change.
    while (at > elapsedMs && FrameAt(at - 1, frameRateHz) >= next)
        --at;
    while (FrameAt(at, frameRateHz) < next)
        ++at;
    return at - elapsedMs;
}

} // namespace sim
