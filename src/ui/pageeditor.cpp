// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageeditor.h"

#include "bmpcheck.h"
#include "fontdialog.h"
#include "pageimage.h"
#include "picturedialog.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>


namespace {

// Turns mouse strokes, typed text, fills and bitmap files into the black and white dots of a page
// picture held by a TImage, where index 0 is black and 1 is white. A press or move changes the
// picture and requests a repaint, and the release hands the page to the transfer callback; fills
// and picture loading call it themselves. ReadBitmapFile checks the bytes before decoding them,
// and LoadPictureFile scales and dithers the result into the page. The pen's last point is reached
// through pointers, so a stroke continues from wherever the preceding press or move left it.
constexpr int kClockX = 7;
constexpr int kClockY = 100;
constexpr int kDotsPerMetre = 3780;
// The largest valid file within the decoded bound: 32 bits a pixel, plus headers and a colour table.
constexpr qint64 kMaxFileBytes = bmp::kMaxDecodedBytes + 64 * 1024;

const char* const kPictureDialogTitle = "Grafikdatei laden";
const char* const kFontDialogTitle = "Schriftart";

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

bool AskFont(QWidget* parent, QFont& font, QColor& color)
{
    return ChooseFontWithColor(parent, font, color, QString::fromUtf8(kFontDialogTitle));
}

// Half to the even neighbour, as the page's target rectangle needs.
int RoundEven(double v)
{
    // nearbyint follows the current rounding mode, half to even unless something changes it: 2.5
    // becomes 2 and 3.5 becomes 4.
    return static_cast<int>(std::nearbyint(v));
}

// One colour channel of a bit-field pixel, scaled from its own width to 0..255.
struct Channel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    std::uint32_t Max = 0;

    // A zero mask keeps shift 0, because countr_zero would return 32 and a 32-bit value must not
    // be shifted that far. Shift is declared before Max and so is ready when Max is computed: mask
    // 0x3FF00000 gives shift 20 and Max 1023.
    explicit Channel(std::uint32_t mask)
        : Mask(mask), Shift(mask ? std::countr_zero(mask) : 0), Max(mask >> Shift) {}
    int operator()(std::uint32_t pixel) const
    {
        // Max / 2 rounds to the nearest value, and the 64-bit product keeps wide channels from
        // overflowing. With Max 31, a channel value of 16 gives (4080 + 15) / 31 = 132. Max is the
        // divisor, so the mask must not be empty.
        return int((std::uint64_t((pixel & Mask) >> Shift) * 255 + Max / 2) / Max);
    }
};

// Bit-field pictures are decoded here: the toolkit's reader turns channels wider than 8 bits into 0,
// so a 10-10-10 or 11-11-10 picture would come out black.
QImage DecodeBitFields(const unsigned char* data, const bmp::Info& info)
{
    const Channel red(info.RedMask), green(info.GreenMask), blue(info.BlueMask), alpha(info.AlphaMask);
    const bool hasAlpha = info.AlphaMask != 0;
    QImage image(info.Width, info.Height, hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const int bytesPerPixel = info.BitCount / 8;
    // BMP rows are padded to a multiple of four bytes: three 16-bit pixels are 48 bits, and (48 +
    // 31) / 32 * 4 gives 8 bytes.
    const std::size_t stride = (std::size_t(info.Width) * info.BitCount + 31) / 32 * 4;
    for (int y = 0; y < info.Height; ++y) {
        // Rows are stored bottom up unless TopDown is set, so with height 10 the image's row 0
        // comes from file row 9.
        const unsigned char* p = data + info.PixelOffset + stride * std::size_t(info.TopDown ? y : info.Height - 1 - y);
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < info.Width; ++x, p += bytesPerPixel) {
            // The little-endian pixel is put together byte by byte, which works for any alignment
            // and host byte order.
            std::uint32_t pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
            if (bytesPerPixel == 4)
                pixel |= std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
            // Without an alpha mask the alpha channel must not be evaluated, since its Max of 0
            // would be the divisor; the pixel becomes opaque instead.
            line[x] = qRgba(red(pixel), green(pixel), blue(pixel), hasAlpha ? alpha(pixel) : 255);
        }
    }
    return image;
}

} // namespace

// Pure red gives 6 * 255 = 1530 and counts as white, while pure green with 765 and pure blue with
// 255 count as black.
bool IsWhite(const QColor& color)
{
    const QColor c = color.toRgb();
    return 6 * c.red() + 3 * c.green() + c.blue() >= 1280; // 0.6 R + 0.3 G + 0.1 B >= 128, exactly
}

QCursor LoadPencilCursor()
{
    const QPixmap pixmap(QStringLiteral(":/cursors/pencil.png"));
    if (pixmap.isNull())
        return QCursor(Qt::CrossCursor);
    return QCursor(pixmap, 4, 26);
}

