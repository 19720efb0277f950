// SPDX-License-Identifier: GPL-3.0-or-later
// Export as C: the header put to the C compiler and run must hand over exactly the commands an
// initialisation sends; names, meanings and addresses for the reader; two exports in one firmware.
#include "cexport.h"
#include "cheader.h"
#include "paramname.h"

#include <QImage>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using content::BusCommand;
using content::DisplayState;
using testsupport::BusByte;

QImage Page(int width, int height, int seed)
{
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 7 + y * seed) % 11 == 0)
                img.setPixel(x, y, 0);
    return img;
}

DisplayState StartState()
{
    DisplayState s;
    s.Page1 = Page(320, 240, 3);
    s.Page2 = Page(240, 128, 5);
    s.TextLines = {"Winstar WG320240B-FMC-VZ", "=========================="};
    return s;
}

struct Case {
    const char* name;
    DisplayState state;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"StartUp", StartState()});

    DisplayState wide = StartState();
    wide.Organisation = drv::kTextOnly;
    wide.UserDefined = true;
    wide.CharSet.Width = 12;
    wide.CharSet.Height = 10;
    for (int slot = 0; slot < 256; ++slot)
        for (int row = 0; row < 16; ++row)
            wide.CharSet.Patterns[slot][row] = static_cast<uint8_t>(slot * 13 + row);
    wide.TextLines = {"A\xC4z", "", "lang lang lang lang lang lang lang lang lang"};
    cases.push_back({"TextOnlyWideUserSet", wide});

    DisplayState mixed = StartState();
    mixed.Organisation = drv::kTextAndGraphics;
    mixed.Controls.Overlay = 1;
    mixed.Controls.DisplayOn = false;
    mixed.Controls.CursorAttr = 2;
    mixed.Controls.CursorForm = 0;
    mixed.Column = {40, true};
    mixed.Row = {30, true};
    mixed.Invert1 = true;
    cases.push_back({"TextAndGraphicsInverted", mixed});

    // The most bytes: 4 x 1 cells, 80 x 240 characters, the cursor on the last one.
    DisplayState tiny = StartState();
    tiny.Organisation = drv::kTextOnly;
    tiny.UserDefined = true;
    tiny.CharSet.Width = 4;
    tiny.CharSet.Height = 1;
    tiny.TextLines.assign(300, std::string(90, 'x'));
    tiny.Column = {80, true};
    tiny.Row = {240, true};
    cases.push_back({"TextOnlyTinyCells", tiny});

    // Fields as typed, not yet corrected: the initialisation corrects them and they send their commands.
    DisplayState typed = StartState();
    typed.Organisation = drv::kTextOnly;
    typed.Column = {0, true};
    typed.Row = {1, false};
    typed.Width = {99, true};
    cases.push_back({"TypedFieldsCorrected", typed});
    return cases;
}

std::vector<BusByte> Expected(const std::vector<BusCommand>& commands)
{
    std::vector<BusByte> bytes;
    for (const auto& [command, value] : content::BusBytes(commands))
        bytes.push_back({command, value});
    return bytes;
}

class CExportSend : public ::testing::TestWithParam<Case> {};

TEST_P(CExportSend, CompiledHeaderSendsExactlyTheInitialisation)
{
    const DisplayState& state = GetParam().state;
    const std::vector<BusCommand> commands = content::InitialisationCommands(state);
    ASSERT_FALSE(commands.empty());
    const testsupport::CBuild build = testsupport::SendThroughRecorder(content::CHeader(state, commands));
    ASSERT_TRUE(build.ok) << build.messages;
    const std::vector<BusByte> sent = testsupport::RecordedBytes(build.output);
    const std::vector<BusByte> expected = Expected(commands);
    ASSERT_EQ(sent.size(), expected.size());
    EXPECT_TRUE(sent == expected);
}

INSTANTIATE_TEST_SUITE_P(States, CExportSend, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return testsupport::ParamName(info.param.name); });

// A list no initialisation sends: the same block twice, a command with more than eight parameters, an
// MWRITE without bytes. The header still sends exactly it.
TEST(CExport, AnyCommandListIsSentExactly)
{
    std::vector<BusCommand> commands = content::InitialisationCommands(StartState());
    commands.insert(commands.end(), {commands[8], commands[9], BusCommand{0x40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
                                     BusCommand{0x42, {}, content::Block::TextPage, 0}});
    const testsupport::CBuild build = testsupport::SendThroughRecorder(content::CHeader(StartState(), commands));
    ASSERT_TRUE(build.ok) << build.messages;
    EXPECT_TRUE(testsupport::RecordedBytes(build.output) == Expected(commands));
}

// The order of the start-up: set-up, the height field fitted to 8 sending the cursor form again, then
// both pages each followed by the cursor address.
TEST(CExport, StartUpCommandsInTheProgramsOrder)
{
    std::vector<uint8_t> codes;
    std::vector<content::Block> blocks;
    for (const BusCommand& c : content::InitialisationCommands(StartState())) {
        codes.push_back(c.Code);
        if (c.Code == 0x42)
            blocks.push_back(c.What);
    }
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x40, 0x44, 0x5D, 0x4C, 0x5B, 0x5A, 0x59, 0x5D, 0x46, 0x42, 0x46, 0x46,
                                           0x42, 0x46}));
    EXPECT_EQ(blocks, (std::vector<content::Block>{content::Block::GraphicPage1, content::Block::GraphicPage2}));
    EXPECT_TRUE(content::InitialisationCommands([] {
                    DisplayState s = StartState();
                    s.Organisation = 3;
                    return s;
                }())
                    .empty());
}

