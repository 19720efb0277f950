// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the program's pictures and writes them under resources/: the two start pictures of the
// graphics pages (1-bit BMP), the pencil cursor and the button glyphs (PNG).
// Usage: dt_makeresources <resources folder>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// ---- 1-bit BMP writer: uncompressed, bottom-up, colour table 0 black, 1 white ----

void Put16(QByteArray& b, unsigned v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// The high half follows the low half, so 0x00FFFFFF goes out as FF FF FF 00, the blue, green, red,
// reserved order of a colour table entry.
void Put32(QByteArray& b, unsigned v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// white(x, y) decides every pixel.
bool WriteMonoBmp(const QString& path, int w, int h, const std::function<bool(int, int)>& white)
{
    // BMP rows are padded to whole 4-byte units. A width of 320 gives 351 / 32 = 10 units or 40
    // bytes; a width of 240 gives 8 units or 32 bytes, of which 30 hold pixels.
    const int stride = (w + 31) / 32 * 4;
    // File header, info header and two colour entries of 4 bytes make 62 bytes before the first
    // pixel. A 320 x 240 picture is therefore 62 + 40 * 240 = 9662 bytes long.
    const unsigned offset = 14 + 40 + 8;
    QByteArray b;
    b.append("BM");
    Put32(b, offset + stride * h);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, w);
    // A positive height tells readers that the bottom row is stored first, so the row loop below
    // has to count down from h - 1.
    Put32(b, h);
    Put16(b, 1);
    Put16(b, 1);
    Put32(b, 0);
    Put32(b, stride * h);
    // 3780 dots per metre is about 96 dpi, the same value that NewCanvas gives its images.
    Put32(b, 3780);
    Put32(b, 3780);
    Put32(b, 2);
    Put32(b, 2);
    Put32(b, 0x00000000); // entry 0: black
    Put32(b, 0x00FFFFFF); // entry 1: white
    for (int y = h - 1; y >= 0; --y) {
        // Every bit starts as 0, which is black, so only white pixels need work and the padding
        // bytes stay zero.
        QByteArray row(stride, 0);
        // The leftmost pixel sits in the highest bit of its byte: x = 10 lands in byte 1 with mask
        // 0x80 >> 2 = 0x20.
        for (int x = 0; x < w; ++x)
            if (white(x, y))
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        b.append(row);
    }
    // QFile does not create missing folders, so the target folder must exist by now; main makes it
    // first. A failed open or a short write comes back as false.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// For a grey the weighted sum is ten times its level, so 128 gives 1280 and counts as white while
// 127 gives 1270 and counts as black. Dither splits at the same level.
bool Light(QRgb c) { return 6 * qRed(c) + 3 * qGreen(c) + qBlue(c) >= 1280; }

bool WriteMono(const QString& path, const QImage& img)
{
    return WriteMonoBmp(path, img.width(), img.height(), [&](int x, int y) { return Light(img.pixel(x, y)); });
}

// Sizes are in pixels, not points, so the text does not grow with the screen resolution. Without
// antialiasing a letter has no grey rim, which the 1-bit conversion would otherwise cut to black
// or white unevenly. If the family is not installed Qt picks another one, and text widths may
// change.
QFont Crisp(const QString& family, int pixels, int weight = QFont::Normal, bool italic = false)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// A new QImage holds undefined pixels, so the white fill is needed before anything is painted or
// read.
QImage NewCanvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    return img;
}

// Floyd-Steinberg from grey to black and white.
QImage Dither(const QImage& grey)
{
    const int w = grey.width();
    const int h = grey.height();
    // The working copy is in floats because the passed-on errors are fractions and can push a
    // value below 0 or above 255.
    std::vector<float> v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = float(qGray(grey.pixel(x, y)));
    QImage out = NewCanvas(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // This value already contains the errors of earlier neighbours. With old = 100 the
            // pixel turns black and e = 100: the right neighbour gets 43.75, and the row below
            // gets 18.75, 31.25 and 6.25 from left to right, together 100 again.
            const float old = v[size_t(y) * w + x];
            const float now = old >= 128 ? 255 : 0;
            const float e = old - now;
            out.setPixel(x, y, now > 0 ? 0xFFFFFFFF : 0xFF000000);
            auto add = [&](int dx, int dy, float f) {
                const int xx = x + dx, yy = y + dy;
                // dy is 0 or 1, so yy cannot be negative and needs no lower check. Shares that
                // would fall outside the picture are dropped.
                if (xx >= 0 && xx < w && yy < h)
                    v[size_t(yy) * w + xx] += e * f;
            };
            // The targets are only pixels that the scan, left to right and top to bottom, has yet
            // to visit. Another scan order would need other targets, or errors would reach pixels
            // that are already decided.
            add(1, 0, 7 / 16.f);
            add(-1, 1, 3 / 16.f);
            add(0, 1, 5 / 16.f);
            add(1, 1, 1 / 16.f);
        }
    // The result holds pure black and pure white only, so the threshold in WriteMono leaves the
    // dot pattern as it is.
    return out;
}

// ---- The logo: a small pixel panel with a rising wave, our own mark ----

void PaintLogo(QPainter& p, int x0, int y0)
{
    // 40 x 40: rounded black tile, white inner screen of dot rows, black sine wave of dots.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRect(x0, y0, 40, 40), 6, 6);
    p.setBrush(Qt::white);
    p.drawRect(QRect(x0 + 5, y0 + 5, 30, 24));
    for (int i = 0; i < 15; ++i) {
        const int x = x0 + 6 + i * 2;
        // y grows downwards, so the sine is subtracted to make positive values rise: i = 3 gives
        // sin(1.35) * 8, rounded to 8, and y0 + 9. The last step, i = 14, is at 6.3 radians, about
        // one full period.
        const int y = y0 + 17 - int(std::lround(8.0 * std::sin(i * 0.45)));
        p.fillRect(QRect(x, y, 2, 2), Qt::black);
    }
    // a dotted scan line under the wave
    for (int x = x0 + 6; x < x0 + 34; x += 2)
        p.fillRect(QRect(x, y0 + 26, 1, 1), Qt::black);
    // three "buttons" under the screen
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRect(x0 + 8 + i * 9, y0 + 32, 6, 3));
}

