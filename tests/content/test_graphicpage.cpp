// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"
#include "graphicpage.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how a picture becomes the bytes of a 320 x 240 graphics page, where each pixel's grey is
// compared with a random draw to decide its bit. Small builders supply pictures and geometries,
// and the results are held against fixed bytes, against expected shares of set bits, or against
// Reference(), a plain pixel-by-pixel version of the same transfer. Comparisons on grey or
// coloured pictures need both sides to start from the same seed and draw in the same order. The
// last test sends a page over a recorded bus.
drv::DisplayGeometry GraphicsGeometry()
{
    return drv::ComputeGeometry(drv::kTwoGraphics, false, 8, 8, {});
}

// A cell size the graphics organisations never use, but the layout is defined for it.
drv::DisplayGeometry CellGeometry(int width)
{
    // Width 6 gives 54 cells per line and width 9 gives 36, since 320 / width is rounded up; the
    // last cell may then reach past x = 319.
    return drv::ComputeGeometry(drv::kTextOnly, true, width, 8, {});
}

QImage Filled(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage img(w, h, format);
    // The constructor leaves the pixels uninitialised, so the fill is needed. It takes the colour
    // as a raw pixel value, which fits 32-bit formats such as the default; other depths would read
    // the number differently.
    img.fill(colour);
    return img;
}

// Counts the draws and hands out a fixed value.
class FixedRandom : public content::RandomSource {
public:
    explicit FixedRandom(uint8_t value) : value_(value) {}
    uint8_t Next() override
    {
        ++draws;
        return value_;
    }
    // Lets a test prove that the transfer draws once per pixel, including pixels outside the
    // picture.
    long draws = 0;

private:
    // Pick it from 0 to 254, the range of the real generator. Any value from 1 to 254 sets black
    // pixels and leaves white ones clear; 0 does so as well.
    uint8_t value_;
};

// The transfer as written down: one pixel read and one Next() per pixel, cell word, high byte first.
Bytes Reference(const QImage& picture, const drv::DisplayGeometry& g, bool invert, content::RandomSource& rnd)
{
    Bytes out;
    for (int y = 0; y < 240; ++y) {
        for (int c = 0; c < g.LinePitch; ++c) {
            // Bit 15 is the leftmost pixel of the cell, whatever the width; bits behind the last
            // pixel stay 0.
            unsigned w = 0;
            for (int i = 0; i < g.CellWidth; ++i) {
                const int x = c * g.CellWidth + i;
                // Outside the picture, or with a null one, the pixel counts as white, before any
                // inversion.
                const QRgb p = picture.valid(x, y) ? picture.pixel(x, y) : 0xFFFFFFFFu;
                double grey = qRed(p) * 0.6 + qGreen(p) * 0.3 + qBlue(p) * 0.1;
                // Inversion acts on the grey, not on the finished bit, so the unused low bits of a
                // cell stay 0 and the draw is still compared the same way.
                if (invert)
                    grey = 255 - grey;
                // The draw must happen for white and outside pixels too, or all later pixels would
                // get other draws. Draws run from 0 to 254: grey 0 is set by each of them, grey
                // 255 by none, and grey 128 by the 127 draws from 128 to 254.
                if (rnd.Next() >= grey)
                    w |= 0x8000u >> i;
            }
            out.push_back(static_cast<uint8_t>(w >> 8));
            // Cells up to 8 pixels wide are one byte. A black cell of width 12 fills bits 15 to 4
            // and gives FF F0.
            if (g.CellWidth > 8)
                out.push_back(static_cast<uint8_t>(w));
        }
    }
    return out;
}

Bytes Encode(const QImage& picture, const drv::DisplayGeometry& g, bool invert, uint64_t seed = 1)
{
    // A fresh generator per call makes the result depend on the arguments alone, so two calls with
    // equal seeds can be compared.
    content::DitherRandom rnd(seed);
    return content::EncodeGraphicPage(picture, g, invert, rnd);
}

// Black-and-white content with some structure: stripes, a block and scattered dots.
bool IsBlack(int x, int y)
{
    // The periods 13, 17 and 23 share no factor with 8, so the edges fall on changing bit
    // positions within the bytes.
    return (x % 13 == 0) || (y % 17 == 3) || (x > 50 && x < 90 && y > 20 && y < 70) || ((x * 7 + y * 11) % 23 == 0);
}

