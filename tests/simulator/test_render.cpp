// SPDX-License-Identifier: GPL-3.0-or-later
// What the panel shows for the byte streams the driver sends.
#include "font.h"
#include "simrig.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <array>
#include <map>

using simtest::Cut;
using simtest::DarkCount;
using simtest::Rig;
using Rows = std::vector<std::string>;

namespace {

// Gives block 1 the same attribute whether the layout uses it for text or for graphics, so one
// argument serves the text, graphics and mixed modes. The flash cases below show the values: 0 is
// off, 1 steady, 2 flashes with a 32-frame period, and 3 is the fast flash for a block but the
// 64-frame one for the cursor.
drv::AttributeControls Controls(int cursorAttr, int block1, int block2, int overlay = 0)
{
    drv::AttributeControls c;
    c.CursorAttr = cursorAttr;
    c.TextAttr = block1;
    c.Graphic1Attr = block1;
    c.Graphic2Attr = block2;
    c.Overlay = overlay;
    return c;
}

TEST(RenderText, BuiltInFontAtTheCellsTopLeft)
{
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0));
    rig.Write(0, {'A', 'g'});
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(Cut(f, 0, 0, 16, 8), (Rows{
                                       "..#.............",
                                       ".#.#.....####...",
                                       "#...#...#...#...",
                                       "#...#...#...#...",
                                       "#####....####...",
                                       "#...#.......#...",
                                       "#...#....###....",
                                       "................",
                                   }));
    // A has 1+2+2+2+5+2+2 = 16 dark pixels and g has 4+2+2+4+1+3 = 16. Counting the whole panel
    // also proves that nothing was drawn outside the two cells compared above.
    EXPECT_EQ(DarkCount(f), 16 + 16);
}

TEST(RenderText, FontFillsOnlyFiveBySevenAndOnlyTheRomsCodes)
{
    // The ROM: 0x20-0x7F and 0xA0-0xDF, 0x20 and 0xA0 being spaces; each glyph in its own shape, but for
    // the prolonged sound mark 0xB0, which is the minus sign's dash.
    std::map<std::array<uint8_t, 8>, int> shapes;
    // Runs through all 256 codes, so the gaps between the two ROM ranges are checked to be blank
    // as well as the glyphs being checked for shape.
    for (int code = 0; code < 256; ++code) {
        const bool rom = (code >= 0x20 && code <= 0x7F) || (code >= 0xA0 && code <= 0xDF);
        std::array<uint8_t, 8> glyph{};
        for (int row = 0; row < 8; ++row) {
            glyph[static_cast<size_t>(row)] = sim::RomGlyphRow(static_cast<uint8_t>(code), row);
            // A glyph's five columns are bits 7 to 3, so the low three bits must be clear in each
            // row. With row 7 empty as well, neighbouring characters in 8 x 8 cells keep a gap on
            // both sides.
            EXPECT_EQ(glyph[static_cast<size_t>(row)] & 0x07, 0) << code;
        }
        EXPECT_EQ(glyph[7], 0) << code;
        const bool blank = glyph == std::array<uint8_t, 8>{};
        EXPECT_EQ(blank, !rom || code == 0x20 || code == 0xA0) << code;
        if (!blank && code != 0xB0) {
            // emplace leaves an existing entry alone and returns it, so on a clash the message can
            // name both the current code and the earlier one with the same shape.
            const auto [at, fresh] = shapes.emplace(glyph, code);
            EXPECT_TRUE(fresh) << code << " looks like " << at->second;
        }
    }
    // 96 codes from 0x20 to 0x7F and 64 from 0xA0 to 0xDF make 160. The two spaces and 0xB0 are
    // kept out of the map, which leaves 157 distinct shapes.
    EXPECT_EQ(shapes.size(), 160u - 3u);
}

// User-defined cells: patterns from 0xF000, bit 7 leftmost, row 0 first.
TEST(RenderText, PatternsFromDisplayMemory8Rows)
{
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0), true, 8, 8);
    // One pixel a row, moving right: a mirrored bit order or a reversed row order would turn the
    // diagonal the other way. Both errors together would leave it unchanged, and the second glyph,
    // filled in the top left corner alone, catches that.
    std::vector<uint8_t> glyph = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    rig.Write(0xF000 + 0x41 * 8, glyph);
    rig.Write(0xF000 + 0x42 * 8, {0xF0}); // a code of our own would show nothing else
    rig.Write(0, {0x41, 0x42});
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(Cut(f, 0, 0, 16, 8), (Rows{
                                       "#.......####....",
                                       ".#..............",
                                       "..#.............",
                                       "...#............",
                                       "....#...........",
                                       ".....#..........",
                                       "......#.........",
                                       ".......#........",
                                   }));
}