// ---- A small photograph of a display module, painted in grey and dithered ----

QImage ModulePhoto(int w, int h)
{
    QImage g(w, h, QImage::Format_RGB32);
    g.fill(QColor(235, 235, 235));
    QPainter p(&g);
    p.setRenderHint(QPainter::Antialiasing, true);
    // soft background gradient, as on a photo table
    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, QColor(255, 255, 255));
    // Dithering turns grey into dot density: 255 leaves no error and stays blank, while 236 ends
    // up with roughly 7 black dots in 100.
    bg.setColorAt(1, QColor(236, 236, 236));
    p.fillRect(g.rect(), bg);
    // shadow
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(175, 175, 175));
    // The shadow has the size of the board but lies 3 pixels further right and down. It must come
    // before the board, which covers all of it but a strip along two sides.
    p.drawRoundedRect(QRectF(8, 9, w - 14, h - 15), 3, 3);
    // circuit board
    const QRectF board(5, 6, w - 14, h - 15);
    QLinearGradient pcb(board.topLeft(), board.bottomRight());
    pcb.setColorAt(0, QColor(105, 105, 105));
    pcb.setColorAt(1, QColor(70, 70, 70));
    p.setBrush(pcb);
    p.drawRoundedRect(board, 2, 2);
    // mounting holes
    for (QPointF c : {board.topLeft() + QPointF(5, 5), board.topRight() + QPointF(-5, 5),
                      board.bottomLeft() + QPointF(5, -5), board.bottomRight() + QPointF(-5, -5)}) {
        p.setBrush(QColor(210, 210, 210));
        p.drawEllipse(c, 3.2, 3.2);
        p.setBrush(QColor(30, 30, 30));
        p.drawEllipse(c, 1.6, 1.6);
    }
    // connector pins along the top edge
    for (int i = 0; i < 10; ++i) {
        p.setBrush(QColor(230, 230, 230));
        p.drawRect(QRectF(board.left() + 22 + i * 4.0, board.top() + 1, 2, 4));
    }
    // metal bezel
    const QRectF bezel = board.adjusted(10, 9, -10, -8);
    QLinearGradient metal(bezel.topLeft(), bezel.bottomLeft());
    metal.setColorAt(0, QColor(30, 30, 30));
    metal.setColorAt(1, QColor(0, 0, 0));
    p.setBrush(metal);
    p.drawRect(bezel);
    // glass with a reflection
    const QRectF glass = bezel.adjusted(4, 4, -4, -4);
    QLinearGradient lcd(glass.topLeft(), glass.bottomRight());
    lcd.setColorAt(0, QColor(245, 245, 245));
    lcd.setColorAt(0.55, QColor(228, 228, 228));
    lcd.setColorAt(1, QColor(205, 205, 205));
    p.setBrush(lcd);
    p.drawRect(glass);
    QPainterPath shine;
    shine.moveTo(glass.left() + glass.width() * 0.55, glass.top());
    shine.lineTo(glass.right(), glass.top());
    shine.lineTo(glass.right(), glass.top() + glass.height() * 0.45);
    shine.closeSubpath();
    // The alpha of 160 lets the gradient of the glass show through the reflection.
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawPath(shine);
    // something on the screen: two lines of dark "pixels" and a small bar graph
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(QColor(0, 0, 0));
    // The remainder test leaves gaps that look like spaces between words: i = 0 and 5 in the first
    // row, i = 1 and 6 in the second.
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 9; ++i)
            if ((i * 7 + row * 3) % 5 != 0)
                p.drawRect(QRectF(glass.left() + 4 + i * 5, glass.top() + 4 + row * 7, 3, 4));
    for (int i = 0; i < 7; ++i) {
        // The remainder gives uneven heights without a table: 4, 9, 14, 8, 13, 7 and 12. Each bar
        // is then measured upwards from a common base line.
        const double bar = 4 + (i * 5 % 11);
        p.drawRect(QRectF(glass.left() + 5 + i * 6, glass.bottom() - 3 - bar, 4, bar));
    }
    // lamp wires leaving on the right
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath wire;
    wire.moveTo(board.right(), board.center().y() + 6);
    wire.cubicTo(board.right() + 6, board.center().y() + 8, board.right() + 2, board.bottom() + 2, w - 1.0,
                 board.bottom() + 4);
    p.drawPath(wire);
    p.end();
    return Dither(g);
}

