// SPDX-License-Identifier: GPL-3.0-or-later
// Loading picture files: scaling into the page, the BMP check, the test suite of BMP files and the
// errors that must leave the page as it was.
#include "pagefixture.h"

#include "bmpcheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// The file is flushed and closed when the local QFile is destroyed, so the caller can load the
// path at once. It lasts only as long as dir, which removes the folder in its destructor.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Encodes in memory, so the tests can cut or patch the bytes before they reach the disk. A
// Format_RGB32 picture comes out with 24 bits per pixel.
QByteArray BmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "BMP"));
    return bytes;
}

QImage Solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An empty result means that the file was loaded. Only std::runtime_error counts as a refusal;
// another exception goes on to GoogleTest and fails the test.
std::string LoadError(GraphicPageEditor& editor, const QString& path)
{
    try {
        editor.LoadPictureFile(path);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// ---- scaling ----

struct ScaleCase {
    int w, h;
    QSize target;
};

class ScaleTest : public PageTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaleTest, BlackPictureCoversExactlyTheTarget)
{
    const ScaleCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("black.bmp"), BmpBytes(Solid(c.w, c.h, Qt::black)));
    // Page and fill colour start different from what a load must leave: a small mixed picture
    // instead of 320 x 240, and black instead of white.
    StartBlack(page1);
    page1.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));

    page1.editor->LoadPictureFile(path);

    EXPECT_EQ(PictureTarget(c.w, c.h), QRect(QPoint(0, 0), c.target));
    const QImage& picture = page1.Picture();
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    EXPECT_EQ(picture.colorTable(), kPageColors);
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            wrong += IsBlackAt(picture, x, y) != (x < c.target.width() && y < c.target.height());
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(page1.transfers, 1);
    EXPECT_EQ(page1.editor->FillColor(), QColor(Qt::white));
    // The work bitmap keeps the picture at its own size, unscaled, at 96 dpi (3780 dots per metre)
    // in both directions.
    EXPECT_EQ(work.size(), QSize(c.w, c.h));
    EXPECT_EQ(work.dotsPerMeterX(), 3780);
    EXPECT_EQ(work.dotsPerMeterY(), 3780);
}

