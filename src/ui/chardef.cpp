// SPDX-License-Identifier: GPL-3.0-or-later
#include "chardef.h"
#include "textpage.h"
#include "ui_chardef.h"
#include "widgets.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Edits a character set as bit patterns, one byte per row and slot, where cells wider than 8
// pixels take their right half from the slot 128 further on. The free functions read, toggle,
// paint and render such patterns; the dialog applies them to its working copy FCharSet. Execute
// loads that copy, the spin boxes, the mouse and the font button change it, and each change asks
// for a repaint that reads it again. The caller's set is written after OK and not before.
// Painting, clicking and rendering must agree on the same bit order, with the leftmost pixel in
// bit 7.
constexpr int kScale = 4;     // screen pixels per cell pixel
constexpr int kGridCells = 16;
constexpr int kSurface = 50;  // side of the font rendering surface

const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);

// Clamps whatever the field holds to its range, because the callers use the result as a slot index
// or as the cell size.
int Limited(const TSpinEdit* spin)
{
    return std::clamp(spin->Value(), spin->minimum(), spin->maximum());
}

// One UTF-16 unit is enough, since Windows-1252 has no character beyond U+FFFF; code 0x80, the
// euro sign, is U+20AC.
QString CharText(uint8_t code)
{
    const char32_t cp = content::FromWindows1252(code);
    return QString(QChar(static_cast<char16_t>(cp)));
}

} // namespace

// Example: column 9 of character 72 is bit 6 of slot 200. Columns from 8 on need n below 128, or
// the slot would lie beyond 255; r and c are not checked here.
bool CharPixel(const content::TCharSetStore& store, int n, int c, int r)
{
    const int slot = c < 8 ? n : n + 128;
    const int bit = 7 - (c & 7);
    return (store.Patterns[slot][r] >> bit) & 1;
}

// Flips the bit that CharPixel reads, so a second call restores the pixel.
void ToggleCharPixel(content::TCharSetStore& store, int n, int c, int r)
{
    const int slot = c < 8 ? n : n + 128;
    store.Patterns[slot][r] ^= static_cast<uint8_t>(1u << (7 - (c & 7)));
}

void PaintCharView(QPainter& canvas, const content::TCharSetStore& store, int n)
{
    const int side = kGridCells * kScale;
    canvas.fillRect(0, 0, side, side, Qt::white);
    canvas.setPen(QPen(kSilver, 0));
    for (int i = 0; i <= kGridCells; ++i) {
        canvas.drawLine(0, i * kScale, side - 1, i * kScale);
        canvas.drawLine(i * kScale, 0, i * kScale, side - 1);
    }
    for (int r = 0; r < kGridCells; ++r) {
        for (int c = 0; c < kGridCells; ++c) {
            // Starts one pixel past the grid line and is 3 wide, which keeps the lines visible:
            // column 2 fills x 9 to 11 between the lines at 8 and 12.
            const QRect square(kScale * c + 1, kScale * r + 1, kScale - 1, kScale - 1);
            // The cell size is tested before the pattern is read. For a width of 8, columns 8 to
            // 15 turn grey without a look at slot n + 128, which would not exist for n = 200.
            if (c >= store.Width || r >= store.Height)
                canvas.fillRect(square, kGrey);
            else if (CharPixel(store, n, c, r))
                canvas.fillRect(square, Qt::black);
        }
    }
}

// Overwrites the patterns in the current cell size; rows from Height on keep their old bits. Each
// character is drawn on the surface, then copied bit by bit from a window of Width x Height
// pixels.
void RenderFontIntoCharSet(content::TCharSetStore& store, const QFont& font, const QColor& color)
{
    QImage surface(kSurface, kSurface, QImage::Format_Mono);
    surface.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // index 0 white, 1 black
    // 96 dpi, so a point size gives the same pixels on every screen.
    surface.setDotsPerMeterX(3780);
    surface.setDotsPerMeterY(3780);

    QFont f = font;
    f.setStyleStrategy(QFont::NoAntialias);
    // Measured for the surface, after its resolution is set, so that the metrics fit what the
    // painter draws there.
    const QFontMetrics metrics(f, &surface);
    // The line height of the font (ascent + descent), as the text height of "gÄ" is on Windows:
    // the same for every text, whatever its glyphs.
    const int width = store.Width;
    const int height = store.Height;
    // Half of the excess height is cut off at the top: a line height of 20 in a cell of 16 gives v
    // = 2 and rows 2 to 17. A font lower than the cell gives 0 and stays at the top instead of
    // being centred.
    const int v = std::max(0, (metrics.height() - height) / 2);
    const bool wide = content::IsWideCell(width);
    // Wide cells have 128 characters, as slots 128 to 255 hold their right halves.
    const int codes = wide ? 128 : 256;

    // The window can reach past the surface with large fonts, and pixelIndex must not be asked for
    // such coordinates.
    auto inked = [&surface](int x, int y) {
        if (x < 0 || y < 0 || x >= kSurface || y >= kSurface)
            return false;
        return surface.pixelIndex(x, y) != 0;
    };

    QPainter painter(&surface);
    painter.setFont(f);
    painter.setPen(color);
    for (int code = 0; code < codes; ++code) {
        const QString text = CharText(static_cast<uint8_t>(code));
        // The horizontal cut is worked out per character from its advance width; one narrower than
        // the cell starts at the left edge.
        const int h = std::max(0, (metrics.horizontalAdvance(text) - width) / 2);
        // The whole surface, so that no ink of the previous character is left at its edges.
        surface.fill(0);
        // drawText takes the baseline, so the ascent as y puts the top of the line at 0, where v
        // is counted from.
        painter.drawText(QPoint(0, metrics.ascent()), text);
        for (int r = 0; r < height; ++r) {
            unsigned row = 0;
            for (int c = 0; c < width; ++c)
                if (inked(h + c, v + r))
                    row |= 1u << (15 - c);
            store.Patterns[code][r] = static_cast<uint8_t>(row >> 8);
            if (wide)
                store.Patterns[code + 128][r] = static_cast<uint8_t>(row & 0xFF);
        }
    }
}

