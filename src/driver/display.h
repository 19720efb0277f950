// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Screen organisations, display geometry and the controller's set-up and attribute sequences.
// Plain functions over the values of the main window's controls.
#include "bus.h"
#include "commands.h"

#include <cstddef>
#include <cstdint>

namespace drv {

// Screen organisation (FOrganisation).
enum Organisation : uint8_t {
    kTextOnly = 0,        // "Nur Text"
    kTextAndGraphics = 1, // "Text && Grafik"
    kTwoGraphics = 2,     // "Zwei Grafikseiten"
};

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 240;
constexpr int kGraphicLineBytes = 40;
constexpr int kGraphicPageBytes = kGraphicLineBytes * kScreenHeight; // 9600
constexpr int kTextGraphicsTextEnd = 4096;   // the text layer of organisation 1 ends just below
constexpr int kTextGraphicsPage1 = 0x1800;
constexpr int kTwoGraphicsPage2 = 0x3000;
constexpr int kCharPatternStart = 0xF000;

// The nine geometry fields of the main window. Fields an organisation does not assign keep their values.
struct DisplayGeometry {
    int CellWidth = 0;
    int CellHeight = 0;
    int TextColumns = 0;
    int TextRows = 0;
    int LinePitch = 0;
    int LineCount = 0;
    int TextStart = 0;
    int GraphicStart1 = 0;
    int GraphicStart2 = 0;
    bool operator==(const DisplayGeometry&) const = default;
};

// Step 1 and 2 of the initialisation: the cell and everything derived from it.
// userDefined: "Benutzerdefiniert" selected; csWidth/csHeight: the character set store's cell.
DisplayGeometry ComputeGeometry(uint8_t organisation, bool userDefined, int csWidth, int csHeight,
                                const DisplayGeometry& previous);

// SYSTEM SET's character-set bits (0, 1 or 5) for the same choice.
int CharSetBits(uint8_t organisation, bool userDefined, int cellHeight);

// Display-memory bytes of one text line (two per character for wide cells).
inline int TextLineBytes(const DisplayGeometry& g) { return g.CellWidth > 8 ? 2 * g.LinePitch : g.LinePitch; }

// The state of the controls the attribute commands read.
struct AttributeControls {
    int CursorWidth = 5;   // SpinEdit3 value
    int CursorHeight = 7;  // SpinEdit4 value
    int CursorForm = 1;    // RadioGroup4 item index (0 underscore, 1 block)
    bool DisplayOn = true; // CheckBox1
    int CursorAttr = 0;    // RadioGroup6 item index
    int TextAttr = 1;      // RadioGroup5
    int Graphic1Attr = 1;  // RadioGroup3
    int Graphic2Attr = 3;  // RadioGroup7
    int Overlay = 0;       // RadioGroup2
};

void SendSystemSet(Bus& bus, uint8_t organisation, const DisplayGeometry& g, int charSetBits);
void SendScroll(Bus& bus, uint8_t organisation, const DisplayGeometry& g);

void SetCursorForm(Bus& bus, int widthValue, int heightValue, int formIndex);
uint8_t AttributeByte(uint8_t organisation, int cursorAttr, int textAttr, int graphic1Attr, int graphic2Attr);
void SetDisplayOnOff(Bus& bus, uint8_t organisation, bool on, int cursorAttr, int textAttr, int graphic1Attr,
                     int graphic2Attr);
void SetOverlay(Bus& bus, uint8_t organisation, int overlayIndex);
// Truncating signed arithmetic; may be negative for typed values of 0.
int CursorAddress(uint8_t organisation, const DisplayGeometry& g, int column, int row);
void SetCursorAddress(Bus& bus, uint8_t organisation, const DisplayGeometry& g, int column, int row);

// Steps 1 to 9 of the initialisation. Returns the new geometry; the caller stores it before
// running step 10 onwards. Does nothing and returns `previous` for an organisation above 2.
DisplayGeometry SendSetup(Bus& bus, uint8_t organisation, bool userDefined, int csWidth, int csHeight,
                          const DisplayGeometry& previous, const AttributeControls& controls);

// CSRW to `address`, MWRITE, then the bytes.
void WriteMemory(Bus& bus, int address, const uint8_t* data, size_t count);

// Step 11: what the cursor controls become after an initialisation.
struct SpinFit {
    int Maximum;
    bool ModValue; // value := value mod (Maximum + 1); otherwise value := FixedValue
    int FixedValue;
};
struct CursorControlFit {
    SpinFit Column, Row, Width, Height;
    bool HeightEnabled;
    bool FormEnabled;
    int FormIndex; // -1: keep
};
CursorControlFit FitCursorControls(uint8_t organisation, const DisplayGeometry& g);

} // namespace drv