QImage Page1()
{
    const int W = 320, H = 240;
    QImage img = NewCanvas(W, H);
    QPainter p(&img);
    // With antialiasing off for shapes and text, each stroke is full black or white and passes the
    // 1-bit conversion unchanged.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);

    // card frame: a heavy outer line and a thin inner one
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // An outline drawn with a 1-pixel pen covers one pixel more than the rectangle's width and
    // height, hence W - 1 to reach column 319. The second frame covers columns 2 to 317 and leaves
    // a white line between the two.
    p.drawRect(QRect(0, 0, W - 1, H - 1));
    p.drawRect(QRect(2, 2, W - 5, H - 5));

    PaintLogo(p, 9, 9);

    // PaintLogo returns with no pen and a white brush set, so the pen must be chosen again or the
    // text would not appear.
    p.setPen(Qt::black);
    p.setFont(Crisp("DejaVu Sans", 17, QFont::Bold));
    p.drawText(QPoint(58, 27), QStringLiteral("Display-Testprogramm"));
    p.setFont(Crisp("DejaVu Sans", 11));
    p.drawText(QPoint(59, 44), QStringLiteral("Grafik-LCD 320 × 240 · Controller SED1330"));

    // rule with a dotted end
    p.drawLine(9, 55, 310, 55);
    for (int x = 9; x <= 310; x += 2)
        p.drawPoint(x, 57);

    p.setFont(Crisp("DejaVu Sans", 11));
    p.drawText(QPoint(9, 73), QStringLiteral("Modul G242CX5R1AC"));
    p.drawText(QPoint(9, 87), QStringLiteral("am Parallelport"));

    // The clock is drawn at (7, 100) in the page's text font: that place stays empty.

    const QStringList items = {QStringLiteral("320 × 240 Bildpunkte"), QStringLiteral("40 × 30 Zeichen Text"),
                               QStringLiteral("zwei Grafikseiten"), QStringLiteral("eigener Zeichensatz"),
                               QStringLiteral("8080-Bus über LPT")};
    // These are text baselines: five items at steps of 14 end at 186, clear of the black bar that
    // starts at row 204. Another item would sit at 200, with its descenders close to the bar.
    int y = 130;
    for (const QString& item : items) {
        p.fillRect(QRect(11, y - 6, 4, 4), Qt::black);
        p.drawText(QPoint(20, y), item);
        y += 14;
    }

    // the photograph, in a thin frame with a caption
    const QRect photo(176, 64, 134, 110);
    // The picture is one pixel smaller than the frame rectangle each way and shifted by one, so it
    // fills exactly the inside, columns 177 to 309, and the frame drawn afterwards hides none of
    // it.
    p.drawImage(photo.topLeft() + QPoint(1, 1), ModulePhoto(photo.width() - 1, photo.height() - 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(photo);
    p.setFont(Crisp("DejaVu Sans", 9, QFont::Normal, true));
    const QString caption = QStringLiteral("Displaymodul 320 × 240");
    // The width is measured for this image as paint device and with the font just set, so the font
    // has to be chosen before this line for the centring to fit.
    const int cw = QFontMetrics(p.font(), &img).horizontalAdvance(caption);
    p.drawText(QPoint(photo.left() + (photo.width() - cw) / 2 + 1, photo.bottom() + 12), caption);

    // black bar with the hint for the mouse
    p.fillRect(QRect(3, 204, W - 6, H - 207), Qt::black);
    p.setPen(Qt::white);
    p.setFont(Crisp("DejaVu Sans", 11, QFont::Bold));
    const QString hint = QStringLiteral("Maus: links schwarz · rechts weiß");
    const int hw = QFontMetrics(p.font(), &img).horizontalAdvance(hint);
    p.drawText(QPoint((W - hw) / 2, 226), hint);
    // The painter has to let go of the image before it is returned, since the return can move img
    // out while p still exists.
    p.end();
    return img;
}

QImage Page2()
{
    const int W = 240, H = 128;
    QImage img = NewCanvas(W, H);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPolygon triangle({QPoint(120, 6), QPoint(226, 100), QPoint(14, 100)});
    QPainterPath clip;
    clip.addPolygon(QPolygonF(triangle));
    p.save();
    // The clip keeps the hatching inside the triangle. It has to be lifted by restore before the
    // outline, base line and bar, which lie partly or wholly outside it.
    p.setClipPath(clip);
    p.setPen(QPen(Qt::black, 1));
    // Each line runs at 45 degrees from the top edge to the bottom edge. Starting at -H is needed
    // for the lower left part: the line for k = -100 enters the picture at (0, 100).
    for (int k = -H; k < W + H; k += 5)
        p.drawLine(k, 0, k + H, H); // hatching falling to the right
    p.restore();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // Drawn after the hatching, the outline covers the stepped ends that the clip leaves.
    p.drawPolygon(triangle);
    p.drawLine(15, 101, 225, 101); // a firmer base line
    p.fillRect(QRect(0, 108, W, 20), Qt::black);
    p.end();
    return img;
}

// ---- pencil cursor, 32 x 32, tip at (4, 26) ----

QImage PencilCursor()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // a: distance along the pencil from the tip (up and to the right), b: across it
    auto inside = [](int x, int y) {
        // One step up and to the right adds 2 to a and leaves b alone, so (5, 25) has a = 2 and b
        // = 0. For a given pixel a and b are both even or both odd.
        const int a = (x - 4) - (y - 26);
        const int b = (x - 4) + (y - 26);
        if (a < 0 || a > 42)
            return false;
        // The cone widens evenly: at a = 4 it allows b from -2 to 2, at a = 12 from -6 to 6, which
        // meets the width of the body without a step.
        if (a <= 12)
            return std::abs(b) * 2 <= a + 1; // the sharpened cone
        return std::abs(b) <= 6;
    };
    const QRgb black = 0xFF000000, white = 0xFFFFFFFF;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (!inside(x, y))
                continue;
            // A pencil pixel with one of its four neighbours outside belongs to the outline.
            // inside() works from coordinates alone, so asking about x = -1 or y = 32 is fine
            // here.
            const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            const int a = (x - 4) - (y - 26);
            const int b = (x - 4) + (y - 26);
            bool dark = edge;
            if (a <= 3)
                dark = true;                    // the lead
            // Two neighbouring values are needed for a solid band: where b is even only a = 12 can
            // match, where b is odd only a = 13. The test for 35 and 36 works the same way.
            if (a == 12 || a == 13)
                dark = true;                    // where the wood ends
            if (a >= 13 && b == 0)
                dark = true;                    // a facet line along the body
            if (a == 35 || a == 36)
                dark = true;                    // the ferrule
            img.setPixel(x, y, dark ? black : white);
        }
    // white edge along the lower right side, so the pencil shows on dark ground too
    QImage out = img;
    // The test reads img and writes to out. With a single image, each new white pixel would count
    // as pencil for the next one and the edge would spread instead of staying one pixel wide.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            if (qAlpha(img.pixel(x, y)) != 0)
                continue;
            // The x > 0 and y > 0 checks keep the neighbour reads inside the image; b > 0 then
            // limits the edge to one side of the pencil's axis.
            const bool nextToPencil = (x > 0 && qAlpha(img.pixel(x - 1, y))) || (y > 0 && qAlpha(img.pixel(x, y - 1)));
            const int b = (x - 4) + (y - 26);
            if (nextToPencil && b > 0)
                out.setPixel(x, y, white);
        }
    return out;
}

