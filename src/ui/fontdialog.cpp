// SPDX-License-Identifier: GPL-3.0-or-later
#include "fontdialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

// Adds a colour choice and a wider size range to Qt's own font dialog by finding its child widgets
// and changing them in place. The colour box is filled from this table and keeps each colour as
// item data, which is what SetColor() searches and Color() returns. ChooseFontWithColor() presets
// font and colour, runs the dialog and reads both back on acceptance. On OK, accept() checks the
// typed size against LargestFontSize(), which searches for the limit by trying sizes with
// RendersAt().
const TStandardColor kStandardColors[16] = {
    {"Schwarz", 0x000000}, {"Kastanienbraun", 0x800000}, {"Grün", 0x008000},  {"Olivgrün", 0x808000},
    {"Marineblau", 0x000080}, {"Violett", 0x800080},     {"Petrol", 0x008080}, {"Grau", 0x808080},
    {"Silber", 0xC0C0C0},  {"Rot", 0xFF0000},            {"Hellgrün", 0x00FF00}, {"Gelb", 0xFFFF00},
    {"Blau", 0x0000FF},    {"Fuchsia", 0xFF00FF},        {"Aqua", 0x00FFFF},   {"Weiß", 0xFFFFFF},
};

namespace {

// A 16 by 12 pixel icon; the outline is drawn at 15 by 11 because a one-pixel pen covers one pixel
// more than the rectangle's size.
QIcon Swatch(const QColor& color)
{
    QPixmap pm(16, 12);
    pm.fill(color);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
    return QIcon(pm);
}

// Sizes up to this many digits can be typed; what the font really allows is checked on OK.
constexpr int kMaxTypedSize = 99999;

// The metrics of a size the font engine cannot handle come out negative or as a stand-in font's.
bool RendersAt(const QFont& font, int pointSize)
{
    // Measuring against this page keeps the result independent of the screen: 3780 dots per metre
    // are 96 dpi. It is built once and shared by the calls.
    static QImage page = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    QFont f = font;
    f.setPointSize(pointSize);
    const QFontMetrics metrics(f, &page);
    // Points to pixels at 96 dpi: 12 points give 16 pixels, so an ascent from 4 to 64 pixels is
    // accepted.
    const double pixels = pointSize * 96.0 / 72.0;
    return metrics.ascent() > 0 && metrics.ascent() >= pixels / 4 && metrics.ascent() <= pixels * 4 &&
           metrics.height() > 0;
}

} // namespace

int LargestFontSize(const QFont& font)
{
    // Even if size 1 fails the result is 1, which leaves the caller a valid range of 1 to 1.
    if (!RendersAt(font, 1))
        return 1;
    // Bisection: good is a size known to render, bad one that failed or the untried bound of
    // 100000. The first probe is 50000, and about 17 probes settle it. This relies on a single
    // limit, with smaller sizes rendering and larger ones failing.
    int good = 1;
    int bad = kMaxTypedSize + 1;
    while (bad - good > 1) {
        const int mid = good + (bad - good) / 2;
        (RendersAt(font, mid) ? good : bad) = mid;
    }
    return good;
}