// Every row of the table has its comment with the command's name and code; the meanings say what the
// bytes do. The header is plain ASCII for any tool chain.
TEST(CExport, EveryCommandIsNamedAndExplained)
{
    DisplayState wide = Cases()[1].state;
    const std::string header = content::CHeader(wide) + content::CHeader(StartState());
    for (unsigned char c : header)
        ASSERT_LT(c, 0x80) << "not ASCII";
    std::istringstream in(header);
    std::string line, comment;
    int rows = 0;
    const std::regex row(R"(^    \{ 0x([0-9A-F]{2}), )");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            ++rows;
            EXPECT_NE(comment.find("(0x" + m[1].str() + "): "), std::string::npos) << line << " after " << comment;
            comment.clear();
        } else if (line.rfind("    /* ", 0) == 0) {
            comment = line;
        }
    }
    EXPECT_EQ(rows, 13 + 14);
    for (const char* meaning : {
             "/* SYSTEM SET (0x40): Grundeinstellung",
             "P1 0x35: IV = 1 (ohne Zeilenkorrektur), W/S = 0 (ein Bildschirm), M2 = 1 (16 Musterzeilen je Zeichen), "
             "M1 = 0 (Groesse des CG-RAM), M0 = 1 (Zeichensatz aus dem Displayspeicher)",
             "P2 0x0B: WF = 0, FX = 11, Zeichenzelle 12 Pixel breit",
             "P3 0x09: FY = 9, Zeichenzelle 10 Pixel hoch",
             // the controller takes both counts less one
             "P4 0x36: C/R = 54, 55 Bytes je Zeile angezeigt",
             "P5 0x3B: TC/R = 59, Zeile samt Ruecklauf 60 Bytes lang (bestimmt die Bildfrequenz)",
             "P6 0xEF: L/F = 239, 240 Bildzeilen",
             "SAD1 = 0x0000: Block 1 (Textseite) beginnt hier; SL1 = 240 Zeilen",
             "SAD2 = 0x3000: Block 2 (Grafikseite 2) beginnt hier; SL2 = 240 Zeilen",
             "/* CSRFORM (0x5D): Cursorform: CRX = 4, 5 Pixel breit; CM = 1, Blockcursor, CRY = 6: 7 Zeilen hoch",
             "MX = 0 (OR), DM1 = 1 (Block 1 Grafik), DM2 = 1 (Block 3 Grafik), OV = 0 (zwei Ebenen)",
             "/* DISP ON (0x59): Display ein; Attribut 0x34:",
             "Cursor aus, Block 1 (Grafikseite 1) ein, Block 2 (Grafikseite 2) grau (blinkt mit 1/4 der Bildfrequenz)",
             "/* CSRW (0x46): Cursoradresse 0xF000: hier beginnt das folgende Schreiben",
             "/* MWRITE (0x42): Speicher schreiben: Benutzerzeichensatz (Zeichenmuster), 4096 Bytes ab 0xF000",
             "/* CSRW (0x46): Cursoradresse 0x0000: der Cursor steht an der eingestellten Position",
             "/* MWRITE (0x42): Speicher schreiben: Grafikseite 2, 9600 Bytes ab 0x3000",
         })
        EXPECT_NE(header.find(meaning), std::string::npos) << meaning;
}

// Firmware of its own names, included before the header (a command() and data() of its own, globals
// i, k and s), in C and in C++: nothing in the header hides them, and it still sends every byte.
TEST(CExport, ComesIntoAFirmwareOfItsOwnNames)
{
    const DisplayState state = Cases()[1].state;
    const std::string firmware = "static unsigned i, k, s;\n"
                                 "static void command(uint8_t b) { printf(\"C%02X\\n\", b); }\n"
                                 "static void data(uint8_t b) { printf(\"D%02X\\n\", b); }\n"
                                 "#include \"display.h\"\n"
                                 "int main(void)\n{\n    displaytest_send(command, data);\n    return i == k && k == s ? 0 : 1;\n}\n";
    for (const char* file : {"main.c", "main.cpp"}) {
        const testsupport::CBuild build = testsupport::BuildAndRun(
            {{"display.h", content::CHeader(state)}, {file, "#include <stdint.h>\n#include <stdio.h>\n" + firmware}});
        ASSERT_TRUE(build.ok) << file << ": " << build.messages;
        EXPECT_TRUE(testsupport::RecordedBytes(build.output) == Expected(content::InitialisationCommands(state))) << file;
    }
}