// ---- button glyphs, 16 x 16 ----

QImage Glyph(const std::function<void(QPainter&)>& paint)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    // Each glyph gets a fresh painter, so pens, fonts and hints set in one callback do not carry
    // over to the next.
    paint(p);
    p.end();
    return img;
}

const QColor kInk(30, 30, 30);
const QColor kPanel(150, 180, 120);
const QColor kBlue(30, 60, 150);

void SmallPanel(QPainter& p, const QRect& r)
{
    p.setPen(kInk);
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(kPanel);
    // Without a pen the fill covers exactly its rectangle, which leaves a grey rim one pixel wide
    // inside the outline. For QRect(0, 2, 15, 11) the outline is at columns 0 and 15 and the fill
    // runs from 2 to 13. Callers get the painter back with no pen and kPanel as brush.
    p.drawRect(r.adjusted(2, 2, -1, -1));
}

void PencilGlyph(QPainter& p, int x, int y)
{
    // a small pencil from (x, y) down-left to its tip at (x - 6, y + 6)
    p.setPen(QColor(160, 100, 20));
    for (int i = 0; i < 5; ++i) {
        p.drawPoint(x - i, y + i);
        p.drawPoint(x - i + 1, y + i);
        p.drawPoint(x - i, y + i - 1);
    }
    // The order of the passes matters: this colour replaces the middle diagonal of the brown body
    // and leaves brown at both sides, and the red end below then covers the top pixels of both.
    p.setPen(QColor(240, 200, 80));
    for (int i = 0; i < 5; ++i)
        p.drawPoint(x - i + 1, y + i - 1);
    p.setPen(kInk);
    p.drawPoint(x - 5, y + 5);
    p.drawPoint(x - 6, y + 6);
    p.setPen(QColor(220, 80, 80));
    p.drawPoint(x + 1, y - 1);
    p.drawPoint(x + 1, y);
    p.drawPoint(x, y - 1);
}