TEST(RenderText, PatternsFromDisplayMemory16Rows)
{
    // Six-pixel cells touch without a gap, so a pattern bit that spilled past column 5 of the
    // first cell would show up in the second, and the count at the end would catch one spilling
    // out of the second.
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0), true, 6, 16);
    std::vector<uint8_t> glyph(16, 0);
    glyph[0] = 0xFC;  // six pixels: the whole cell
    glyph[9] = 0xFF;  // bits 1 and 0 lie outside a 6-pixel cell
    glyph[15] = 0x84;
    // With 16-row patterns the code is multiplied by 16, so code 1 lies at 0xF010. Code 0, at
    // 0xF000, is left unwritten.
    rig.Write(0xF000 + 0x01 * 16, glyph);
    rig.Write(0, {0x01, 0x01});
    const sim::Frame f = rig.module.Render(0);
    const Rows cell = Cut(f, 0, 0, 12, 16);
    EXPECT_EQ(cell[0], "############");
    EXPECT_EQ(cell[8], "............");
    EXPECT_EQ(cell[9], "############");
    // 0x84 sets bits 7 and 2, which are columns 0 and 5, the outermost of a six-pixel cell. Two
    // cells side by side therefore give two adjoining dark pixels in the middle.
    EXPECT_EQ(cell[15], "#....##....#");
    EXPECT_EQ(DarkCount(f), 2 * (6 + 6 + 2));
}

TEST(RenderText, GlyphRowsBeyondThePatternAreBlank)
{
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0), true, 8, 8);
    // The command stops after three parameters, so the line length and all that follows stay as
    // Setup programmed them. The third is the cell height less one: 9 means ten lines.
    rig.Send(drv::cmd::kSystemSet, {0x31, 7, 9}); // 10-line cell with 8-row patterns
    rig.Write(0xF000 + 0x01 * 8, std::vector<uint8_t>(16, 0xFF)); // codes 1 and 2
    rig.Write(0, {0x01});
    const Rows cell = Cut(rig.module.Render(0), 0, 0, 8, 10);
    EXPECT_EQ(cell[7], "########");
    EXPECT_EQ(cell[8], "........");
    EXPECT_EQ(cell[9], "........");
}

TEST(RenderText, WideCellTakesItsRightHalfFromTheSecondByte)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTextOnly, Controls(0, 1, 0), true, 12, 16);
    // Checks that the driver programmed the line for two bytes a cell. It is an ASSERT because the
    // pixel rows below depend on that layout and would say nothing about the renderer without it.
    ASSERT_EQ(rig.module.Regs().CR, 2 * g.LinePitch);
    std::vector<uint8_t> left(16, 0), right(16, 0);
    left[0] = 0x81;
    right[0] = 0xAF; // 1010 shown, the low four bits belong to no pixel
    left[15] = 0xFF;
    right[15] = 0xF0;
    rig.Write(0xF000 + 0x05 * 16, left);
    rig.Write(0xF000 + 0x85 * 16, right);
    // Each byte is looked up as a code of its own: eight columns come from the first, four from
    // the second. In row 0, 0x81 and the upper half of 0xAF give "#......#" and "#.#.". Two cells
    // thus take four bytes.
    rig.Write(0, {0x05, 0x85, 0x05, 0x85});
    const Rows cell = Cut(rig.module.Render(0), 0, 0, 24, 16);
    EXPECT_EQ(cell[0], "#......##.#.#......##.#.");
    EXPECT_EQ(cell[1], "........................");
    EXPECT_EQ(cell[15], "########################");
}

TEST(RenderText, CgRamCodesBesideTheRom)
{
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0));
    // The address goes out low byte first.
    rig.Send(drv::cmd::kCgramAdr, {0x00, 0x40}); // SAG = 0x4000
    // The full code is the index, not its distance from 0x80: 0x4000 + 0x85 * 8 = 0x4428. Code
    // 0x41 beside it must still come from the ROM, which its narrow A shows.
    rig.Write(0x4000 + 0x85 * 8, {0xFF, 0x81});
    rig.Write(0, {0x85, 0x41});
    const Rows cells = Cut(rig.module.Render(0), 0, 0, 16, 2);
    EXPECT_EQ(cells[0], "########..#.....");
    EXPECT_EQ(cells[1], "#......#.#.#....");
}