QRect PictureTarget(int width, int height)
{
    // Single precision, as the scales have always been held.
    const float sy = static_cast<float>(GraphicPageEditor::kPageHeight) / static_cast<float>(height);
    const float sx = static_cast<float>(GraphicPageEditor::kPageWidth) / static_cast<float>(width);
    // The smaller scale wins, so the whole picture fits. 640 x 240 has scales 1 down and 0.5
    // across and becomes 320 x 120; 100 x 200 has 1.2 and 3.2 and becomes 120 x 240.
    if (sy > sx)
        return QRect(0, 0, GraphicPageEditor::kPageWidth, RoundEven(double(height) * double(sx)));
    return QRect(0, 0, RoundEven(double(width) * double(sy)), GraphicPageEditor::kPageHeight);
}

// The file is read into memory once, so the check and the decoder see the same bytes even if the
// file changes meanwhile. Failures leave through Fail, so a returned image is never null.
QImage ReadBitmapFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden.").arg(path));
    // The size is tested before readAll, so an oversized file is not taken into memory.
    if (file.size() > kMaxFileBytes)
        Fail(QStringLiteral("Die Datei „%1“ ist zu groß für ein Bitmap-Bild.").arg(name));
    const QByteArray bytes = file.readAll();
    // readAll cannot report an error itself and returns whatever it got, so the file's error state
    // has to be asked.
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden.").arg(path));
    file.close();

    const bmp::CheckResult check =
        bmp::Check(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    if (!check.Ok)
        Fail(QString::fromStdString(check.Message));

    QImage image;
    if (check.Picture.Compression == bmp::kBitFields) {
        image = DecodeBitFields(reinterpret_cast<const unsigned char*>(bytes.constData()), check.Picture);
    } else {
        // Read from the bytes already checked, as BMP only, whatever the name says, up to the bound the
        // check has let through.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "bmp");
        // The limit is given in megabytes, hence the shift by 20; the extra one makes up for the
        // fraction the shift drops.
        reader.setAllocationLimit(int(bmp::kMaxDecodedBytes >> 20) + 1);
        image = reader.read();
    }
    if (image.isNull())
        Fail(QString::fromUtf8(bmp::kMsgNotValid));
    // Alpha is kept so that transparent parts blend with the white canvas when LoadPictureFile
    // draws the picture. The conversion allocates a new image and can fail, which is why null is
    // tested again.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    if (image.isNull())
        Fail(QString::fromUtf8(bmp::kMsgNotValid));
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    return image;
}

// FFileChooser stays empty here, so LoadPicture opens the built-in dialog until SetFileChooser
// supplies another.
GraphicPageEditor::GraphicPageEditor(TImage* image, QLineEdit* textField, int* lastX, int* lastY,
                                     QImage* workBitmap, Transfer transfer)
    : FImage(image), FTextField(textField), FLastX(lastX), FLastY(lastY), FWorkBitmap(workBitmap),
      FTransfer(std::move(transfer)), FFontChooser(AskFont), FPencil(LoadPencilCursor())
{
    FImage->setCursor(FPencil);
}

void GraphicPageEditor::SetPencilCursor(const QCursor& cursor)
{
    FPencil = cursor;
    // While text placement is armed the I-beam stays; MouseUp then brings in the new pencil.
    if (!FPlaceText)
        FImage->setCursor(FPencil);
}

QColor GraphicPageEditor::TextColor() const
{
    if (FTextColor.isValid())
        return FTextColor;
    return FTextField->palette().color(QPalette::Text);
}

void GraphicPageEditor::SetTextColor(const QColor& color)
{
    FTextColor = color;
    QPalette palette = FTextField->palette();
    palette.setColor(QPalette::Text, color);
    FTextField->setPalette(palette);
}

void GraphicPageEditor::PenPixel(int x, int y, bool black)
{
    QImage& picture = FImage->Picture();
    // Coordinates can lie outside the picture, since a drag that leaves the widget still reports
    // its moves.
    if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height())
        picture.setPixel(x, y, black ? 0 : 1);
}

void GraphicPageEditor::PenLine(int x0, int y0, int x1, int y1, bool black)
{
    // Bresenham, both ends included; points outside the picture are dropped one by one, so the parts
    // of a segment that lie inside come out exactly as without the edge.
    const qint64 dx = std::llabs(qint64(x1) - x0);
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1), err starts
    // at 3 - 1 = 2 and the points are (0,0), (1,0), (2,1), (3,1). The 64-bit values keep the
    // differences and the doubled error from overflowing.
    const qint64 dy = -std::llabs(qint64(y1) - y0);
    const int stepX = x0 < x1 ? 1 : -1;
    const int stepY = y0 < y1 ? 1 : -1;
    qint64 err = dx + dy;
    qint64 x = x0;
    qint64 y = y0;
    const QImage& picture = FImage->Picture();
    for (;;) {
        if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height())
            PenPixel(int(x), int(y), black);
        if (x == x1 && y == y1)
            break;
        // Taken once before either step, because both tests must see the same error; when both
        // hold, the step is diagonal.
        const qint64 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
}