QMap<QString, QImage> Glyphs()
{
    // main uses each key as a file name, so "init" becomes glyphs/init.png and changing a key
    // changes the file that is written.
    QMap<QString, QImage> g;
    g["init"] = Glyph([](QPainter& p) {
        SmallPanel(p, QRect(0, 2, 15, 11));
        // a lightning bolt: the display wakes up
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 210, 0));
        p.drawPolygon(QPolygon({QPoint(9, 3), QPoint(5, 9), QPoint(8, 9), QPoint(6, 14), QPoint(11, 7),
                                QPoint(8, 7), QPoint(10, 3)}));
        p.setPen(kInk);
        p.drawLine(4, 15, 11, 15);
    });
    g["text"] = Glyph([](QPainter& p) {
        p.setPen(kInk);
        p.setFont(Crisp("DejaVu Sans", 14, QFont::Bold));
        p.drawText(QRect(0, 0, 11, 16), Qt::AlignCenter, QStringLiteral("A"));
        p.setPen(kBlue);
        p.drawLine(13, 2, 13, 13); // the insertion cursor
        p.drawLine(12, 1, 14, 1);
        p.drawLine(12, 14, 14, 14);
    });
    g["font"] = Glyph([](QPainter& p) {
        p.setPen(kBlue);
        p.setFont(Crisp("DejaVu Serif", 13, QFont::Bold));
        p.drawText(QRect(-1, 0, 10, 15), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("A"));
        p.setPen(QColor(160, 30, 30));
        p.setFont(Crisp("DejaVu Serif", 11, QFont::Normal, true));
        p.drawText(QRect(8, 2, 8, 13), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("a"));
        p.setPen(kInk);
        p.drawLine(0, 15, 15, 15);
    });
    g["load"] = Glyph([](QPainter& p) {
        // folder
        p.setPen(QColor(140, 100, 20));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRect(0, 5, 14, 9));
        p.drawRect(QRect(0, 3, 5, 2));
        // picture card sticking out, with a hill and a sun
        p.setPen(kInk);
        p.setBrush(Qt::white);
        p.drawRect(QRect(5, 1, 10, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 140, 60));
        p.drawPolygon(QPolygon({QPoint(6, 8), QPoint(9, 4), QPoint(12, 8)}));
        p.setBrush(QColor(230, 120, 0));
        p.drawRect(QRect(12, 2, 2, 2));
        // The front flap comes last, so it hides the lower edge of the card and the card seems to
        // stand in the folder.
        p.setPen(QColor(140, 100, 20));
        p.setBrush(QColor(250, 220, 120));
        p.drawPolygon(QPolygon({QPoint(0, 14), QPoint(3, 8), QPoint(15, 8), QPoint(12, 14)}));
    });
    g["white"] = Glyph([](QPainter& p) {
        p.setPen(kInk);
        p.setBrush(Qt::white);
        p.drawRect(QRect(1, 1, 13, 13));
        p.setPen(QColor(200, 200, 200));
        p.drawLine(3, 12, 12, 12);
        p.drawLine(12, 3, 12, 12);
    });
    g["black"] = Glyph([](QPainter& p) {
        p.setPen(kInk);
        p.setBrush(Qt::black);
        p.drawRect(QRect(1, 1, 13, 13));
        p.setPen(QColor(110, 110, 110));
        p.drawLine(3, 3, 11, 3);
        p.drawLine(3, 3, 3, 11);
    });
    g["edit"] = Glyph([](QPainter& p) {
        // a character cell of 5 x 7 dots with an "A" half drawn
        p.setPen(QColor(170, 170, 170));
        // Grid lines lie on odd coordinates, 1 to 11 across and 1 to 15 down, so each cell is the
        // single pixel between them, at 2 + 2 * i and 2 + 2 * j.
        for (int i = 0; i <= 5; ++i)
            p.drawLine(1 + i * 2, 1, 1 + i * 2, 15);
        for (int j = 0; j <= 7; ++j)
            p.drawLine(1, 1 + j * 2, 11, 1 + j * 2);
        // The loops below read seven rows of five characters, so the strings must keep that size.
        static const char* rows[7] = {"01110", "10001", "10001", "11111", "10001", "00000", "00000"};
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 5; ++i)
                if (rows[j][i] == '1')
                    p.fillRect(QRect(2 + i * 2, 2 + j * 2, 1, 1), kInk);
        // From (14, 8) the tip falls on (8, 14) and the red end reaches column 15, the last one of
        // the glyph.
        PencilGlyph(p, 14, 8);
    });
    g["transfer"] = Glyph([](QPainter& p) {
        // The panel is painted first because the arrow head reaches over its left edge, up to x =
        // 10.
        SmallPanel(p, QRect(7, 2, 8, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 140, 40));
        p.drawPolygon(QPolygon({QPoint(0, 6), QPoint(5, 6), QPoint(5, 3), QPoint(10, 8), QPoint(5, 13),
                                QPoint(5, 10), QPoint(0, 10)}));
        p.setPen(QColor(10, 80, 20));
        p.drawLine(0, 10, 5, 10);
    });
    g["winfont"] = Glyph([](QPainter& p) {
        // a sheet with a big letter, an arrow into a character cell
        p.setPen(kInk);
        p.setBrush(Qt::white);
        p.drawRect(QRect(0, 0, 10, 12));
        p.setPen(kBlue);
        p.setFont(Crisp("DejaVu Serif", 11, QFont::Bold));
        p.drawText(QRect(1, 0, 9, 12), Qt::AlignCenter, QStringLiteral("F"));
        p.setPen(QColor(20, 140, 40));
        p.drawLine(8, 14, 14, 14);
        p.drawLine(13, 9, 13, 14);
        p.drawLine(12, 10, 14, 10);
        p.drawLine(11, 11, 15, 11);
        p.setPen(kInk);
        p.setBrush(kPanel);
        p.drawRect(QRect(11, 1, 4, 6));
    });
    g["abort"] = Glyph([](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(210, 30, 30));
        // The half-pixel inset leaves room for the 1-pixel pen, whose outer edge then just meets
        // the border of the 16 x 16 image.
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(5, 5, 10, 10);
        p.drawLine(10, 5, 5, 10);
    });
    return g;
}

} // namespace