QImage MonoPicture(QImage::Format format, bool blackIsZero, int w = 320, int h = 240)
{
    QImage img(w, h, format);
    img.setColorTable(blackIsZero ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                  : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // In the indexed formats used here setPixel takes a table index, not a colour. Swapping table
    // and indices together keeps the visible picture the same while its stored bits are inverted.
    const uint black = blackIsZero ? 0 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, IsBlack(x, y) ? black : 1 - black);
    return img;
}

QImage RgbPicture(int w = 320, int h = 240)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, IsBlack(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return img;
}

// Colours everywhere, so the threshold matters at every pixel.
QImage ColourPicture(int w, int h)
{
    // The mask keeps each channel within a byte. At (100, 50) the channels are 38, 136 and 200, so
    // the grey is 22.8 + 40.8 + 20 = 83.6 and draws from 84 up set the bit.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 5 + y) & 255, (x * y) & 255, (y * 3 + x / 2) & 255));
    return img;
}

struct UniformCase {
    QRgb colour;
    bool invert;
    // The value of every byte on the page. Pure black and white do not depend on the draws, so an
    // exact value can be given despite the dithering.
    uint8_t expected;
};

class UniformPageTest : public ::testing::TestWithParam<UniformCase> {};

TEST_P(UniformPageTest, FillsTheLayer)
{
    const UniformCase c = GetParam();
    const Bytes bytes = Encode(Filled(320, 240, c.colour), GraphicsGeometry(), c.invert);
    ASSERT_EQ(bytes.size(), 9600u);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), c.expected), 9600);
}

INSTANTIATE_TEST_SUITE_P(Pages, UniformPageTest,
                         ::testing::Values(UniformCase{qRgb(255, 255, 255), false, 0x00},
                                           UniformCase{qRgb(255, 255, 255), true, 0xFF},
                                           UniformCase{qRgb(0, 0, 0), false, 0xFF},
                                           UniformCase{qRgb(0, 0, 0), true, 0x00}),
                         [](const auto& info) {
                             // The generated names must be unique and may hold only characters
                             // valid in a test name, hence words instead of the colour value.
                             return std::string(info.param.colour == qRgb(255, 255, 255) ? "White" : "Black") +
                                    (info.param.invert ? "Inverted" : "");
                         });

TEST(GraphicPage, NullPictureIsWhite)
{
    for (bool invert : {false, true}) {
        FixedRandom rnd(254); // the highest draw still never sets a white pixel
        const Bytes bytes = content::EncodeGraphicPage(QImage(), GraphicsGeometry(), invert, rnd);
        ASSERT_EQ(bytes.size(), 9600u);
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), invert ? 0xFF : 0x00), 9600);
        // A null picture still uses 320 x 240 draws, so the generator ends in the same state as
        // after a real page.
        EXPECT_EQ(rnd.draws, 76800);
    }
}

// The offset is y * 40 + x / 8 and the value 0x80 >> (x % 8). For (100, 5) that is 200 + 12 = 212,
// and the remainder 4 gives 0x08.
struct PixelCase {
    int x, y;
    size_t offset;
    uint8_t value;
};

class SinglePixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SinglePixelTest, SetsOneBit)
{
    const PixelCase c = GetParam();
    QImage img = Filled(320, 240, qRgb(255, 255, 255));
    img.setPixel(c.x, c.y, qRgb(0, 0, 0));
    const Bytes bytes = Encode(img, GraphicsGeometry(), false);
    Bytes expected(9600, 0);
    expected[c.offset] = c.value;
    // Comparing the full page shows that no other bit was touched.
    EXPECT_EQ(bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Pixels, SinglePixelTest,
                         ::testing::Values(PixelCase{0, 0, 0, 0x80}, PixelCase{7, 0, 0, 0x01},
                                           PixelCase{8, 0, 1, 0x80}, PixelCase{100, 5, 5 * 40 + 12, 0x08},
                                           PixelCase{0, 239, 9560, 0x80}, PixelCase{319, 239, 9599, 0x01}),
                         [](const auto& info) {
                             return "X" + std::to_string(info.param.x) + "_Y" + std::to_string(info.param.y);
                         });

TEST(GraphicPage, SmallPictureIsWhiteOutside)
{
    const QImage img = Filled(240, 128, qRgb(0, 0, 0));
    for (bool invert : {false, true}) {
        const Bytes bytes = Encode(img, GraphicsGeometry(), invert);
        ASSERT_EQ(bytes.size(), 9600u);
        for (int y = 0; y < 240; ++y) {
            for (int c = 0; c < 40; ++c) {
                const bool black = y < 128 && c < 30; // x = 240 begins cell 30
                ASSERT_EQ(bytes[y * 40 + c], black != invert ? 0xFF : 0x00) << "line " << y << " cell " << c;
            }
        }
    }
}

TEST(GraphicPage, LargePictureIsCut)
{
    QImage img = Filled(400, 300, qRgb(255, 255, 255));
    img.setPixel(330, 10, qRgb(0, 0, 0));
    img.setPixel(10, 250, qRgb(0, 0, 0));
    // A draw of 0 sets a bit only for grey 0, so either black pixel, right of x = 319 or below y =
    // 239, would show up if it were wrapped or shifted into the page.
    FixedRandom rnd(0);
    const Bytes bytes = content::EncodeGraphicPage(img, GraphicsGeometry(), false, rnd);
    EXPECT_EQ(bytes, Bytes(9600, 0));
    // Cut-off pixels use no draws: 320 x 240 are counted, not 400 x 300.
    EXPECT_EQ(rnd.draws, 76800);
}

struct GreyCase {
    int grey;
    bool invert;
    // Plain, this is (255 - grey) / 255: grey 64 is set by the 191 draws from 64 to 254. Inverted,
    // the grey becomes 191 and the 64 draws from 191 up set it.
    double rate; // expected share of set bits
};

class GreyDitherTest : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyDitherTest, SetBitRateFollowsTheGrey)
{
    const GreyCase c = GetParam();
    // The fixed seed makes the measured share repeatable, so the test cannot fail by chance from
    // run to run.
    const Bytes bytes = Encode(Filled(320, 240, qRgb(c.grey, c.grey, c.grey)), GraphicsGeometry(), c.invert, 99);
    long set = 0;
    for (uint8_t b : bytes)
        set += std::popcount(b);
    // 76,800 pixels: one standard deviation is at most 0.0018.
    EXPECT_NEAR(set / 76800.0, c.rate, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Greys, GreyDitherTest,
                         ::testing::Values(GreyCase{32, false, 223 / 255.0}, GreyCase{64, false, 191 / 255.0},
                                           GreyCase{128, false, 127 / 255.0}, GreyCase{200, false, 55 / 255.0},
                                           GreyCase{64, true, 64 / 255.0}, GreyCase{200, true, 200 / 255.0}),
                         [](const auto& info) {
                             return "Grey" + std::to_string(info.param.grey) + (info.param.invert ? "Inverted" : "");
                         });

TEST(GraphicPage, RedWeighsMostThenGreenThenBlue)
{
    // Pure red: grey 153, pure green 76.5, pure blue 25.5.
    const struct {
        QRgb colour;
        // Counts the draws not below the grey: 153 to 254 are 102 values for red, 77 to 254 are
        // 178 for green, 26 to 254 are 229 for blue.
        double rate;
    } cases[] = {{qRgb(255, 0, 0), 102 / 255.0}, {qRgb(0, 255, 0), 178 / 255.0}, {qRgb(0, 0, 255), 229 / 255.0}};
    for (const auto& c : cases) {
        const Bytes bytes = Encode(Filled(320, 240, c.colour), GraphicsGeometry(), false, 5);
        long set = 0;
        for (uint8_t b : bytes)
            set += std::popcount(b);
        EXPECT_NEAR(set / 76800.0, c.rate, 0.01) << std::hex << c.colour;
    }
}

TEST(GraphicPage, BlackAndWhitePageGivesTheSameBytesEveryTime)
{
    const QImage img = RgbPicture();
    // One generator serves both pages, so the second gets different draws. Equal bytes then show
    // that draws do not affect pure black and white.
    content::DitherRandom rnd(2024);
    const Bytes first = content::EncodeGraphicPage(img, GraphicsGeometry(), false, rnd);
    const Bytes second = content::EncodeGraphicPage(img, GraphicsGeometry(), false, rnd);
    EXPECT_EQ(first, second);

    // A grey page draws anew.
    const QImage grey = Filled(320, 240, qRgb(128, 128, 128));
    EXPECT_NE(content::EncodeGraphicPage(grey, GraphicsGeometry(), false, rnd),
              content::EncodeGraphicPage(grey, GraphicsGeometry(), false, rnd));
}

struct CellCase {
    int cellWidth;
    bool invert;
    // Cells per line times bytes per cell: width 9 has 36 cells of two bytes, so 72.
    int lineBytes;
    Bytes firstCell;  // of an all-black page
    // Differs from the first cell where the cell reaches past x = 319. Width 6 begins its last
    // cell at 318: two black pixels give C0, and the four white ones behind them give 3C when
    // inverted.
    Bytes lastCell;
};

class CellWidthTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellWidthTest, BlackPageLayout)
{
    const CellCase c = GetParam();
    const drv::DisplayGeometry g = CellGeometry(c.cellWidth);
    ASSERT_EQ(content::GraphicLineBytes(g), c.lineBytes);
    // Any draw from 1 to 254 separates black from white, so the bytes here are exact.
    FixedRandom rnd(100);
    const Bytes bytes = content::EncodeGraphicPage(Filled(320, 240, qRgb(0, 0, 0)), g, c.invert, rnd);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(240 * c.lineBytes));
    // Pixels of the last cell beyond the picture draw too, but unused bits do not: width 6 needs
    // 240 * 54 * 6 = 77,760 draws.
    EXPECT_EQ(rnd.draws, 240L * g.LinePitch * c.cellWidth);
    const size_t cellBytes = c.firstCell.size();
    for (int y = 0; y < 240; ++y) {
        const auto line = bytes.begin() + y * c.lineBytes;
        for (int cell = 0; cell < g.LinePitch; ++cell) {
            const Bytes got(line + cell * cellBytes, line + (cell + 1) * cellBytes);
            ASSERT_EQ(got, cell + 1 < g.LinePitch ? c.firstCell : c.lastCell) << "line " << y << " cell " << cell;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, CellWidthTest,
    ::testing::Values(CellCase{8, false, 40, {0xFF}, {0xFF}},
                      CellCase{6, false, 54, {0xFC}, {0xC0}},   // last cell: x = 318..323
                      CellCase{6, true, 54, {0x00}, {0x3C}},    // beyond x = 319 white, so set when inverted
                      CellCase{12, false, 54, {0xFF, 0xF0}, {0xFF, 0x00}}, // x = 312..323
                      CellCase{12, true, 54, {0x00, 0x00}, {0x00, 0xF0}},
                      CellCase{16, false, 40, {0xFF, 0xFF}, {0xFF, 0xFF}},
                      CellCase{9, false, 72, {0xFF, 0x80}, {0xF8, 0x00}}), // x = 315..323
    [](const auto& info) {
        return "Cell" + std::to_string(info.param.cellWidth) + (info.param.invert ? "Inverted" : "");
    });

TEST(GraphicPage, WideCellsFollowTheReference)
{
    // Smaller than the page, so cells that straddle its right edge and the lines below it are
    // compared as well.
    const QImage img = ColourPicture(300, 200);
    for (int width : {9, 12, 16}) {
        const drv::DisplayGeometry g = CellGeometry(width);
        // Made anew for each width because Reference() uses up draws, while Encode() starts from
        // the seed again.
        content::DitherRandom ref(31);
        EXPECT_EQ(Encode(img, g, false, 31), Reference(img, g, false, ref)) << width;
    }
}

TEST(GraphicPage, MonoIndexedAndRgbGiveTheSameBytes)
{
    const Bytes rgb = Encode(RgbPicture(), GraphicsGeometry(), false, 77);
    // Both wholly white and wholly black bytes must occur, or the comparisons below could pass on
    // a page with no real content.
    ASSERT_GT(std::count(rgb.begin(), rgb.end(), 0), 0);
    ASSERT_GT(std::count(rgb.begin(), rgb.end(), 0xFF), 0);

    QImage indexed(320, 240, QImage::Format_Indexed8);
    // Black sits at index 2, with an unused near-black at 1, so taking the index itself for black
    // or white would be noticed. The table must be set before the pixels, since setPixel refuses
    // an index without a colour.
    indexed.setColorTable({qRgb(255, 255, 255), qRgb(9, 9, 9), qRgb(0, 0, 0)});
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            indexed.setPixel(x, y, IsBlack(x, y) ? 2 : 0);

    const struct {
        const char* name;
        QImage picture;
    } cases[] = {
        {"Mono, 0 black", MonoPicture(QImage::Format_Mono, true)},
        {"Mono, 0 white", MonoPicture(QImage::Format_Mono, false)},
        {"MonoLSB, 0 black", MonoPicture(QImage::Format_MonoLSB, true)},
        {"MonoLSB, 0 white", MonoPicture(QImage::Format_MonoLSB, false)},
        {"Indexed8", indexed},
        {"ARGB32", RgbPicture().convertToFormat(QImage::Format_ARGB32)},
        {"Grayscale8", RgbPicture().convertToFormat(QImage::Format_Grayscale8)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.picture, GraphicsGeometry(), false, 77), rgb) << c.name;
        EXPECT_EQ(Encode(c.picture, GraphicsGeometry(), true, 77), Encode(RgbPicture(), GraphicsGeometry(), true, 77))
            << c.name;
    }
}

