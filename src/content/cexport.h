// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Export as C: what an initialisation sends in a given state of the window, command by command, and the
// same as a self-contained C99 header whose displaytest_send() gives exactly these bus bytes through the
// firmware's own two functions.
#include "charset.h"
#include "display.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace content {

// A cursor field of the main window: the number it reports, and whether its text shows exactly that
// number (false while a typed number is not yet corrected, or the text is none).
struct CursorField {
    int Value = 1;
    bool Shown = true;
};

// Everything an initialisation reads, taken from the window at one moment.
struct DisplayState {
    uint8_t Organisation = drv::kTwoGraphics;
    bool UserDefined = false; // "Benutzerdefiniert" selected
    TCharSetStore CharSet = MakeDefaultCharSet();
    // Form, display and overlay controls; CursorWidth and CursorHeight are taken from the fields below.
    drv::AttributeControls Controls;
    CursorField Column{1, true}, Row{1, true}, Width{5, true}, Height{7, true};
    drv::DisplayGeometry Geometry;      // as the last initialisation left it
    std::vector<std::string> TextLines; // the memo's lines in the text page's code page
    QImage Page1, Page2;                // black and white, as the editor keeps them
    bool Invert1 = false, Invert2 = false;
};

// What an MWRITE writes.
enum class Block { None, CharSet, TextPage, GraphicPage1, GraphicPage2 };

// One command as the controller receives it: its code and the data bytes that follow it (for MWRITE
// the memory bytes, written from Address on).
struct BusCommand {
    uint8_t Code = 0;
    std::vector<uint8_t> Data;
    Block What = Block::None;
    int Address = -1;
    bool operator==(const BusCommand&) const = default;
};

// The commands "Display initialisieren" sends in `state`, in the order it sends them: the set-up, the
// character patterns when the user's set is chosen, the cursor fields fitted to the organisation (a
// field that changes sends its command, as the window's fields do), then the organisation's pages, each
// followed by the cursor address. Nothing for an organisation above 2.
std::vector<BusCommand> InitialisationCommands(const DisplayState& state);

// The commands flattened to what the bus carries: (A0, byte), A0 = 1 for a command.
std::vector<std::pair<bool, uint8_t>> BusBytes(const std::vector<BusCommand>& commands);

// The header: the commands as one table, each with its name and meaning in a comment, the memory
// writes as const arrays with their addresses, and displaytest_send(). Everything has internal linkage
// and carries the prefix displaytest_ / DISPLAYTEST_; the include guard also holds a digest of the
// bytes, so two different exports never hide one another. Any list of commands works, as long as no
// command carries more than 65,535 bytes (display memory has 64 KB).
std::string CHeader(const DisplayState& state, const std::vector<BusCommand>& commands);

// Both steps for one state.
inline std::string CHeader(const DisplayState& state) { return CHeader(state, InitialisationCommands(state)); }

} // namespace content