int main(int argc, char** argv)
{
    // This must happen before the application object is built, as Qt chooses its platform plugin
    // there. The offscreen default lets the tool run without a display, and a value already set by
    // the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The count is checked after the application object exists because Qt removes the options it
    // recognises from argc and argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parents and accepts a folder that already exists. Its result is
    // not looked at here; if a folder cannot be made, writing into it fails below and clears ok.
    dir.mkpath(QStringLiteral("pictures"));
    dir.mkpath(QStringLiteral("cursors"));
    dir.mkpath(QStringLiteral("glyphs"));
    bool ok = WriteMono(dir.filePath(QStringLiteral("pictures/page1.bmp")), Page1());
    // ok stands on the right of && so that the write is still tried after an earlier failure, and
    // one bad file does not stop the rest.
    ok = WriteMono(dir.filePath(QStringLiteral("pictures/page2.bmp")), Page2()) && ok;
    ok = PencilCursor().save(dir.filePath(QStringLiteral("cursors/pencil.png"))) && ok;
    const auto glyphs = Glyphs();
    for (auto it = glyphs.begin(); it != glyphs.end(); ++it)
        ok = it.value().save(dir.filePath(QStringLiteral("glyphs/%1.png").arg(it.key()))) && ok;
    if (!ok)
        std::fprintf(stderr, "could not write every file\n");
    // The exit code is 1 if a file could not be written, as distinct from 2 for a missing
    // argument.
    return ok ? 0 : 1;
}
