// SPDX-License-Identifier: GPL-3.0-or-later
// The program's resources: the two start pictures as the page format wants them, the pencil cursor
// and the button glyphs.
#include "pagefixture.h"

#include "bmpcheck.h"

#include <QFile>
#include <QImageReader>

namespace {

// Puts four little-endian bytes together from the highest, at + 3, down to the lowest: 28 00 00 00
// gives 0x28. The caller makes sure that at + 3 still lies inside the array.
quint32 U32(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

struct StartPicture {
    const char* path;
    int width;
    int height;
};

class StartPictureTest : public ::testing::TestWithParam<StartPicture> {};

TEST_P(StartPictureTest, IsAnUncompressedBottomUpOneBitBmpWithBlackFirst)
{
    const StartPicture& p = GetParam();
    QFile file(QString::fromLatin1(p.path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << p.path;
    const QByteArray b = file.readAll();
    // The raw bytes are checked before Qt decodes them, because a decoded QImage no longer tells
    // the row order or the header size. The picture fields below count only if this check passes.
    const bmp::CheckResult check = bmp::Check(reinterpret_cast<const unsigned char*>(b.constData()), std::size_t(b.size()));
    ASSERT_TRUE(check.Ok) << check.Message;
    EXPECT_EQ(check.Picture.Width, p.width);
    EXPECT_EQ(check.Picture.Height, p.height);
    EXPECT_FALSE(check.Picture.TopDown);
    EXPECT_EQ(check.Picture.BitCount, 1);
    EXPECT_EQ(check.Picture.Compression, bmp::kRgb);
    // Colour table right after the 40-byte header: entry 0 black, entry 1 white.
    ASSERT_EQ(check.Picture.HeaderSize, 40u);
    // The table starts at 14 bytes of file header plus 40 of info header, so at 54, and the next
    // entry follows at 58. The mask drops the fourth byte of an entry, which holds no colour.
    EXPECT_EQ(U32(b, 54) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(U32(b, 58) & 0xFFFFFF, 0xFFFFFFu);

    TImage image;
    image.SetPicture(QImage(QString::fromLatin1(p.path)));
    const QImage& picture = image.Picture();
    EXPECT_EQ(picture.size(), QSize(p.width, p.height));
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    EXPECT_EQ(picture.colorTable(), kPageColors);
    // A picture, not a blank: both colours in good measure.
    const int black = CountBlack(picture);
    // For 320 by 240 the count must lie between 3840 and 72960, for 240 by 128 between 1536 and
    // 29184.
    EXPECT_GT(black, p.width * p.height / 20);
    EXPECT_LT(black, p.width * p.height * 19 / 20);
}

INSTANTIATE_TEST_SUITE_P(Pages, StartPictureTest,
                         ::testing::Values(StartPicture{":/pictures/page1.bmp", 320, 240},
                                           StartPicture{":/pictures/page2.bmp", 240, 128}),
                         [](const auto& info) { return info.param.width == 320 ? "Page1" : "Page2"; });

TEST(ResourcesTest, Page2HasABlackBarAcrossItsWidthAtTheBottom)
{
    TImage image;
    image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
    // Row 127 is the last of the 128 rows.
    for (int x = 0; x < 240; ++x)
        EXPECT_TRUE(IsBlackAt(image.Picture(), x, 127)) << x;
}

TEST(ResourcesTest, PencilCursorIs32By32WithItsTipAtTheHotSpot)
{
    const QImage cursor(QStringLiteral(":/cursors/pencil.png"));
    ASSERT_EQ(cursor.size(), QSize(32, 32));
    EXPECT_TRUE(cursor.hasAlphaChannel());
    EXPECT_EQ(cursor.pixel(4, 26), 0xFF000000u); // the lead
    EXPECT_EQ(qAlpha(cursor.pixel(31, 31)), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = cursor.pixel(x, y);
            // A pixel is either fully transparent or opaque black or white, so a half-transparent
            // edge or a grey fails here.
            EXPECT_TRUE(qAlpha(c) == 0 || c == 0xFF000000u || c == 0xFFFFFFFFu) << x << "," << y;
        }
    const QCursor pencil = LoadPencilCursor();
    EXPECT_EQ(pencil.hotSpot(), QPoint(4, 26));
    EXPECT_EQ(pencil.shape(), Qt::BitmapCursor);
}

TEST(ResourcesTest, EveryButtonGlyphIs16By16)
{
    for (const char* name : {"init", "text", "font", "load", "white", "black", "edit", "transfer", "winfont", "abort"}) {
        const QImage glyph(QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(name)));
        // A name without a resource gives a null image of size 0 by 0, so a missing glyph fails
        // here too.
        EXPECT_EQ(glyph.size(), QSize(16, 16)) << name;
    }
}

} // namespace