TFontColorDialog::TFontColorDialog(QWidget* parent) : QFontDialog(parent), FColorBox(new QComboBox(this))
{
    // The widgets searched for below belong to Qt's own dialog; a native one would show neither
    // the colour row nor the changed size field.
    setOption(QFontDialog::DontUseNativeDialog);
    for (const TStandardColor& c : kStandardColors)
        FColorBox->addItem(Swatch(QColor(c.Rgb)), QString::fromUtf8(c.Name), QColor(c.Rgb));

    auto* label = new QLabel(QString::fromUtf8("&Farbe:"), this);
    // The buddy makes the label's shortcut, Alt+F, move the focus to the colour box.
    label->setBuddy(FColorBox);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FColorBox, 1);

    // The effects group is the one holding the strike-out and underline boxes.
    QGroupBox* effects = nullptr;
    for (QGroupBox* g : findChildren<QGroupBox*>())
        if (g->findChild<QCheckBox*>())
            effects = g;
    if (effects && qobject_cast<QBoxLayout*>(effects->layout())) {
        static_cast<QBoxLayout*>(effects->layout())->addLayout(row);
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // Without a suitable effects group the row goes below the dialog's last grid row.
        grid->addLayout(row, grid->rowCount(), 0);
    }
    // Qt's size field is the one line edit with a number validator; it stops at 512.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (qobject_cast<const QIntValidator*>(edit->validator()))
            FSizeEdit = edit;
    // 99999 has five digits, so the pattern is [0-9]{0,5}. The empty text is allowed so that the
    // field can be cleared while typing; accept() refuses it.
    if (FSizeEdit) // digits only: a sign, a separator or a letter is not taken
        FSizeEdit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(QString::number(kMaxTypedSize).size())), FSizeEdit));
    ShowMessage = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

    connect(FColorBox, &QComboBox::currentIndexChanged, this, &TFontColorDialog::UpdateSampleColor);
    connect(this, &QFontDialog::currentFontChanged, this, &TFontColorDialog::UpdateSampleColor);
    UpdateSampleColor();
}

void TFontColorDialog::SetFont(const QFont& font)
{
    QFont f = font;
    // QFontInfo describes the font actually used, which may differ from the one asked for.
    const QFontInfo shown(font);
    // A substituted family ("MS Sans Serif") is not in the dialog's list: preset the face it stands for.
    if (!QFontDatabase::hasFamily(f.family()))
        f.setFamily(shown.family());
    f.setStyleName(shown.styleName());
    setCurrentFont(f);
}

void TFontColorDialog::SetColor(const QColor& color)
{
    int index = FColorBox->findData(color);
    if (index < 0) {
        // The entry is named by its hex value, such as "#12AB34". A later call with the same
        // colour finds it and adds no second one.
        FColorBox->addItem(Swatch(color), color.name(QColor::HexRgb).toUpper(), color);
        index = FColorBox->count() - 1;
    }
    FColorBox->setCurrentIndex(index);
}

QFont TFontColorDialog::Font() const
{
    QFont f = currentFont();
    f.setStyleName(QString());
    return f;
}

void TFontColorDialog::accept()
{
    if (FSizeEdit) {
        bool number = false;
        const int size = FSizeEdit->text().toInt(&number);
        // The limit is worked out afresh on each OK because it depends on the face and style
        // chosen at that moment.
        const int largest = LargestFontSize(currentFont());
        if (!number || size < 1 || size > largest) {
            ShowMessage(QStringLiteral("Die Schriftgröße muss eine ganze Zahl von 1 bis %1 sein.").arg(largest));
            FSizeEdit->setFocus();
            FSizeEdit->selectAll();
            // Returning before QFontDialog::accept() is what keeps the dialog open.
            return;
        }
    }
    QFontDialog::accept();
}

QColor TFontColorDialog::Color() const
{
    return FColorBox->currentData().value<QColor>();
}

void TFontColorDialog::UpdateSampleColor()
{
    // Found by the object name Qt gives its sample field; if there is no such field, the sample
    // just keeps its colour.
    if (auto* sample = findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"))) {
        QPalette p = sample->palette();
        p.setColor(QPalette::Text, Color());
        sample->setPalette(p);
    }
}

bool ChooseFontWithColor(QWidget* parent, QFont& font, QColor& color, const QString& title, const DialogRun& run)
{
    TFontColorDialog dialog(parent);
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.SetFont(font);
    dialog.SetColor(color);
    const int result = run ? run(dialog) : dialog.exec();
    // Nothing is written to font or color before this test, so they change together or not at all.
    if (result != QDialog::Accepted)
        return false;
    font = dialog.Font();
    color = dialog.Color();
    return true;
}
