#include "fontdialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

const TStandardColor kStandardColors[16] = {
    {"Schwarz", 0x000000}, {"Kastanienbraun", 0x800000}, {"Grün", 0x008000},  {"Olivgrün", 0x808000},
    {"Marineblau", 0x000080}, {"Violett", 0x800080},     {"Petrol", 0x008080}, {"Grau", 0x808080},
    {"Silber", 0xC0C0C0},  {"Rot", 0xFF0000},            {"Hellgrün", 0x00FF00}, {"Gelb", 0xFFFF00},
    {"Blau", 0x0000FF},    {"Fuchsia", 0xFF00FF},        {"Aqua", 0x00FFFF},   {"Weiß", 0xFFFFFF},
};

namespace {

QIcon Swatch(const QColor& color)
{
    QPixmap pm(16, 12);
    pm.fill(color);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
    return QIcon(pm);
}

} // namespace

TFontColorDialog::TFontColorDialog(QWidget* parent) : QFontDialog(parent), FColorBox(new QComboBox(this))
{
    setOption(QFontDialog::DontUseNativeDialog);
    for (const TStandardColor& c : kStandardColors)
        FColorBox->addItem(Swatch(QColor(c.Rgb)), QString::fromUtf8(c.Name), QColor(c.Rgb));

    auto* label = new QLabel(QString::fromUtf8("&Farbe:"), this);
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
        grid->addLayout(row, grid->rowCount(), 0);
    }
    connect(FColorBox, &QComboBox::currentIndexChanged, this, &TFontColorDialog::UpdateSampleColor);
    connect(this, &QFontDialog::currentFontChanged, this, &TFontColorDialog::UpdateSampleColor);
    UpdateSampleColor();
}

void TFontColorDialog::SetFont(const QFont& font)
{
    QFont f = font;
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

QColor TFontColorDialog::Color() const
{
    return FColorBox->currentData().value<QColor>();
}

void TFontColorDialog::UpdateSampleColor()
{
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
    if (result != QDialog::Accepted)
        return false;
    font = dialog.Font();
    color = dialog.Color();
    return true;
}