// The picture is scaled by the smaller of 320 / w and 240 / h: 100 x 50 by 3.2 to 320 x 160, 50 x
// 100 by 2.4 to 120 x 240. Halving 301 gives 150.5 and goes to 150, halving 303 gives 151.5 and
// goes to 152. For 2000 x 3 the height of 0.48 rounds to 0: the file loads without an error, but
// the page is all white.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleTest,
                         ::testing::Values(ScaleCase{640, 480, {320, 240}}, ScaleCase{100, 50, {320, 160}},
                                           ScaleCase{50, 100, {120, 240}}, ScaleCase{320, 240, {320, 240}},
                                           // edges of x.5 go to the even neighbour
                                           ScaleCase{640, 301, {320, 150}}, ScaleCase{640, 303, {320, 152}},
                                           ScaleCase{301, 480, {150, 240}}, ScaleCase{303, 480, {152, 240}},
                                           ScaleCase{1, 1, {240, 240}}, ScaleCase{2000, 3, {320, 0}}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

TEST_F(PageTest, FullSizeMonoPictureLoadsUnchanged)
{
    QFile resource(QStringLiteral(":/pictures/page1.bmp"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("page1.bmp"), resource.readAll());
    // The same picture taken over by SetPicture alone. Loading it through the editor must give the
    // same pixels, so neither scaling nor dithering may alter it.
    TImage reference;
    reference.SetPicture(QImage(QStringLiteral(":/pictures/page1.bmp")));

    StartBlack(page2);
    page2.editor->LoadPictureFile(path);
    EXPECT_EQ(page2.Picture(), reference.Picture());
    EXPECT_EQ(page2.transfers, 1);
}

TEST_F(PageTest, PictureDialogCancelChangesNothing)
{
    StartWhite(page1);
    // A press without a release puts one black pixel on the page and sends nothing, so a page
    // cleared or replaced after the cancel would show.
    page1.editor->MouseDown(Qt::LeftButton, Qt::LeftButton, {}, 1, 1);
    const QImage before = page1.Picture();
    int asked = 0;
    page1.editor->SetFileChooser([&](QWidget*) {
        ++asked;
        return QString();
    });
    page1.editor->LoadPicture(nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page1.Picture(), before);
    EXPECT_EQ(page1.transfers, 0);
}

// ---- errors: the page, the work bitmap and the display stay as they were ----

struct ErrorCase {
    const char* name;
    const char* message; // part of the message
    // Prepares the file, or leaves it out, and returns the path to load. It runs inside the test,
    // because the temporary folder does not exist yet when the table is built.
    std::function<QString(const QTemporaryDir&)> make;
};

// A row of 64 pixels at 24 bits takes 192 bytes, a multiple of four, so there is no padding and
// the last byte of the file belongs to a pixel. Chopping that one byte therefore makes the picture
// incomplete.
QByteArray ValidBmp() { return BmpBytes(Solid(64, 48, Qt::black)); }

// Writes value in the byte order of BMP headers, lowest byte first: 100000 is 0x000186A0 and
// becomes A0 86 01 00. The four bytes from at on must exist already.
void Patch32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The cases also fix which reason is given. The huge header announces 100000 x 100000 pixels in a
// file of a few kilobytes, so the file is incomplete as well, yet the message has to be the one
// about size. A PNG with the suffix .bmp is refused for its content, although Qt itself could read
// it.
const std::vector<ErrorCase> kErrors = {
    {"PngNamedBmp", "Bitmap image is not valid",
     [](const QTemporaryDir& d) {
         QByteArray png;
         QBuffer buffer(&png);
         buffer.open(QIODevice::WriteOnly);
         Solid(10, 10, Qt::black).save(&buffer, "PNG");
         return WriteFile(d, QStringLiteral("picture.bmp"), png);
     }},
    {"TextFile", "Bitmap image is not valid",
     [](const QTemporaryDir& d) { return WriteFile(d, QStringLiteral("notes.bmp"), "Keine Grafik\n"); }},
    {"EmptyFile", "Bitmap image is not valid", [](const QTemporaryDir& d) { return WriteFile(d, QStringLiteral("empty.bmp"), {}); }},
    {"Truncated", "unvollständig",
     [](const QTemporaryDir& d) {
         QByteArray bytes = ValidBmp();
         bytes.chop(bytes.size() / 2);
         return WriteFile(d, QStringLiteral("cut.bmp"), bytes);
     }},
    {"LastByteMissing", "unvollständig",
     [](const QTemporaryDir& d) {
         QByteArray bytes = ValidBmp();
         bytes.chop(1);
         return WriteFile(d, QStringLiteral("short.bmp"), bytes);
     }},
    {"HugeHeader", "zu groß",
     [](const QTemporaryDir& d) {
         QByteArray bytes = ValidBmp();
         Patch32(bytes, 18, 100000); // width
         Patch32(bytes, 22, 100000); // height
         return WriteFile(d, QStringLiteral("huge.bmp"), bytes);
     }},
    {"MissingFile", "kann nicht geöffnet",
     [](const QTemporaryDir& d) { return d.filePath(QStringLiteral("nowhere.bmp")); }},
    {"Folder", "kann nicht geöffnet",
     [](const QTemporaryDir& d) {
         QDir(d.path()).mkdir(QStringLiteral("folder.bmp"));
         return d.filePath(QStringLiteral("folder.bmp"));
     }},
};

class LoadErrorTest : public PageTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LoadErrorTest, RefusedWithAMessageAndNothingChanges)
{
    QTemporaryDir dir;
    const QString path = GetParam().make(dir);
    page1.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
    work = Solid(3, 3, Qt::red);
    const QImage before = page1.Picture();

    const std::string message = LoadError(*page1.editor, path);
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_EQ(page1.Picture(), before);
    EXPECT_EQ(work, Solid(3, 3, Qt::red));
    EXPECT_EQ(page1.transfers, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera picture larger than the toolkit's own reading limit (128 MiB decoded): 8192 x 4100 at
// 24 bits, black left, white right, written row by row.
TEST_F(PageTest, LargePictureLoads)
{
    constexpr int kW = 8192;
    constexpr int kH = 4100;
    // 8192 * 3 = 24576 is a multiple of four, so the rows need no padding. Decoded to 32 bits the
    // picture takes 8192 * 4100 * 4 = 134348800 bytes, just above the 134217728 of 128 MiB; with
    // 4096 rows it would be exactly at the limit and no longer beyond it.
    constexpr int kStride = kW * 3;
    // A file header of 14 bytes and an info header of 40. The patches below set file size (2),
    // start of the pixels (10), info header size (14), width, height, planes (26) and bits per
    // pixel (28). The compression field stays 0, uncompressed.
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    Patch32(header, 2, quint32(54 + kStride * kH));
    Patch32(header, 10, 54);
    Patch32(header, 14, 40);
    Patch32(header, 18, kW);
    Patch32(header, 22, kH);
    header[26] = 1;
    header[28] = 24;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.bmp"));
    {
        // The inner block closes the file, so the whole of it is on disk before the load.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray row(kStride, char(0xFF));
        std::memset(row.data(), 0, kStride / 2);
        file.write(header);
        for (int y = 0; y < kH; ++y)
            ASSERT_EQ(file.write(row), kStride);
    }
    StartBlack(page1);
    ASSERT_EQ(LoadError(*page1.editor, path), "");
    EXPECT_EQ(page1.transfers, 1);
    EXPECT_EQ(work.size(), QSize(kW, kH));
    // 320 x 160: black on the left half, white on the right and below.
    const QImage& page = page1.Picture();
    // The scale is 320 / 8192, so 4100 rows become about 160.2, rounded to 160, and the 4096 black
    // columns become 160.
    EXPECT_EQ(CountBlack(page.copy(0, 0, 160, 160)), 160 * 160);
    EXPECT_EQ(CountBlack(page.copy(160, 0, 160, 160)), 0);
    EXPECT_EQ(CountBlack(page.copy(0, 160, 320, 80)), 0);
}

// ---- the BMP suite (tests/data/bmpsuite) ----

QString SuiteFile(const QString& name) { return QStringLiteral(DT_BMPSUITE_DIR "/") + name; }

// How alike two pages are over an area: both cut into 16 x 16 blocks, the correlation of the blocks'
// white counts. Dithering spreads one shade differently for slightly different inputs and the suite's
// pictures of few colours are dithered themselves, so single pixels and overall brightness do not
// count; a picture upside down, mirrored, shifted, black or white is far off (0.4 and less).
double Likeness(const QImage& a, const QImage& b, const QRect& area)
{
    constexpr int kBlock = 16;
    std::vector<double> va;
    std::vector<double> vb;
    // QRect::bottom() and right() give the last row and column inside, hence the + 1. Blocks that
    // do not fit completely are left out: a 127 x 32 picture is scaled to 320 x 81, which gives 20
    // x 5 blocks and ignores the last row.
    for (int by = area.top(); by + kBlock <= area.bottom() + 1; by += kBlock)
        for (int bx = area.left(); bx + kBlock <= area.right() + 1; bx += kBlock) {
            int whiteA = 0;
            int whiteB = 0;
            for (int y = by; y < by + kBlock; ++y)
                for (int x = bx; x < bx + kBlock; ++x) {
                    whiteA += !IsBlackAt(a, x, y);
                    whiteB += !IsBlackAt(b, x, y);
                }
            va.push_back(whiteA);
            vb.push_back(whiteB);
        }
    const double n = double(va.size());
    double meanA = 0;
    double meanB = 0;
    for (std::size_t i = 0; i < va.size(); ++i) {
        meanA += va[i] / n;
        meanB += vb[i] / n;
    }
    // Sums for the correlation: ab multiplies the two deviations from the mean, aa and bb square
    // them. Subtracting the means takes out overall brightness and dividing by the root takes out
    // contrast, so 1 means the same pattern.
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < va.size(); ++i) {
        ab += (va[i] - meanA) * (vb[i] - meanB);
        aa += (va[i] - meanA) * (va[i] - meanA);
        bb += (vb[i] - meanB) * (vb[i] - meanB);
    }
    // A page whose blocks are all equal, or an area without a full block, has no pattern to
    // compare and would divide by zero. The 0 stays below kMinLikeness, so such a page fails.
    return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

// The one bound for every file: the weakest good file, a 1-bit picture in blue and green, reaches 0.87.
constexpr double kMinLikeness = 0.85;

enum class Expect { LooksLikeReference, Refused, OneColour };

struct SuiteCase {
    const char* file;
    Expect expect;
};

// Each file is loaded into page 1 as the user would; the reference is the suite's rgb24.bmp brought
// to the file's own size (a few files are 124 to 126 pixels wide, one is 127 x 32), loaded the same way.
class SuiteTest : public PageTest, public ::testing::WithParamInterface<SuiteCase> {
protected:
    // Goes through page 2 so that the page under test stays as loaded. Both pages share work, so
    // this load overwrites it: the test takes the target and the size from work before the
    // reference is loaded. Scaling to that size first gives both pictures the same target on the
    // page.
    QImage ReferencePage(QSize size)
    {
        const QImage source(SuiteFile(QStringLiteral("g/rgb24.bmp")));
        EXPECT_FALSE(source.isNull());
        const QString path =
            WriteFile(dir, QStringLiteral("reference.bmp"),
                      BmpBytes(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        page2.editor->LoadPictureFile(path);
        return page2.Picture();
    }
    QTemporaryDir dir;
};

TEST_P(SuiteTest, LoadsAsThePictureOrIsRefusedCleanly)
{
    const SuiteCase& c = GetParam();
    const QString path = SuiteFile(QLatin1String(c.file));
    ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString() << " is missing from the project";
    page1.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
    // Emptied, so that after a refusal a null work bitmap shows that nothing was stored.
    work = QImage();
    const QImage before = page1.Picture();

    const std::string message = LoadError(*page1.editor, path);
    if (c.expect == Expect::Refused) {
        EXPECT_NE(message, "");
        EXPECT_EQ(page1.Picture(), before);
        EXPECT_TRUE(work.isNull());
        EXPECT_EQ(page1.transfers, 0);
        return;
    }
    ASSERT_EQ(message, "");
    EXPECT_EQ(page1.transfers, 1);
    const QImage& page = page1.Picture();
    ASSERT_EQ(page.size(), QSize(320, 240));
    const QRect target = PictureTarget(work.width(), work.height());
    if (c.expect == Expect::OneColour) {
        // A colour table of one entry, (64, 64, 255): grey 83 of 255, about two thirds black, evenly.
        for (int y = 0; y + 16 <= target.height(); y += 16)
            for (int x = 0; x + 16 <= target.width(); x += 16) {
                // A block has 256 pixels, and the tolerance lets 146 to 197 of them be black.
                // Checking block by block also fails a page that has the right share of black but
                // spreads it unevenly.
                const double black = CountBlack(page.copy(x, y, 16, 16)) / 256.0;
                EXPECT_NEAR(black, 0.67, 0.1) << "block at " << x << ", " << y;
            }
        return;
    }
    const QImage reference = ReferencePage(work.size());
    EXPECT_GE(Likeness(page, reference, target), kMinLikeness);
    // Below the picture the page stays white.
    EXPECT_EQ(CountBlack(page.copy(0, target.bottom() + 1, 320, 240 - target.bottom() - 1)), 0);
}

std::string CaseName(const ::testing::TestParamInfo<SuiteCase>& info)
{
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

constexpr Expect kLooks = Expect::LooksLikeReference;
constexpr Expect kRefused = Expect::Refused;

// Good files: every one looks like the reference.
INSTANTIATE_TEST_SUITE_P(
    Good, SuiteTest,
    ::testing::Values(SuiteCase{"g/pal1.bmp", kLooks}, SuiteCase{"g/pal1bg.bmp", kLooks}, SuiteCase{"g/pal1wb.bmp", kLooks},
                      SuiteCase{"g/pal4.bmp", kLooks}, SuiteCase{"g/pal4gs.bmp", kLooks}, SuiteCase{"g/pal4rle.bmp", kLooks},
                      SuiteCase{"g/pal8-0.bmp", kLooks}, SuiteCase{"g/pal8.bmp", kLooks}, SuiteCase{"g/pal8gs.bmp", kLooks},
                      SuiteCase{"g/pal8nonsquare.bmp", kLooks}, SuiteCase{"g/pal8os2.bmp", kLooks},
                      SuiteCase{"g/pal8rle.bmp", kLooks}, SuiteCase{"g/pal8topdown.bmp", kLooks},
                      SuiteCase{"g/pal8v4.bmp", kLooks}, SuiteCase{"g/pal8v5.bmp", kLooks}, SuiteCase{"g/pal8w124.bmp", kLooks},
                      SuiteCase{"g/pal8w125.bmp", kLooks}, SuiteCase{"g/pal8w126.bmp", kLooks},
                      SuiteCase{"g/rgb16-565.bmp", kLooks}, SuiteCase{"g/rgb16-565pal.bmp", kLooks},
                      SuiteCase{"g/rgb16.bmp", kLooks}, SuiteCase{"g/rgb16bfdef.bmp", kLooks}, SuiteCase{"g/rgb24.bmp", kLooks},
                      SuiteCase{"g/rgb24pal.bmp", kLooks}, SuiteCase{"g/rgb32.bmp", kLooks}, SuiteCase{"g/rgb32bf.bmp", kLooks},
                      SuiteCase{"g/rgb32bfdef.bmp", kLooks}),
    CaseName);

// Questionable files: the picture, or a clean refusal.
INSTANTIATE_TEST_SUITE_P(
    Questionable, SuiteTest,
    ::testing::Values(
        SuiteCase{"q/pal1huffmsb.bmp", kRefused}, SuiteCase{"q/pal1p1.bmp", Expect::OneColour},
        SuiteCase{"q/pal2.bmp", kRefused}, SuiteCase{"q/pal2color.bmp", kRefused},
        SuiteCase{"q/pal4rlecut.bmp", kRefused}, SuiteCase{"q/pal4rletrns.bmp", kLooks},
        SuiteCase{"q/pal8offs.bmp", kLooks}, SuiteCase{"q/pal8os2-hs.bmp", kLooks}, SuiteCase{"q/pal8os2-sz.bmp", kLooks},
        SuiteCase{"q/pal8os2sp.bmp", kRefused}, SuiteCase{"q/pal8os2v2-16.bmp", kRefused},
        SuiteCase{"q/pal8os2v2-40sz.bmp", kLooks}, SuiteCase{"q/pal8os2v2-sz.bmp", kLooks},
        SuiteCase{"q/pal8os2v2.bmp", kLooks}, SuiteCase{"q/pal8oversizepal.bmp", kRefused},
        SuiteCase{"q/pal8rlecut.bmp", kRefused}, SuiteCase{"q/pal8rletrns.bmp", kLooks},
        SuiteCase{"q/rgb16-231.bmp", kLooks}, SuiteCase{"q/rgb16-3103.bmp", kLooks},
        SuiteCase{"q/rgb16faketrns.bmp", kLooks}, SuiteCase{"q/rgb24jpeg.bmp", kRefused},
        SuiteCase{"q/rgb24largepal.bmp", kLooks}, SuiteCase{"q/rgb24lprof.bmp", kLooks},
        SuiteCase{"q/rgb24png.bmp", kRefused}, SuiteCase{"q/rgb24prof.bmp", kLooks}, SuiteCase{"q/rgb24prof2.bmp", kLooks},
        SuiteCase{"q/rgb24rle24.bmp", kRefused}, SuiteCase{"q/rgb32-111110.bmp", kLooks},
        SuiteCase{"q/rgb32-7187.bmp", kLooks}, SuiteCase{"q/rgb32-xbgr.bmp", kLooks},
        SuiteCase{"q/rgb32fakealpha.bmp", kLooks}, SuiteCase{"q/rgb32h52.bmp", kLooks},
        SuiteCase{"q/rgba16-1924.bmp", kLooks}, SuiteCase{"q/rgba16-4444.bmp", kLooks},
        SuiteCase{"q/rgba16-5551.bmp", kLooks}, SuiteCase{"q/rgba32-1.bmp", kLooks},
        SuiteCase{"q/rgba32-1010102.bmp", kLooks}, SuiteCase{"q/rgba32-2.bmp", kLooks},
        SuiteCase{"q/rgba32-61754.bmp", kLooks}, SuiteCase{"q/rgba32-81284.bmp", kLooks},
        SuiteCase{"q/rgba32abf.bmp", kRefused}, SuiteCase{"q/rgba32h56.bmp", kLooks}, SuiteCase{"q/rgba64.bmp", kRefused}),
    CaseName);

// Bad files: refused, except a nonsensical resolution, which plays no part (every picture is read at
// 96 dpi) and the picture is fine.
INSTANTIATE_TEST_SUITE_P(
    Bad, SuiteTest,
    ::testing::Values(SuiteCase{"b/badbitcount.bmp", kRefused}, SuiteCase{"b/badbitssize.bmp", kRefused},
                      SuiteCase{"b/baddens1.bmp", kLooks}, SuiteCase{"b/baddens2.bmp", kLooks},
                      SuiteCase{"b/badfilesize.bmp", kRefused}, SuiteCase{"b/badheadersize.bmp", kRefused},
                      SuiteCase{"b/badpalettesize.bmp", kRefused}, SuiteCase{"b/badplanes.bmp", kRefused},
                      SuiteCase{"b/badrle.bmp", kRefused}, SuiteCase{"b/badrle4.bmp", kRefused},
                      SuiteCase{"b/badrle4bis.bmp", kRefused}, SuiteCase{"b/badrle4ter.bmp", kRefused},
                      SuiteCase{"b/badrlebis.bmp", kRefused}, SuiteCase{"b/badrleter.bmp", kRefused},
                      SuiteCase{"b/badwidth.bmp", kRefused}, SuiteCase{"b/pal8badindex.bmp", kRefused},
                      SuiteCase{"b/reallybig.bmp", kRefused}, SuiteCase{"b/rgb16-880.bmp", kRefused},
                      SuiteCase{"b/rletopdown.bmp", kRefused}, SuiteCase{"b/shortfile.bmp", kRefused}),
    CaseName);

// Every file of the project's copy is in one of the tables above, so none is left untested.
TEST(SuiteFilesTest, EveryFileIsInATable)
{
    int files = 0;
    for (const char* folder : {"g", "q", "b"})
        files += int(QDir(SuiteFile(QLatin1String(folder))).entryList({QStringLiteral("*.bmp")}, QDir::Files).size());
    // The lengths of the Good, Questionable and Bad tables, added by hand. A new file in a folder
    // makes this fail until it has a row and its number here is raised; a row whose file is gone
    // fails in SuiteTest.
    EXPECT_EQ(files, 27 + 43 + 20);
}

TEST_F(PageTest, SuiteReallyBigIsTooBig)
{
    // This file is also in the Bad table, which accepts any refusal. Here the reason counts, and
    // the message has to name the limit.
    const std::string message = LoadError(*page1.editor, SuiteFile(QStringLiteral("b/reallybig.bmp")));
    EXPECT_NE(message.find("zu groß"), std::string::npos) << message;
    EXPECT_NE(message.find("256 MiB"), std::string::npos) << message;
}

// ---- the check by itself, on hand-made RLE streams ----

QByteArray Rle8File(int w, int h, const std::vector<unsigned char>& stream)
{
    // 14 bytes of file header, 40 of info header and a colour table of 256 entries of 4 bytes put
    // the start of the stream at offset 1078. The full table has an entry for every index a byte
    // can hold.
    QByteArray b(14 + 40 + 256 * 4, '\0');
    b[0] = 'B';
    b[1] = 'M';
    Patch32(b, 10, 14 + 40 + 256 * 4);
    Patch32(b, 14, 40);
    Patch32(b, 18, quint32(w));
    Patch32(b, 22, quint32(h));
    b[26] = 1;  // planes
    b[28] = 8;  // bits
    b[30] = 1;  // RLE8
    for (unsigned char c : stream)
        b.append(char(c));
    Patch32(b, 2, quint32(b.size()));
    return b;
}

struct RleCase {
    const char* name;
    std::vector<unsigned char> stream;
    const char* message; // nullptr: accepted
};

TEST(BmpCheckTest, RleStreamsMustStayInsideThePictureAndEnd)
{
    // A pair n, v is a run of n pixels; 0, 0 closes the line; 0, 1 ends the picture; 0, 2, dx, dy
    // jumps; 0, n from 3 on announces n literal bytes, filled up to an even number. The first
    // stream on 4 x 2 pixels: a run of four, line closed, literal 1 2 3 with a filler, one more
    // pixel, end. Closing both lines may replace the end mark, but an end mark on the first line
    // counts as cut off. The accepted jump lands in column 2 of the second line, where a run of 2
    // just reaches the edge.
    const std::vector<RleCase> cases = {
        {"two lines and end", {4, 1, 0, 0, 0, 3, 1, 2, 3, 0, 1, 0, 0, 1}, nullptr},
        {"lines closed, no end mark", {4, 1, 0, 0, 4, 2, 0, 0}, nullptr},
        {"jump inside", {0, 2, 2, 1, 2, 5, 0, 1}, nullptr},
        {"run past the right edge", {5, 1, 0, 1}, bmp::kMsgNotValid},
        {"literal past the right edge", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, bmp::kMsgNotValid},
        {"jump below the picture", {0, 2, 0, 3, 0, 1}, bmp::kMsgNotValid},
        {"pixels after the last line", {0, 0, 0, 0, 1, 1, 0, 1}, bmp::kMsgNotValid},
        {"stream cut in a literal", {0, 4, 1, 2}, bmp::kMsgTruncated},
        {"stream cut before the end", {4, 1, 0, 0}, bmp::kMsgTruncated},
        {"end mark before the last line", {4, 1, 0, 1}, bmp::kMsgTruncated},
        {"odd byte left over", {4, 1, 0}, bmp::kMsgTruncated},
    };
    for (const RleCase& c : cases) {
        const QByteArray file = Rle8File(4, 2, c.stream);
        const bmp::CheckResult r =
            bmp::Check(reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size()));
        EXPECT_EQ(r.Ok, c.message == nullptr) << c.name;
        EXPECT_EQ(r.Message, c.message ? c.message : "") << c.name;
    }
}

TEST(BmpCheckTest, ReportsSizeAndRowOrder)
{
    QByteArray file = ValidBmp();
    // A negative height marks rows stored from the top, and the cast keeps its two's complement
    // bits. Length and number of rows stay the same, so the file still has the right size, and the
    // check reports 48 without the sign.
    Patch32(file, 22, quint32(-48)); // top-down
    const bmp::CheckResult r =
        bmp::Check(reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size()));
    ASSERT_TRUE(r.Ok) << r.Message;
    EXPECT_EQ(r.Picture.Width, 64);
    EXPECT_EQ(r.Picture.Height, 48);
    EXPECT_TRUE(r.Picture.TopDown);
    EXPECT_EQ(r.Picture.BitCount, 24);
}

} // namespace