TEST(RenderText, TopLineCorrectionMovesTextDown)
{
    Rig rig;
    rig.Setup(drv::kTextOnly, Controls(0, 1, 0));
    rig.Write(0, {'T'});
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, 5, 1)[0], "#####");
    // Sends the first parameter alone; compared with the 0x30 of the streams below it clears bit
    // 5. The text already in memory then appears one line lower, with a blank line above it.
    rig.Send(drv::cmd::kSystemSet, {0x10}); // IV = 0
    const Rows cell = Cut(rig.module.Render(0), 0, 0, 5, 2);
    EXPECT_EQ(cell[0], ".....");
    EXPECT_EQ(cell[1], "#####");
}

// Where the model once differed from the chip: a byte stream of our own and the pixels the chip shows.
// kText: text in block 1 with the internal generator, 8 x 8 cells, 40 bytes a line, cursor off.
constexpr const char* kText = "40: 30 07 07 27 2D EF 28 00 44: 00 00 EF 5B: 00 59: 04 ";

// In a stream, a hex byte with a colon is a command and the bytes after it are its parameters or
// data. FF*16 repeats a byte, with the count in decimal. The rows in expected must all be equally
// long and there must be at least one, since the test takes the size of the area from them.
struct StreamCase {
    const char* name;
    std::string stream;
    Rows expected; // from the top left corner
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class RenderStream : public testing::TestWithParam<StreamCase> {};

TEST_P(RenderStream, ShowsWhatTheChipShows)
{
    const StreamCase& c = GetParam();
    Rig rig;
    // The stream is the whole initialisation here. Setup is not called, so each case has to
    // program the controller completely, either itself or by starting with kText, whose trailing
    // space lets more commands be appended.
    rig.Feed(c.stream);
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, static_cast<int>(c.expected[0].size()),
                  static_cast<int>(c.expected.size())),
              c.expected);
}

// In the streams 46 sets the memory address, low byte first, and 42 writes from there. The
// addresses follow from code times pattern height: with M1, code E0 reads slot A0 at 0x4000 + 0xA0
// * 8 = 0x4500 and FF reads slot BF at 0x45F8. The writes to 0x4700 and 0x4588 are decoys: they
// lie where E0 and B1 would point if the code were used unchanged or the ROM were passed over.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderStream,
    testing::Values(
        // The ROM's second half: half-width katakana (here a, n).
        StreamCase{"KatakanaFromTheRom", std::string(kText) + "46: 00 00 42: B1 DD",
                   {"#####...........",
                    "....#...##......",
                    "..#.#.......#...",
                    "..##........#...",
                    "..#........#....",
                    "..#.......#.....",
                    ".#......##......",
                    "................"}},
        // JIS X 0201 Roman: yen sign for the backslash, overline for the tilde.
        StreamCase{"YenAndOverline", std::string(kText) + "46: 00 00 42: 5C 7E",
                   {"#...#...#####...",
                    ".#.#............",
                    "#####...........",
                    "..#.............",
                    "#####...........",
                    "..#.............",
                    "..#.............",
                    "................"}},
        // Every CG RAM pattern filled: only 0x80-0x9F take one (the last cell); 0x1F, the ROM's blank 0xA0
        // and, without M1, 0xE0-0xFF stay blank.
        StreamCase{"OnlyRomAndCgRamCodesShow",
                   std::string(kText) + "5C: 00 40 46: 00 40 42: FF*2048 46: 00 00 42: 1F A0 E0 FF 80",
                   Rows(8, std::string(32, '.') + "########")},
        // M1: the second block is 0xE0-0xFF and continues the first (0xE0 after 0x9F, 0xFF after 0xE0's
        // 31 successors); 0xA0-0xDF stay ROM codes whatever lies in memory where they would point.
        StreamCase{"SixtyFourCgRamCodesFromE0",
                   std::string(kText) +
                       "40: 32 5C: 00 40 46: 00 45 42: F0*8 46: F8 45 42: 81*8 46: 00 47 42: 0F*8 "
                       "46: 88 45 42: FF*8 46: 00 00 42: E0 FF B1",
                   {"####....#......######...",
                    "####....#......#....#...",
                    "####....#......#..#.#...",
                    "####....#......#..##....",
                    "####....#......#..#.....",
                    "####....#......#..#.....",
                    "####....#......#.#......",
                    "####....#......#........"}},
        // External generator: patterns from 0xF000 for every code, not from SAG (decoys at SAG).
        StreamCase{"ExternalPatternsFromTheFixedWindow",
                   std::string(kText) +
                       "40: 31 5C: 00 40 46: 08 F2 42: 3C*8 46: 28 F4 42: 81*8 46: 08 42 42: C3*8 "
                       "46: 28 44 42: FF*8 46: 00 00 42: 41 85",
                   Rows(8, "..####..#......#")},
        // 16-row patterns reach the top of the address space: code FF from 0xFFF0 to 0xFFFF.
        StreamCase{"ExternalPatterns16RowsToTheTop",
                   std::string(kText) +
                       "40: 35 07 0F 5C: 00 40 46: F0 4F 42: FF*16 46: F0 FF 42: 80 00*14 01 46: 00 00 42: FF",
                   {"#.......", "........", "........", "........", "........", "........", "........",
                    "........", "........", "........", "........", "........", "........", "........",
                    "........", ".......#"}},
        // Graphics with FX < 7: the FX + 1 leftmost bits of each byte, C/R + 1 bytes a line.
        StreamCase{"GraphicsBytesSixPixelsWide",
                   "40: 30 05 07 03 2D EF 28 00 44: 00 00 EF 5B: 04 59: 04 46: 00 00 42: FF 00 A8 FF FF",
                   {"######......#.#.#.######........"}},
        StreamCase{"GraphicsBytesFourPixelsWide",
                   "40: 30 03 07 04 2D EF 28 00 44: 00 00 EF 5B: 04 59: 04 46: 00 00 42: F0 0F 99 00 FF FF",
                   {"####....#..#....####........"}},
        // The cursor sits on the byte's narrower place: byte 2 of a line of six-pixel bytes.
        StreamCase{"GraphicsCursorOnANarrowByte",
                   "40: 30 05 07 03 2D EF 28 00 44: 00 00 EF 5B: 04 5D: 02 87 59: 05 46: 02 00",
                   Rows(8, "............###.........")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderGraphics, BitSevenLeftmostLinesAtPitch)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 1, 0));
    rig.Write(g.GraphicStart1, {0x80, 0x01});
    rig.Write(g.GraphicStart1 + 40, {0x3C});
    // The last byte of the last line, whose lowest bit is the bottom right pixel (319, 239). It
    // proves that the pitch of 40 bytes holds down the whole page.
    rig.Write(g.GraphicStart1 + 239 * 40 + 39, {0x01});
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(Cut(f, 0, 0, 16, 2), (Rows{"#..............#", "..####.........."}));
    EXPECT_EQ(f.At(319, 239), 1);
    // Two pixels from 0x80 and 0x01, four from 0x3C and one in the corner.
    EXPECT_EQ(DarkCount(f), 7);
}