// Every format against the pixel-by-pixel reference, with colours that put the threshold anywhere.
class FormatTest : public ::testing::TestWithParam<QImage::Format> {};

TEST_P(FormatTest, MatchesThePixelByPixelTransfer)
{
    // Larger than the page, and smaller with a width that ends inside a byte.
    for (QSize size : {QSize(330, 250), QSize(237, 101)}) {
        // Conversion may change the colours, as RGB16 drops low bits and Mono has two colours
        // left. Both sides therefore read the converted picture. At width 237, cell 29 holds five
        // picture pixels and three white ones.
        const QImage img = ColourPicture(size.width(), size.height()).convertToFormat(GetParam());
        for (bool invert : {false, true}) {
            content::DitherRandom ref(5);
            EXPECT_EQ(Encode(img, GraphicsGeometry(), invert, 5), Reference(img, GraphicsGeometry(), invert, ref))
                << size.width() << " x " << size.height() << ", invert " << invert;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32,
                                           QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
                                           QImage::Format_RGB16, QImage::Format_Grayscale8,
                                           QImage::Format_Indexed8, QImage::Format_Mono, QImage::Format_MonoLSB,
                                           QImage::Format_RGBA8888, QImage::Format_BGR30),
                         [](const auto& info) {
                             // Give a newly listed format its own name here: two that fall through
                             // to the default would produce duplicate test names.
                             switch (info.param) {
                             case QImage::Format_RGB32: return "RGB32";
                             case QImage::Format_ARGB32: return "ARGB32";
                             case QImage::Format_ARGB32_Premultiplied: return "ARGB32Premultiplied";
                             case QImage::Format_RGB888: return "RGB888";
                             case QImage::Format_RGB16: return "RGB16";
                             case QImage::Format_Grayscale8: return "Grayscale8";
                             case QImage::Format_Indexed8: return "Indexed8";
                             case QImage::Format_Mono: return "Mono";
                             case QImage::Format_MonoLSB: return "MonoLSB";
                             case QImage::Format_RGBA8888: return "RGBA8888";
                             case QImage::Format_BGR30: return "BGR30";
                             default: return "Other";
                             }
                         });

TEST(GraphicPage, ColourTableShorterThanTheIndexReadsBlack)
{
    QImage img(320, 240, QImage::Format_Indexed8);
    img.setColorTable({qRgb(255, 255, 255)});
    // For an indexed format this is the index 0, here white, not a colour.
    img.fill(0);
    img.scanLine(0)[9] = 1; // no colour for index 1 (setPixel would refuse it)
    content::DitherRandom ref(3);
    const Bytes bytes = Encode(img, GraphicsGeometry(), false, 3);
    EXPECT_EQ(bytes, Reference(img, GraphicsGeometry(), false, ref));
    // Pixel 9 is the second pixel of byte 1, hence 0x40; its white neighbours leave the other bits
    // clear.
    EXPECT_EQ(bytes[1], 0x40);
}

TEST(GraphicPage, SendWritesCsrwMwriteAndThePage)
{
    const drv::DisplayGeometry g = GraphicsGeometry();
    const QImage img = ColourPicture(320, 240);
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    content::DitherRandom rnd(11);
    content::SendGraphicPage(bus, g.GraphicStart2, img, g, true, rnd);

    using namespace testsupport;
    // Low byte first: the second graphics layer starts at 0x3000.
    std::vector<BusByte> expected = Cmd(0x46, {0x00, 0x30});
    expected.push_back(C(0x42));
    // The seed must equal the one given to the sending generator, because a coloured page dithers
    // differently with other draws.
    for (uint8_t b : Encode(img, g, true, 11))
        expected.push_back(D(b));
    EXPECT_EQ(DecodeBus(rec.writes), expected);
}

} // namespace
