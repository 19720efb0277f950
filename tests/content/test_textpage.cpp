// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"
#include "textpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Follows memo lines through a display geometry to the character image, then to the bytes of a
// text page and the writes on the bus, and checks the conversion between Windows-1252 codes and
// Unicode. This helper supplies the geometry for the page tests, except the one that uses a
// default geometry. Building the image cuts and pads the memo; encoding gives one byte for each
// position, or a pair when cells are wider than 8. The code page tests go by single code points,
// by whole strings and once through the full byte range.
drv::DisplayGeometry TextGeometry(int cellWidth, int cellHeight, uint8_t organisation = drv::kTextOnly)
{
    // 8x8 is the one size passed as not user defined; a size that differs in a single dimension,
    // such as 8x7, already passes true.
    const bool userDefined = !(cellWidth == 8 && cellHeight == 8);
    return drv::ComputeGeometry(organisation, userDefined, cellWidth, cellHeight, {});
}

// 40 lines of 100 characters, each position distinct from its neighbours.
std::vector<std::string> ManyLongLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) {
        std::string s;
        for (int j = 0; j < 100; ++j)
            s.push_back(static_cast<char>('A' + (i + j) % 26));
        lines.push_back(s);
    }
    return lines;
}

struct PageCase {
    int cellWidth, cellHeight;
    // columns and rows count the cells that can carry memo text, pitch and count the positions
    // sent. They differ when the cell does not divide 320 by 240 dots evenly: 320 / 6 is 53 with 2
    // dots over, so 53 columns and a pitch of 54.
    int columns, pitch, rows, count;
    // Equals pitch up to a width of 8 and twice the pitch above it: 27 * 2 = 54 for 12x16.
    int bytesPerRow;
};

class TextPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(TextPageTest, ImageIsCutAndPaddedToTheGeometry)
{
    const PageCase c = GetParam();
    const drv::DisplayGeometry g = TextGeometry(c.cellWidth, c.cellHeight);
    // Stops on a wrong geometry first, so that a mismatch further down points at the image and not
    // at its input.
    ASSERT_EQ(g.TextColumns, c.columns);
    ASSERT_EQ(g.LinePitch, c.pitch);
    ASSERT_EQ(g.TextRows, c.rows);
    ASSERT_EQ(g.LineCount, c.count);

    const auto lines = ManyLongLines();
    const auto image = content::BuildTextPageImage(lines, g);
    ASSERT_EQ(image.size(), static_cast<size_t>(c.count));
    for (int r = 0; r < c.count; ++r) {
        ASSERT_EQ(image[r].size(), static_cast<size_t>(c.pitch)) << "row " << r;
        for (int col = 0; col < c.pitch; ++col) {
            // Three reasons for a blank: the partial bottom row (row 34 of 8x7, although the memo
            // has a line for it), rows past the end of the memo (40 to 239 of 4x1) and the partial
            // last column (column 53 of 6x8). The size test also keeps lines[r] in range.
            const bool fromMemo = r < c.rows && r < static_cast<int>(lines.size()) && col < c.columns;
            const char expected = fromMemo ? lines[r][col] : ' ';
            ASSERT_EQ(image[r][col], expected) << "row " << r << " column " << col;
        }
    }
}

TEST_P(TextPageTest, EmptyMemoSendsBlankRows)
{
    const PageCase c = GetParam();
    const drv::DisplayGeometry g = TextGeometry(c.cellWidth, c.cellHeight);
    const auto bytes = content::EncodeTextPage({}, g);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.count * c.bytesPerRow));
    // A blank in a wide cell is the pair 32, 160, so odd byte positions hold the second half.
    const bool wide = c.cellWidth > 8;
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], wide && i % 2 == 1 ? 160 : 32) << "byte " << i;
}

// googletest needs unique test names made of letters, digits and underscores, hence forms like
// Cell12x16.
INSTANTIATE_TEST_SUITE_P(Cells, TextPageTest,
                         ::testing::Values(PageCase{8, 8, 40, 40, 30, 30, 40},
                                           PageCase{6, 8, 53, 54, 30, 30, 54},  // partial last column
                                           PageCase{8, 7, 40, 40, 34, 35, 40},  // partial bottom row
                                           PageCase{12, 16, 26, 27, 15, 15, 54}, // wide cells
                                           PageCase{4, 1, 80, 80, 240, 240, 80},
                                           PageCase{9, 9, 35, 36, 26, 27, 72}),
                         [](const auto& info) { return "Cell" + std::to_string(info.param.cellWidth) + "x" + std::to_string(info.param.cellHeight); });