TEST(RenderGraphics, LineClippedAfterCrPlusOneBytes)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics, Controls(0, 1, 0));
    rig.Write(0, std::vector<uint8_t>(40, 0xFF));
    // The fourth parameter is the number of bytes shown less one, so 3 gives 4 * 8 = 32 pixels.
    // All 40 bytes were filled beforehand, so pixel 32 is clear because of the clipping and not
    // for want of data.
    rig.Send(drv::cmd::kSystemSet, {0x30, 7, 7, 3}); // four bytes a line
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(f.At(31, 0), 1);
    EXPECT_EQ(f.At(32, 0), 0);
    EXPECT_EQ(DarkCount(f), 32);
}

TEST(RenderGraphics, HdotScrollsLeft)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics, Controls(0, 1, 0));
    rig.Write(0, {0x00, 0x80});
    // The dark pixel is bit 7 of byte 1, at x = 8. Scrolled by three it lands at 8 - 3 = 5.
    rig.Send(drv::cmd::kHdotScr, {3});
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(f.At(5, 0), 1);
    EXPECT_EQ(DarkCount(f), 1);
}

// Two graphics layers, pixels 0-3 give the four cases (L1, L2) = 11, 10, 01, 00.
struct CombineCase {
    // The overlay mode, 0 to 3; the three-layer test puts it into the low two bits of the overlay
    // command.
    int overlay;
    const char* expected;
};

class RenderCombineTwo : public testing::TestWithParam<CombineCase> {};

TEST_P(RenderCombineTwo, TruthTable)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 1, 1, GetParam().overlay));
    // 0xC0 is 1100 and 0xA0 is 1010, so the first four pixels run through every combination of two
    // layers.
    rig.Write(g.GraphicStart1, {0xC0});
    rig.Write(g.GraphicStart2, {0xA0});
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, 4, 1)[0], GetParam().expected);
}

// The strings read as OR, exclusive OR, AND and priority OR. With both layers steady, modes 0 and
// 3 look the same; what tells them apart is a flashing upper layer, which has its own test further
// down.
INSTANTIATE_TEST_SUITE_P(Modes, RenderCombineTwo,
                         testing::Values(CombineCase{0, "###."}, CombineCase{1, ".##."}, CombineCase{2, "#..."},
                                         CombineCase{3, "###."}),
                         [](const auto& info) { return "Overlay" + std::to_string(info.param.overlay); });