// The arrays' addresses and sizes as the firmware sees them, and their bytes as the display receives them.
TEST(CExport, ArraysCarryTheirDisplayAddresses)
{
    const DisplayState wide = Cases()[1].state;
    const std::vector<BusCommand> commands = content::InitialisationCommands(wide);
    const std::string main = "#include <stdio.h>\n#include \"display.h\"\n"
                             "int main(void)\n{\n"
                             "    printf(\"%04X %u %02X\\n\", DISPLAYTEST_CHARSET_ADDRESS, DISPLAYTEST_CHARSET_SIZE, "
                             "displaytest_charset[DISPLAYTEST_CHARSET_SIZE - 1]);\n"
                             "    printf(\"%04X %u %02X\\n\", DISPLAYTEST_TEXT_PAGE_ADDRESS, DISPLAYTEST_TEXT_PAGE_SIZE, "
                             "displaytest_text_page[2]);\n"
                             "    return 0;\n}\n";
    const testsupport::CBuild build = testsupport::BuildAndRun({{"display.h", content::CHeader(wide, commands)}, {"main.c", main}});
    ASSERT_TRUE(build.ok) << build.messages;
    // 256 slots of 16 rows from 0xF000, the last row of slot 255; 24 rows of 27 wide characters (2 bytes).
    char last[3];
    std::snprintf(last, sizeof last, "%02X", static_cast<uint8_t>(255 * 13 + 15));
    EXPECT_EQ(build.output, std::string("F000 4096 ") + last + "\n0000 1296 20\n");
}

std::string Renamed(std::string header, const std::string& lower, const std::string& upper)
{
    header = std::regex_replace(header, std::regex("displaytest_"), lower);
    return std::regex_replace(header, std::regex("DISPLAYTEST_"), upper);
}

DisplayState Other()
{
    DisplayState s = StartState();
    s.Controls.Overlay = 2;
    return s;
}

std::string Recorder(const char* name)
{
    return std::string("#include <stdio.h>\n#include <stdint.h>\nstatic void ") + name +
           "_c(uint8_t b) { printf(\"C%02X\\n\", b); }\nstatic void " + name +
           "_d(uint8_t b) { printf(\"D%02X\\n\", b); }\n";
}

// Exports of two states in one firmware: in two files as they come, in one file with one of them renamed.
TEST(CExport, TwoExportsInOneFirmware)
{
    const std::string a = content::CHeader(StartState());
    const std::string b = content::CHeader(Other());
    const std::vector<BusByte> bytesA = Expected(content::InitialisationCommands(StartState()));
    const std::vector<BusByte> bytesB = Expected(content::InitialisationCommands(Other()));
    std::vector<BusByte> both = bytesA;
    both.insert(both.end(), bytesB.begin(), bytesB.end());

    // Two translation units; a third includes one only for its addresses.
    const testsupport::CBuild apart = testsupport::BuildAndRun(
        {{"a.h", a},
         {"b.h", b},
         {"main.c", Recorder("m") + "#include \"a.h\"\nvoid send_b(void);\nint main(void)\n{\n"
                                   "    displaytest_send(m_c, m_d);\n    send_b();\n    return 0;\n}\n"},
         {"other.c", Recorder("o") + "#include \"b.h\"\nvoid send_b(void);\nvoid send_b(void) { displaytest_send(o_c, o_d); }\n"},
         {"size.c", "#include \"a.h\"\nunsigned page_size(void);\n"
                    "unsigned page_size(void) { return DISPLAYTEST_GRAPHIC_PAGE1_SIZE; }\n"}});
    ASSERT_TRUE(apart.ok) << apart.messages;
    EXPECT_TRUE(testsupport::RecordedBytes(apart.output) == both);

    // One translation unit, the second renamed by replacing the prefix.
    const testsupport::CBuild renamed = testsupport::BuildAndRun(
        {{"a.h", a},
         {"b.h", Renamed(b, "menu_", "MENU_")},
         {"main.c", Recorder("m") + "#include \"a.h\"\n#include \"b.h\"\nint main(void)\n{\n"
                                   "    displaytest_send(m_c, m_d);\n    menu_send(m_c, m_d);\n    return 0;\n}\n"}});
    ASSERT_TRUE(renamed.ok) << renamed.messages;
    EXPECT_TRUE(testsupport::RecordedBytes(renamed.output) == both);

    // Not renamed, in one file: the compiler says so, the second is never silently left out.
    const testsupport::CBuild clash = testsupport::BuildAndRun(
        {{"a.h", a}, {"b.h", b}, {"main.c", "#include \"a.h\"\n#include \"b.h\"\nint main(void) { return 0; }\n"}});
    EXPECT_FALSE(clash.ok);
    EXPECT_NE(clash.messages.find("redefinition"), std::string::npos) << clash.messages;
}

} // namespace