TEST(TextPage, InternalSetSendsFortyColumnsOfThirtyRows)
{
    const drv::DisplayGeometry g = TextGeometry(8, 8);
    std::vector<std::string> lines(31);
    lines[0] = "Hallo";
    lines[1] = std::string(40, 'a') + std::string(10, 'b'); // 50 characters: the last 10 are cut
    lines[30] = "XYZ";                                      // memo line 31: not sent
    const auto bytes = content::EncodeTextPage(lines, g);
    ASSERT_EQ(bytes.size(), 1200u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "Hallo ");
    // Row 1 starts at byte 40, right behind row 0. The b characters must not run on into the
    // following row either, hence the count of 0 below.
    EXPECT_EQ(std::string(bytes.begin() + 40, bytes.begin() + 80), std::string(40, 'a'));
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'b'), 0);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'X'), 0);
}

TEST(TextPage, CodesAboveAsciiGoUnchangedInNarrowCells)
{
    const drv::DisplayGeometry g = TextGeometry(6, 8);
    const auto bytes = content::EncodeTextPage({"\xC4\x80\xFF"}, g);
    EXPECT_EQ(bytes[0], 0xC4);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[53], ' '); // the partly visible 54th column
}

TEST(TextPage, WideCellsSendPairs)
{
    const drv::DisplayGeometry g = TextGeometry(12, 16);
    std::string line = "A\xC4~";
    line.push_back(0x7F);
    // Four characters stand before the z run, so Q has index 4 + 21 = 25 and its pair lies at
    // bytes 50 and 51.
    line += std::string(21, 'z') + "QRS"; // Q is the 26th character; R and S are cut off
    const auto bytes = content::EncodeTextPage({line, "\x80"}, g);
    ASSERT_EQ(bytes.size(), 15u * 54u);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 8);
    // The second byte of a pair is the first plus 128, which fits a byte up to code 0x7F (127,
    // 255). 0xC4 comes out as the blank pair.
    EXPECT_EQ(head, (std::vector<uint8_t>{65, 193, 32, 160, 126, 254, 127, 255}));
    EXPECT_EQ(bytes[50], 'Q');
    EXPECT_EQ(bytes[51], 'Q' + 128);
    EXPECT_EQ(bytes[52], 32); // 27th character of every row
    EXPECT_EQ(bytes[53], 160);
    EXPECT_EQ(bytes[54], 32); // 0x80 in row 2 has no wide pattern
    EXPECT_EQ(bytes[55], 160);
}

TEST(TextPage, GeometryBeforeTheFirstInitialisationGivesNothing)
{
    // The memo is not empty, so the empty result comes from the default geometry.
    EXPECT_TRUE(content::BuildTextPageImage({"abc"}, drv::DisplayGeometry{}).empty());
    EXPECT_TRUE(content::EncodeTextPage({"abc"}, drv::DisplayGeometry{}).empty());
}

TEST(TextPage, SendWritesFromTheTextStart)
{
    const drv::DisplayGeometry g = TextGeometry(8, 8, drv::kTextAndGraphics);
    ASSERT_EQ(g.TextStart, 2896);
    drv::PortRecorder rec;
    uint16_t port = 0x278;
    drv::Bus bus(rec, port);
    content::SendTextPage(bus, {"Hi"}, g);

    using namespace testsupport;
    // 2896 is 11 * 256 + 80, or 0x0B50, and the address goes out low byte first.
    std::vector<BusByte> expected = Cmd(0x46, {0x50, 0x0B});
    expected.push_back(C(0x42));
    for (uint8_t b : content::EncodeTextPage({"Hi"}, g))
        expected.push_back(D(b));
    EXPECT_EQ(DecodeBus(rec.writes, 0x278), expected);
}

// Windows-1252

struct CodeCase {
    // Wide enough for values that are no valid characters, such as the surrogate 0xD800 and
    // 0x110000.
    char32_t codePoint;
    uint8_t code;
};

class Windows1252Test : public ::testing::TestWithParam<CodeCase> {};