// Three graphics layers (OV = 1), pixels 0-7 give the eight cases L1 L2 L3 = 111 ... 000.
class RenderCombineThree : public testing::TestWithParam<CombineCase> {};

TEST_P(RenderCombineThree, TruthTable)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics, Controls(0, 1, 1));
    // Three start addresses, 0x0000, 0x3000 and 0x6000, low byte first, the first two each
    // followed by a line count. 0xF0 is enough for all 240 lines, so the first two layers are not
    // cut short and the third lies over them from the top.
    rig.Send(drv::cmd::kScroll, {0x00, 0x00, 0xF0, 0x00, 0x30, 0xF0, 0x00, 0x60});
    rig.Send(drv::cmd::kOverlay, {0x10 | GetParam().overlay});
    // Two bits each: cursor 0 in the lowest pair, then 1, steady, for the three layers.
    rig.Send(drv::cmd::kDispOn, {0x54});
    rig.Write(0x0000, {0xF0});
    rig.Write(0x3000, {0xCC});
    rig.Write(0x6000, {0xAA});
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, 8, 1)[0], GetParam().expected);
}

// The mode joins layers 1 and 2, and layer 3 is ORed onto the result. In mode 1 the second pixel
// has layers 1 and 2 set and 3 clear, so it goes dark-on-dark to blank, while the first, with
// layer 3 also set, stays dark.
INSTANTIATE_TEST_SUITE_P(Modes, RenderCombineThree,
                         testing::Values(CombineCase{0, "#######."}, CombineCase{1, "#.#####."},
                                         CombineCase{2, "###.#.#."}, CombineCase{3, "#######."}),
                         [](const auto& info) { return "Overlay" + std::to_string(info.param.overlay); });

TEST(RenderCombine, TextOverGraphicsInTextAndGraphics)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTextAndGraphics, Controls(0, 1, 1, 1));
    rig.Write(g.TextStart, {'_'});
    rig.Write(g.GraphicStart1 + 6 * 40, {0x0F}); // line 6 of the first cell
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 6, 8, 1)[0], "####.###");
}

TEST(RenderBlocks, LayersSplitAtSl1AndSl2)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics, Controls(0, 1, 1));
    // Block 1 for 10 lines, then block 3; block 2 for 20 lines, then block 4.
    rig.Send(drv::cmd::kScroll, {0x00, 0x00, 9, 0x00, 0x30, 19, 0x00, 0x08, 0x00, 0x40});
    rig.Send(drv::cmd::kDispOn, {0x54});
    rig.Write(0x0000 + 9 * 40, {0x80});  // block 1, line 9
    rig.Write(0x0000 + 10 * 40, {0x40}); // block 1, line 10: not shown
    rig.Write(0x0800, {0x20});           // block 3, line 0
    rig.Write(0x3000 + 19 * 40, {0x01}); // block 2, line 19
    rig.Write(0x4000, {0x02});           // block 4, line 0
    const sim::Frame f = rig.module.Render(0);
    // Every block has its pixel in a different column, so a row read from the wrong block cannot
    // pass by chance. The lines chosen are the last of the upper block and the first of the lower
    // one on either side of each split.
    EXPECT_EQ(Cut(f, 0, 9, 8, 1)[0], "#.......");
    EXPECT_EQ(Cut(f, 0, 10, 8, 1)[0], "..#.....");
    EXPECT_EQ(Cut(f, 0, 19, 8, 1)[0], ".......#");
    EXPECT_EQ(Cut(f, 0, 20, 8, 1)[0], "......#.");
    EXPECT_EQ(DarkCount(f), 4);
}

// The start cursor controls give a 5 x 7 block; an underscore sits on line CRY.
struct CursorCase {
    const char* name;
    int width, height, form;
    int expectedTop, expectedRows;
};

class RenderCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(RenderCursor, FormAtTheCursorCell)
{
    const CursorCase& c = GetParam();
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTextOnly, Controls(1, 1, 0));
    drv::SetCursorForm(rig.bus, c.width, c.height, c.form);
    // Column and row count from 1: column 3 starts at 2 * 8 = 16 and row 2 at 1 * 8 = 8.
    drv::SetCursorAddress(rig.bus, drv::kTextOnly, g, 3, 2); // cell at x 16, y 8
    const sim::Frame f = rig.module.Render(0);
    for (int y = 0; y < 8; ++y) {
        const bool lit = y >= c.expectedTop && y < c.expectedTop + c.expectedRows;
        // Compares the full eight pixels, so a cursor that is too wide fails as well as one that
        // is too narrow.
        EXPECT_EQ(Cut(f, 16, 8 + y, 8, 1)[0], lit ? std::string(c.width, '#') + std::string(8 - c.width, '.')
                                                   : std::string(8, '.'))
            << "line " << y;
    }
    EXPECT_EQ(DarkCount(f), c.width * c.expectedRows);
}

