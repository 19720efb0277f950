// SPDX-License-Identifier: GPL-3.0-or-later
#include "display.h"

namespace drv {

// Turns a choice of screen layout and cell size into a geometry, then into the controller's
// command and parameter bytes. The functions keep no state between calls: the geometry is passed
// in and handed back by value, and bytes leave through the Bus. SendSetup runs the full sequence,
// and the caller must keep the geometry it returns, since later cursor addresses are worked out
// from the same start addresses and line pitch that the controller was given.
DisplayGeometry ComputeGeometry(uint8_t organisation, bool userDefined, int csWidth, int csHeight,
                                const DisplayGeometry& previous)
{
    DisplayGeometry g = previous;
    if (organisation > kTwoGraphics)
        return g;
    if (organisation != kTwoGraphics && userDefined) {
        g.CellWidth = csWidth;
        g.CellHeight = csHeight;
    } else {
        g.CellWidth = 8;
        g.CellHeight = 8;
    }
    // The cell sizes are divisors and must not be zero. Columns and rows count whole cells, while
    // pitch and line count include a cut-off one: width 12 gives 26 columns and pitch 27.
    g.TextColumns = kScreenWidth / g.CellWidth;
    g.TextRows = kScreenHeight / g.CellHeight;
    g.LinePitch = g.TextColumns + (kScreenWidth % g.CellWidth != 0 ? 1 : 0);
    g.LineCount = g.TextRows + (kScreenHeight % g.CellHeight != 0 ? 1 : 0);
    switch (organisation) {
    case kTextOnly:
        g.TextStart = 0;
        break;
    case kTextAndGraphics:
        // Places the text layer so that it ends at the limit: with 8x8 cells, 4096 - 40 * 30 =
        // 2896.
        g.TextStart = kTextGraphicsTextEnd - g.LinePitch * g.LineCount;
        g.GraphicStart1 = kTextGraphicsPage1;
        break;
    default:
        // TextStart is left as it was in `previous`.
        g.GraphicStart1 = 0;
        g.GraphicStart2 = kTwoGraphicsPage2;
        break;
    }
    return g;
}

int CharSetBits(uint8_t organisation, bool userDefined, int cellHeight)
{
    // Two graphics pages use the fixed 8x8 cell, so a user-defined set has no effect there.
    if (organisation == kTwoGraphics || !userDefined)
        return 0;
    return cellHeight <= 8 ? 1 : 5;
}

void SendSystemSet(Bus& bus, uint8_t organisation, const DisplayGeometry& g, int charSetBits)
{
    bus.WriteCommand(cmd::kSystemSet);
    if (organisation == kTwoGraphics) {
        // Fixed values that do not depend on `g`; 0xEF is 239, the last of 240 lines.
        for (int p : {0x30, 7, 7, 40, 44, 0xEF, 40, 0})
            bus.WriteData(p);
        return;
    }
    // C/R is sent as the pitch itself, not pitch - 1; the panel shows one spare byte per line.
    const int cr = TextLineBytes(g);
    bus.WriteData(0x30 + charSetBits);
    bus.WriteData(g.CellWidth - 1);
    bus.WriteData(g.CellHeight - 1);
    bus.WriteData(cr);
    bus.WriteData(cr + 5);
    bus.WriteData(0xEF);
    // The pitch as an address, low byte first. The high byte is fixed at 0, so `cr` must stay
    // below 256.
    bus.WriteData(cr);
    bus.WriteData(0);
}

void SendScroll(Bus& bus, uint8_t organisation, const DisplayGeometry& g)
{
    // 240 lines, the full screen height, so each layer covers the whole panel.
    constexpr int kBlockLines = 0xF0;
    bus.WriteCommand(cmd::kScroll);
    switch (organisation) {
    case kTextOnly:
        bus.WriteAddress(g.TextStart);
        bus.WriteData(kBlockLines);
        break;
    case kTextAndGraphics:
        bus.WriteAddress(g.TextStart);
        bus.WriteData(kBlockLines);
        bus.WriteAddress(g.GraphicStart1);
        bus.WriteData(kBlockLines);
        break;
    default:
        bus.WriteAddress(g.GraphicStart1);
        bus.WriteData(kBlockLines);
        bus.WriteAddress(g.GraphicStart2);
        bus.WriteData(kBlockLines);
        break;
    }
}

void SetCursorForm(Bus& bus, int widthValue, int heightValue, int formIndex)
{
    // Unsigned arithmetic: a typed extreme value wraps instead of overflowing; only the low bits go out.
    bus.WriteCommand(cmd::kCsrForm);
    bus.WriteData(static_cast<int>(static_cast<uint32_t>(widthValue) - 1u));
    // The form goes into bit 7 above the height: height 7 with form 1 gives 6 | 128 = 0x86.
    bus.WriteData(static_cast<int>((static_cast<uint32_t>(heightValue) - 1u) | (static_cast<uint32_t>(formIndex) << 7)));
}

uint8_t AttributeByte(uint8_t organisation, int cursorAttr, int textAttr, int graphic1Attr, int graphic2Attr)
{
    int block1 = 0;
    int block2 = 0;
    switch (organisation) {
    case kTextOnly:
        block1 = textAttr;
        break;
    case kTextAndGraphics:
        block1 = textAttr;
        block2 = graphic1Attr;
        break;
    default:
        block1 = graphic1Attr;
        block2 = graphic2Attr;
        break;
    }
    // Two bits per field, so larger values cannot spill into a neighbour. Two graphics pages with
    // attributes 1 and 3 and cursor 0 give 4 + 48 = 0x34.
    return static_cast<uint8_t>((cursorAttr & 3) + 4 * (block1 & 3) + 16 * (block2 & 3));
}

void SetDisplayOnOff(Bus& bus, uint8_t organisation, bool on, int cursorAttr, int textAttr, int graphic1Attr,
                     int graphic2Attr)
{
    // The attribute byte follows either command, so attributes are updated even while the display
    // is switched off.
    bus.WriteCommand(on ? cmd::kDispOn : cmd::kDispOff);
    bus.WriteData(AttributeByte(organisation, cursorAttr, textAttr, graphic1Attr, graphic2Attr));
}

void SetOverlay(Bus& bus, uint8_t organisation, int overlayIndex)
{
    bus.WriteCommand(cmd::kOverlay);
    // 0x0C sets the two bits that put both layers in graphics mode; index 1 then gives 0x0D.
    bus.WriteData((overlayIndex & 3) + (organisation == kTwoGraphics ? 0x0C : 0));
}

int CursorAddress(uint8_t organisation, const DisplayGeometry& g, int column, int row)
{
    // Typed values reach here unchecked: compute wide, then wrap to 32 bits as the controller's
    // parameters only take the low bits anyway.
    const int64_t c = column - int64_t{1};
    // Column and row count from 1. With two graphics pages a row is one pixel line, so column 40,
    // row 240 gives 239 * 40 + 39 = 9599, the last byte of the first page.
    const int64_t r = row - int64_t{1};
    int64_t address = 0;
    if (organisation == kTwoGraphics)
        address = g.GraphicStart1 + r * g.LinePitch + c;
    else if (g.CellWidth > 8)
        address = g.TextStart + 2 * r * g.LinePitch + 2 * c;
    else
        address = g.TextStart + r * g.LinePitch + c;
    return static_cast<int32_t>(static_cast<uint32_t>(address));
}

void SetCursorAddress(Bus& bus, uint8_t organisation, const DisplayGeometry& g, int column, int row)
{
    bus.WriteCommand(cmd::kCsrW);
    bus.WriteAddress(CursorAddress(organisation, g, column, row));
}

DisplayGeometry SendSetup(Bus& bus, uint8_t organisation, bool userDefined, int csWidth, int csHeight,
                          const DisplayGeometry& previous, const AttributeControls& c)
{
    // Must return before anything is sent: SendScroll and AttributeByte would treat a value above
    // 2 as two graphics pages.
    if (organisation > kTwoGraphics)
        return previous;
    const DisplayGeometry g = ComputeGeometry(organisation, userDefined, csWidth, csHeight, previous);
    SendSystemSet(bus, organisation, g, CharSetBits(organisation, userDefined, g.CellHeight));
    SendScroll(bus, organisation, g);
    SetCursorForm(bus, c.CursorWidth, c.CursorHeight, c.CursorForm);
    bus.WriteCommand(cmd::kCsrDirRight);
    SetOverlay(bus, organisation, c.Overlay);
    bus.WriteCommand(cmd::kHdotScr);
    bus.WriteData(0);
    SetDisplayOnOff(bus, organisation, c.DisplayOn, c.CursorAttr, c.TextAttr, c.Graphic1Attr, c.Graphic2Attr);
    return g;
}

// Relies on the cursor direction set by SendSetup, because the address is sent once and the
// controller advances it after each byte. A count of 0 still moves the cursor.
void WriteMemory(Bus& bus, int address, const uint8_t* data, size_t count)
{
    bus.WriteCommand(cmd::kCsrW);
    bus.WriteAddress(address);
    bus.WriteCommand(cmd::kMWrite);
    for (size_t i = 0; i < count; ++i)
        bus.WriteData(data[i]);
}

CursorControlFit FitCursorControls(uint8_t organisation, const DisplayGeometry& g)
{
    // Rows are limited by pixel lines here, not text rows, and the cursor is fixed as a block 8
    // lines high.
    if (organisation == kTwoGraphics)
        return {{g.TextColumns, true, 0}, {kScreenHeight, true, 0}, {8, true, 0}, {8, false, 8}, false, false, 1};
    // The limits use whole cells, so a cut-off column is out of reach. With 40 columns, 40 stays
    // 40 and 45 becomes 45 mod 41 = 4.
    return {{g.TextColumns, true, 0},
            {g.TextRows, true, 0},
            {g.CellWidth, true, 0},
            {g.CellHeight, true, 0},
            true,
            true,
            -1};
}

} // namespace drv