TEST_P(Windows1252Test, MapsCodePoint)
{
    EXPECT_EQ(content::ToWindows1252(GetParam().codePoint), GetParam().code)
        << "U+" << std::hex << static_cast<uint32_t>(GetParam().codePoint);
}

INSTANTIATE_TEST_SUITE_P(
    CodePoints, Windows1252Test,
    ::testing::Values(CodeCase{U'\0', 0x00}, CodeCase{U'A', 0x41}, CodeCase{U'~', 0x7E}, CodeCase{0x7F, 0x7F},
                      CodeCase{U'ä', 0xE4}, CodeCase{U'Ä', 0xC4}, CodeCase{U'ß', 0xDF}, CodeCase{0xA0, 0xA0},
                      CodeCase{U'ÿ', 0xFF}, CodeCase{U'€', 0x80}, CodeCase{U'‚', 0x82}, CodeCase{U'…', 0x85},
                      CodeCase{U'Ž', 0x8E}, CodeCase{U'‘', 0x91}, CodeCase{U'™', 0x99}, CodeCase{U'ž', 0x9E},
                      CodeCase{U'Ÿ', 0x9F},
                      // C1 controls whose byte holds another character are not in the code page;
                      // the five unassigned bytes pass through
                      CodeCase{0x80, '?'}, CodeCase{0x9F, '?'}, CodeCase{0x81, 0x81}, CodeCase{0x8D, 0x8D},
                      CodeCase{0x9D, 0x9D},
                      // beyond the code page
                      CodeCase{0x0100, '?'}, CodeCase{0x0301, '?'}, CodeCase{0x20AD, '?'},
                      CodeCase{0xD800, '?'}, CodeCase{0xFFFD, '?'}, CodeCase{0x1F600, '?'},
                      CodeCase{0x110000, '?'}),
    [](const auto& info) {
        char name[16];
        // At most U, eight hex digits and the terminator, 10 characters, so nothing is cut and
        // names stay distinct.
        std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(info.param.codePoint));
        return std::string(name);
    });

TEST(Windows1252, EveryByteRoundTrips)
{
    int unassigned = 0;
    for (int b = 0; b < 256; ++b) {
        const char32_t cp = content::FromWindows1252(static_cast<uint8_t>(b));
        // Adds 1 for a byte from 0x80 to 0x9F whose code point equals its own number; 0x80 maps to
        // U+20AC and is not counted.
        unassigned += b >= 0x80 && b < 0xA0 && cp == static_cast<char32_t>(b);
        EXPECT_EQ(content::ToWindows1252(cp), b) << "code " << b;
    }
    EXPECT_EQ(unassigned, 5); // 0x81, 0x8D, 0x8F, 0x90, 0x9D
}

struct TextCase {
    std::u16string utf16;
    std::string expected;
};

class Windows1252TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(Windows1252TextTest, ConvertsUtf16)
{
    EXPECT_EQ(content::ToWindows1252(std::u16string_view(GetParam().utf16)), GetParam().expected);
}

// The literal is split after \xDF because the following e is a hex digit and would be read as part
// of the escape.
INSTANTIATE_TEST_SUITE_P(
    Strings, Windows1252TextTest,
    ::testing::Values(TextCase{u"", ""}, TextCase{u"Grüße, 5 €", "Gr\xFC\xDF" "e, 5 \x80"},
                      TextCase{u"a\U0001F600b", "a?b"},    // one character, one '?'
                      TextCase{u"e\u0301", "e?"},          // combining mark, not composed
                      TextCase{u"x\xD83D", "x?"},          // lone high surrogate at the end
                      TextCase{u"\xD83Dz", "?z"},          // high surrogate without its partner
                      TextCase{u"\xDE00y", "?y"},          // lone low surrogate
                      TextCase{u"\xDE00\xD83D", "??"},     // wrong order: two lone surrogates
                      TextCase{u"Ω≠", "??"}));

TEST(Windows1252, ConvertsUtf32)
{
    // Five code points give five bytes: the emoji and the combining mark each become one question
    // mark, and the mark is not merged with its neighbour.
    EXPECT_EQ(content::ToWindows1252(std::u32string_view(U"Äa\U0001F600\u0308Ÿ")), "\xC4" "a??\x9F");
}

} // namespace