INSTANTIATE_TEST_SUITE_P(Forms, RenderCursor,
                         testing::Values(CursorCase{"Block5x7", 5, 7, 1, 0, 7},
                                         CursorCase{"Block8x8", 8, 8, 1, 0, 8},
                                         CursorCase{"UnderscoreLastLine", 8, 8, 0, 7, 1},
                                         CursorCase{"UnderscoreLine3", 2, 4, 0, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderCursor, GraphicsPageCursorSitsAtTheByteAndLine)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(1, 1, 0));
    drv::SetCursorForm(rig.bus, 3, 8, 1);
    drv::SetCursorAddress(rig.bus, drv::kTwoGraphics, g, 2, 10); // byte 1 of line 9
    const sim::Frame f = rig.module.Render(0);
    EXPECT_EQ(Cut(f, 8, 9, 4, 8), Rows(8, "###."));
    EXPECT_EQ(DarkCount(f), 3 * 8);
}

// Flash phases: 1/32 on for frames 0-15 of 32, 1/4 on for 0-1 of 4, cursor 1/64 on for 0-31 of 64.
struct FlashCase {
    // Attributes as passed to Controls. The cursor and the block have separate ones because value
    // 3 means a different period for each of them.
    int cursorAttr;
    int blockAttr;
    uint64_t frame;
    bool cursorLit;
    bool blockLit;
};

class RenderFlash : public testing::TestWithParam<FlashCase> {};

TEST_P(RenderFlash, PhaseFollowsFrameNumber)
{
    const FlashCase& c = GetParam();
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTextOnly, Controls(c.cursorAttr, c.blockAttr, 0));
    // The bar stands in the second cell with its stroke in column 2, which gives x = 8 + 2 = 10.
    // The cursor has the first cell to itself, so the two flash states can be read from one frame.
    rig.Write(g.TextStart + 1, {'|'});
    drv::SetCursorAddress(rig.bus, drv::kTextOnly, g, 1, 1);
    const sim::Frame f = rig.module.Render(c.frame);
    EXPECT_EQ(f.At(0, 0) == 1, c.cursorLit);
    EXPECT_EQ(f.At(10, 0) == 1, c.blockLit);
}

// The frames sit on both sides of each change: 15 and 16, 31 and 32, 1 and 2. At frame 32 with
// attribute 3, the cursor has just entered its dark half (32 of 64) while the block is lit again
// (32 mod 4 = 0).
INSTANTIATE_TEST_SUITE_P(Phases, RenderFlash,
                         testing::Values(FlashCase{2, 2, 0, true, true}, FlashCase{2, 2, 15, true, true},
                                         FlashCase{2, 2, 16, false, false}, FlashCase{2, 2, 31, false, false},
                                         FlashCase{2, 2, 32, true, true}, FlashCase{3, 3, 1, true, true},
                                         FlashCase{3, 3, 2, true, false}, FlashCase{3, 3, 4, true, true},
                                         FlashCase{3, 3, 31, true, false}, FlashCase{3, 3, 32, false, true},
                                         FlashCase{3, 3, 64, true, true}, FlashCase{1, 0, 16, true, false},
                                         FlashCase{0, 1, 16, false, true}),
                         [](const auto& info) {
                             char name[64];
                             std::snprintf(name, sizeof name, "Cursor%d_Block%d_Frame%llu", info.param.cursorAttr,
                                           info.param.blockAttr, static_cast<unsigned long long>(info.param.frame));
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and requires them to be unique, hence one field of the name for
                             // each input that varies.
                             return std::string(name);
                         });

TEST(RenderFlash, PriorityOrHidesLowerLayerWhileUpperIsDark)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 2, 1, 3));
    rig.Write(g.GraphicStart1, {0xC0});
    rig.Write(g.GraphicStart2, {0xA0});
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, 4, 1)[0], "###.");
    // In frame 16 layer 1 is in its dark phase, but its set pixels 0 and 1 still cover layer 2. Of
    // 1010 in layer 2, pixel 0 is hidden and pixel 2 remains. Plain OR, set next, brings pixel 0
    // back.
    EXPECT_EQ(Cut(rig.module.Render(16), 0, 0, 4, 1)[0], "..#.");
    drv::SetOverlay(rig.bus, drv::kTwoGraphics, 0);
    EXPECT_EQ(Cut(rig.module.Render(16), 0, 0, 4, 1)[0], "#.#.");
}

