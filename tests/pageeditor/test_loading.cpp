// Loading picture files: scaling into the page, the BMP check, the test suite of BMP files and the
// errors that must leave the page as it was.
#include "pagefixture.h"

#include "bmpcheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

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
    EXPECT_EQ(work.size(), QSize(c.w, c.h));
    EXPECT_EQ(work.dotsPerMeterX(), 3780);
    EXPECT_EQ(work.dotsPerMeterY(), 3780);
}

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
    std::function<QString(const QTemporaryDir&)> make;
};

QByteArray ValidBmp() { return BmpBytes(Solid(64, 48, Qt::black)); }

void Patch32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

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

// ---- the BMP suite ----

QStringList SuiteFiles(const char* folder)
{
    const QDir dir(QStringLiteral(DT_TESTDATA_DIR "/bmpsuite/") + QLatin1String(folder));
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

TEST_F(PageTest, SuiteGoodFilesAllLoad)
{
    const QStringList files = SuiteFiles("g");
    if (files.isEmpty())
        GTEST_SKIP() << "no bmpsuite under " DT_TESTDATA_DIR;
    for (const QString& path : files) {
        page1.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
        page1.transfers = 0;
        EXPECT_EQ(LoadError(*page1.editor, path), "") << path.toStdString();
        EXPECT_EQ(page1.Picture().size(), QSize(320, 240)) << path.toStdString();
        EXPECT_EQ(page1.transfers, 1) << path.toStdString();
        // A 127 x 64 picture: the width limits, 320 x 161.
        EXPECT_EQ(PictureTarget(work.width(), work.height()).width(), 320) << path.toStdString();
    }
}

// Questionable and bad files: loaded or refused, never a crash or a hang, and a refusal leaves the
// page as it was.
void LoadOrRefuse(PageTest& test, Page& page, QImage& work, const QStringList& files, int* refused)
{
    (void)test;
    for (const QString& path : files) {
        page.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
        page.transfers = 0;
        work = QImage();
        const QImage before = page.Picture();
        const std::string message = LoadError(*page.editor, path);
        if (message.empty()) {
            EXPECT_EQ(page.Picture().size(), QSize(320, 240)) << path.toStdString();
            EXPECT_EQ(page.transfers, 1) << path.toStdString();
        } else {
            ++*refused;
            EXPECT_EQ(page.Picture(), before) << path.toStdString();
            EXPECT_TRUE(work.isNull()) << path.toStdString();
            EXPECT_EQ(page.transfers, 0) << path.toStdString();
        }
    }
}

TEST_F(PageTest, SuiteQuestionableFilesLoadOrAreRefusedCleanly)
{
    const QStringList files = SuiteFiles("q");
    if (files.isEmpty())
        GTEST_SKIP() << "no bmpsuite under " DT_TESTDATA_DIR;
    int refused = 0;
    LoadOrRefuse(*this, page1, work, files, &refused);
    EXPECT_GT(refused, 0);
}

TEST_F(PageTest, SuiteBadFilesAreRefusedCleanly)
{
    const QStringList files = SuiteFiles("b");
    if (files.isEmpty())
        GTEST_SKIP() << "no bmpsuite under " DT_TESTDATA_DIR;
    // Only an absurd resolution is let through: it plays no part, every picture is reset to 96 dpi.
    QStringList refusedFiles;
    QStringList loadedFiles;
    for (const QString& path : files)
        (path.contains(QLatin1String("baddens")) ? loadedFiles : refusedFiles) << path;
    int refused = 0;
    LoadOrRefuse(*this, page1, work, refusedFiles, &refused);
    EXPECT_EQ(refused, refusedFiles.size());
    refused = 0;
    LoadOrRefuse(*this, page1, work, loadedFiles, &refused);
    EXPECT_EQ(refused, 0);
    EXPECT_NE(LoadError(*page1.editor, QStringLiteral(DT_TESTDATA_DIR "/bmpsuite/b/reallybig.bmp")).find("zu groß"),
              std::string::npos);
}

// ---- the check by itself, on hand-made RLE streams ----

QByteArray Rle8File(int w, int h, const std::vector<unsigned char>& stream)
{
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