// The working copy starts as the default set, so the view has something to paint even before
// Execute.
TCharDefForm::TCharDefForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CharDefForm>()), FCharSet(content::MakeDefaultCharSet())
{
    ui->setupUi(this);
    FormCreate();
    InstallAccelerators(this);
    connect(ui->PaintBox1, &TPaintBox::Paint, this, &TCharDefForm::PaintBox1Paint);
    connect(ui->PaintBox1, &TPaintBox::MouseDown, this, &TCharDefForm::PaintBox1MouseDown);
    connect(ui->SpinEdit1, &TSpinEdit::Change, this, &TCharDefForm::SpinEdit1Change);
    connect(ui->SpinEdit2, &TSpinEdit::Change, this, &TCharDefForm::SpinEdit2Change);
    connect(ui->SpinEdit3, &TSpinEdit::Change, this, &TCharDefForm::SpinEdit3Change);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TCharDefForm::BitBtn3Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TCharDefForm::~TCharDefForm() = default;

void TCharDefForm::FormCreate()
{
    // Dialog border, a title but no buttons in it; Esc cancels through QDialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(242, 184);
    ui->PaintBox1->setCursor(appcursors::Get(1));
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui->BitBtn3->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ui->BitBtn3->setIconSize(QSize(12, 12)); // leaves the caption room in the narrow column
    FFont = QFont(QStringLiteral("MS Sans Serif"), 8);
    FFontColor = Qt::black;
}

// FCharSet is loaded first, because the fields and the view take their values from it.
bool TCharDefForm::Execute(content::TCharSetStore& store)
{
    FCharSet = store;
    ui->SpinEdit1->SetValue(FCharSet.Width);
    ui->SpinEdit2->SetValue(FCharSet.Height);
    ui->PaintBox1->update();
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    const int result = ModalRun ? ModalRun(*this) : exec();
    if (result != QDialog::Accepted)
        return false;
    store = FCharSet;
    return true;
}

int TCharDefForm::CharNumber() const
{
    return Limited(ui->SpinEdit3);
}

// Exceptions are caught here because they must not travel through Qt's event handling.
void TCharDefForm::PaintBox1Paint(QPainter& canvas)
{
    try {
        PaintCharView(canvas, FCharSet, CharNumber());
    } catch (...) {
        // A failed repaint only leaves the view as it was.
    }
}

// Any mouse button toggles. A click at (37, 10) hits column 9, row 2. Clicks on the grey area are
// dropped, so bits outside the cell stay as they are.
void TCharDefForm::PaintBox1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    const int c = X / kScale;
    const int r = Y / kScale;
    if (c < 0 || c >= kGridCells || r < 0 || r >= kGridCells || c >= FCharSet.Width || r >= FCharSet.Height)
        return;
    ToggleCharPixel(FCharSet, CharNumber(), c, r);
    ui->PaintBox1->update();
}

// Changes the width and fits the range of character numbers to it, keeping n + 128 within the 256
// slots. The patterns stay untouched, so a wider cell shows the bits already in the second slot.
void TCharDefForm::SpinEdit1Change()
{
    FCharSet.Width = static_cast<uint8_t>(Limited(ui->SpinEdit1));
    if (content::IsWideCell(FCharSet.Width)) {
        // The number first, so that the new maximum does not clamp it: 200 becomes 72, the character
        // whose right half is slot 200.
        ui->SpinEdit3->SetValue(CharNumber() % 128);
        ui->SpinEdit3->SetMaxValue(127);
    } else {
        // Back at a narrow cell, all 256 slots are characters of their own again; the number stays
        // where it was folded to.
        ui->SpinEdit3->SetMaxValue(255);
    }
    ui->PaintBox1->update();
}

void TCharDefForm::SpinEdit2Change()
{
    // Only the height changes. Rows cut off by a smaller value keep their bits and reappear when
    // it grows again.
    FCharSet.Height = static_cast<uint8_t>(Limited(ui->SpinEdit2));
    ui->PaintBox1->update();
}

void TCharDefForm::SpinEdit3Change()
{
    ui->PaintBox1->update();
}

void TCharDefForm::BitBtn3Click()
{
    // The chooser works on copies, so Cancel leaves the remembered font and colour alone.
    QFont font = FFont;
    QColor color = FFontColor;
    const bool chosen = FontChooser ? FontChooser(font, color) : ChooseFontWithColor(this, font, color);
    if (!chosen)
        return;
    FFont = font;
    FFontColor = color;
    // Replaces pixels edited by hand in the rendered rows, but in the working copy only:
    // cancelling the dialog still discards the result.
    RenderFontIntoCharSet(FCharSet, FFont, FFontColor);
    ui->PaintBox1->update();
}