TEST(RenderSeen, GreyBlockIsAMidToneSlowFlashStaysVisible)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 2, 3));
    rig.Write(g.GraphicStart1, {0x80});
    rig.Write(g.GraphicStart2, {0x40});
    // Frames 0 to 3 cover the whole period of the fast flash, so the grey must not depend on where
    // in it the picture is taken. Frame 13 is late in the lit half of the slow flash, where the
    // approaching change must not dim the pixel yet.
    for (uint64_t n : {0u, 1u, 2u, 3u, 13u}) {
        const sim::Frame seen = rig.module.RenderSeen(n);
        EXPECT_EQ(seen.At(0, 0), 255) << n;
        // Lit in two frames of four, so half of 255, rounded down.
        EXPECT_EQ(seen.At(1, 0), 127) << n;
        EXPECT_EQ(seen.At(2, 0), 0) << n;
    }
    // The slow flash is not averaged: from frame 16 its pixel is fully dark, while the grey one
    // keeps its tone.
    EXPECT_EQ(rig.module.RenderSeen(16).At(0, 0), 0);
    EXPECT_EQ(rig.module.RenderSeen(16).At(1, 0), 127);
}

// Half a flash period in frames, which is the time between two visible changes.
struct IntervalCase {
    int cursorAttr, block1, block2;
    int frames; // 0: nothing flashes visibly
};

class RenderInterval : public testing::TestWithParam<IntervalCase> {};

TEST_P(RenderInterval, RedrawOnlyWhileSomethingFlashes)
{
    const IntervalCase& c = GetParam();
    Rig rig;
    rig.Setup(drv::kTwoGraphics, Controls(c.cursorAttr, c.block1, c.block2));
    EXPECT_NEAR(rig.module.FlashIntervalSeconds(), c.frames / rig.module.FrameRateHz(), 1e-12);
}

// Block attribute 3 counts as steady, since it is seen as grey: {0, 1, 3} needs no redraw. The
// slow cursor alone changes every 32 frames, and together with a block of attribute 2 the shorter
// 16 wins.
INSTANTIATE_TEST_SUITE_P(Cases, RenderInterval,
                         testing::Values(IntervalCase{0, 1, 3, 0}, IntervalCase{1, 0, 1, 0},
                                         IntervalCase{0, 2, 1, 16}, IntervalCase{3, 1, 3, 32},
                                         IntervalCase{3, 1, 2, 16}, IntervalCase{2, 0, 0, 16}),
                         [](const auto& info) {
                             char name[64];
                             std::snprintf(name, sizeof name, "Cursor%d_Blocks%d%d", info.param.cursorAttr,
                                           info.param.block1, info.param.block2);
                             return std::string(name);
                         });

// The window's redraw for flashing waits for the next phase change, taken from the frame count.
constexpr double kRateText = 10e6 / (9.0 * 46 * 240);     // "Nur Text": a phase lasts 158.98 ms
// About 102.9 frames a second, so 16 frames take 155.52 ms.
constexpr double kRateGraphics = 10e6 / (9.0 * 45 * 240); // 155.52 ms
// The wait returned when phases are shorter than this. It is not a lower limit for every wait:
// with long phases the time left may well be 1 ms.
constexpr int kScreenMs = 17;

// A changeFrames of 0 stands for nothing flashing, and the expected wait is then 0, which means no
// redraw and not an immediate one.
struct ScheduleCase {
    int64_t elapsedMs;
    double frameRateHz;
    int changeFrames;
    int64_t expectedMs;
};

void PrintTo(const ScheduleCase& c, std::ostream* os)
{
    *os << c.elapsedMs << " ms at " << c.frameRateHz << " Hz, every " << c.changeFrames << " frames";
}

class FlashSchedule : public testing::TestWithParam<ScheduleCase> {};