// With text armed, any button places the text and the pen's last point stays as it was. FPlaceText
// remains set until MouseUp, so moves during this press draw nothing.
void GraphicPageEditor::MouseDown(Qt::MouseButton button, Qt::MouseButtons, Qt::KeyboardModifiers, int x, int y)
{
    if (FPlaceText) {
        DrawText(x, y, FTextField->text());
        return;
    }
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    PenPixel(x, y, button == Qt::LeftButton);
    *FLastX = x;
    *FLastY = y;
    FImage->Changed();
}

// The left button wins when both are held. Moves without a button return before the last point is
// touched.
void GraphicPageEditor::MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y)
{
    if (FPlaceText)
        return;
    bool black;
    if (buttons & Qt::LeftButton)
        black = true;
    else if (buttons & Qt::RightButton)
        black = false;
    else
        return;
    // Mouse events arrive with gaps between their positions; the line from the last point closes
    // them.
    PenLine(*FLastX, *FLastY, x, y, black);
    PenPixel(x, y, black);
    *FLastX = x;
    *FLastY = y;
    FImage->Changed();
}

void GraphicPageEditor::MouseUp(Qt::MouseButton, Qt::MouseButtons, Qt::KeyboardModifiers, int, int)
{
    // One arming serves one press: the release disarms it, whichever button was used.
    FPlaceText = false;
    FTransfer();
    FImage->setCursor(FPencil);
}

void GraphicPageEditor::ArmText()
{
    FPlaceText = true;
    FImage->setCursor(Qt::IBeamCursor);
}

void GraphicPageEditor::ChooseFont(QWidget* parent)
{
    // The chooser works on copies, so cancelling leaves the field's font and colour alone.
    QFont font = FTextField->font();
    QColor color = TextColor();
    if (!FFontChooser(parent, font, color))
        return;
    FTextField->setFont(font);
    // An unchanged colour is not stored, so until one is chosen TextColor keeps following the
    // field's palette.
    if (color.isValid() && color != TextColor())
        SetTextColor(color);
}

// Does not transfer, so LoadPictureFile can start from a white page and transfer once, after
// drawing.
void GraphicPageEditor::Fill(bool black)
{
    QImage& picture = FImage->Picture();
    // The picture may have another size, because TImage::SetPicture takes over the size of its
    // source.
    if (picture.width() != kPageWidth || picture.height() != kPageHeight)
        picture = TImage::NewPicture(kPageWidth, kPageHeight);
    picture.fill(black ? 0 : 1);
    FFillBlack = black;
    FImage->Changed();
}

void GraphicPageEditor::FillWhite()
{
    Fill(false);
    FTransfer();
}

void GraphicPageEditor::FillBlack()
{
    Fill(true);
    FTransfer();
}

void GraphicPageEditor::LoadPicture(QWidget* parent)
{
    const QString path = FFileChooser ? FFileChooser(parent)
                                      : GetPictureFileName(parent, QString::fromUtf8(kPictureDialogTitle));
    if (path.isEmpty())
        return;
    LoadPictureFile(path);
}

void GraphicPageEditor::LoadPictureFile(const QString& path)
{
    const QImage loaded = ReadBitmapFile(path); // throws before anything has changed
    *FWorkBitmap = loaded;

    // Stretch without smoothing onto white, then error-diffuse to black and white: a photograph keeps
    // its shades as dot density, pure black and white stay exactly as they are.
    const QRect target = PictureTarget(loaded.width(), loaded.height());
    QImage canvas(kPageWidth, kPageHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // A very flat picture can round to an empty target: 1000 x 1 scales to height 0.32, which
    // becomes 0. Nothing is drawn then and the page stays white.
    if (!target.isEmpty()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, *FWorkBitmap);
    }
    const QImage mono = canvas.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither);
    // The colour order is read from the converted image instead of being assumed. If index 0 is
    // white, a dot with index 1 is the one drawn black below.
    const bool zeroIsWhite = mono.colorCount() > 0 && IsWhite(QColor::fromRgb(mono.color(0)));

    // Also sets the background behind later text to white, and ensures the size that the loop's
    // coordinates rely on.
    Fill(false);
    QImage& picture = FImage->Picture();
    for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if ((mono.pixelIndex(x, y) == 0) != zeroIsWhite)
                picture.setPixel(x, y, 0);
    FImage->Changed();
    FTransfer();
}

void GraphicPageEditor::DrawText(int x, int y, const QString& text)
{
    QImage& picture = FImage->Picture();
    QFont font = FTextField->font();
    // Smoothing is switched off in the font as well as in the painter, since a 1-bit picture
    // cannot hold grey edges.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
    {
        // The inner scope ends the painter before the repaint is requested.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setFont(font);
        painter.setPen(QPen(IsWhite(TextColor()) ? Qt::white : Qt::black, 1));
        // The background is painted with the characters, so a redrawn clock covers the digits
        // beneath it.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(FillColor());
        // drawText expects the baseline, so the ascent is added: y = 100 with an ascent of 12 puts
        // it at 112.
        painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
    }
    FImage->Changed();
}

void GraphicPageEditor::DrawClock(const QString& timeText)
{
    DrawText(kClockX, kClockY, timeText);
}