// The wait runs to the next multiple of changeFrames and is rounded up to whole milliseconds,
// because a redraw one millisecond early would still show the old phase. At 25000 ms the count is
// at frame 2516; the next multiple of 16 is 2528, at 25118.2 ms, so the wait is 119.
TEST_P(FlashSchedule, WaitsForTheNextPhaseChange)
{
    const ScheduleCase& c = GetParam();
    EXPECT_EQ(sim::MsToNextFlashChange(c.elapsedMs, c.frameRateHz, c.changeFrames, kScreenMs), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashSchedule,
                         testing::Values(ScheduleCase{0, kRateText, 16, 159},     // frame 16 at 158.98 ms
                                         ScheduleCase{158, kRateText, 16, 1},     // still frame 15
                                         ScheduleCase{159, kRateText, 16, 159},   // frame 32 at 317.95 ms
                                         ScheduleCase{25000, kRateText, 16, 119}, // frame 2528 at 25118.2 ms
                                         ScheduleCase{0, kRateText, 32, 318},     // the slow cursor
                                         ScheduleCase{100, kRateGraphics, 16, 56},
                                         // Frame 400 falls on 2583 ms exactly, which the frame count
                                         // rounds down to 399; frame 1200 on 7749 ms, which the division
                                         // makes 7749.000000000001.
                                         ScheduleCase{2570, 10e6 / (9.0 * 41 * 175), 16, 14},
                                         ScheduleCase{7740, 10e6 / (9.0 * 41 * 175), 16, 9},
                                         ScheduleCase{5, 10e6 / 9, 16, kScreenMs}, // faster than the screen
                                         ScheduleCase{5, kRateText, 0, 0}), // nothing flashes
                         [](const auto& info) {
                             char name[64];
                             std::snprintf(name, sizeof name, "At%lldms_%.0fHz_Every%d",
                                           static_cast<long long>(info.param.elapsedMs), info.param.frameRateHz,
                                           info.param.changeFrames);
                             return std::string(name);
                         });

// Follows the chain of redraws as a timer would, each wait starting where the last one ended, so
// that a rounding error that builds up or shows at a single moment is found.
TEST(FlashSchedule, TenMinutesOfRedrawsMeetEveryPhaseOnceAndOnTime)
{
    for (const double rate : {kRateText, kRateGraphics, 10e6 / (9.0 * 46 * 256)})
        for (const uint64_t k : {16u, 32u}) {
            int64_t t = 0;
            uint64_t phase = 0;
            while (t < 600000) {
                t += sim::MsToNextFlashChange(t, rate, static_cast<int>(k), kScreenMs);
                ++phase;
                // Frame count divided by k numbers the phases. At t it must have reached the next
                // one, and a millisecond earlier still be in the one before: this rules out
                // skipped, repeated and late redraws. ASSERT leaves the loop at the first miss; a
                // wait of 0 would otherwise keep it running without end.
                ASSERT_EQ(sim::FrameAt(t, rate) / k, phase) << rate << " Hz, " << t << " ms";
                ASSERT_EQ(sim::FrameAt(t - 1, rate) / k, phase - 1) << rate << " Hz, " << t << " ms";
            }
        }
}

TEST(RenderPanel, DispOffAndSleepBlank)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 1, 1));
    rig.Write(g.GraphicStart1, std::vector<uint8_t>(40, 0xFF));
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 320);
    // Off and on again with the same attributes, while the 40 bytes stay in memory.
    drv::SetDisplayOnOff(rig.bus, drv::kTwoGraphics, false, 0, 1, 1, 1);
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 0);
    drv::SetDisplayOnOff(rig.bus, drv::kTwoGraphics, true, 0, 1, 1, 1);
    rig.Send(drv::cmd::kSleepIn);
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 0);
    // A sleeping panel asks for no redraws either.
    EXPECT_EQ(rig.module.FlashIntervalSeconds(), 0);
    rig.Send(drv::cmd::kDispOn, {0x14}); // not enough to wake up
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 0);
    // The system command ends the sleep. The full line of 320 pixels is back without being written
    // again, so memory has to survive the sleep.
    drv::SendSystemSet(rig.bus, drv::kTwoGraphics, g, 0);
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 320);
}

// No Setup here: the bytes are written to a controller that has had no system command, and the
// panel must stay blank whatever memory holds.
TEST(RenderPanel, BlankBeforeInitialisation)
{
    Rig rig;
    rig.Write(0, std::vector<uint8_t>(100, 0xFF));
    EXPECT_EQ(DarkCount(rig.module.Render(0)), 0);
}

} // namespace

// The counterpart to the dark phase of a flashing layer: with attribute 0 the layer takes no part
// in the priority. Its eight set pixels would otherwise cover the 1010 of page 2 completely.
TEST(RenderFlash, PriorityOrLayerSwitchedOffHidesNothing)
{
    // Page 1 off shows page 2 whole, as it does with OR.
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics, Controls(0, 0, 1, 3));
    rig.Write(g.GraphicStart1, {0xFF});
    rig.Write(g.GraphicStart2, {0xA0});
    EXPECT_EQ(Cut(rig.module.Render(0), 0, 0, 4, 1)[0], "#.#.");
}
