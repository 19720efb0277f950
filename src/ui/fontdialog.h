// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Font dialog with a colour choice: Qt's own font dialog (face, size, style, underline, strike-out)
// plus a "Farbe:" box of the 16 standard colours in its effects group. The size is not capped at Qt's
// 512: any whole number the font can be rendered at is taken.
#include <QColor>
#include <QFont>
#include <QFontDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;

class TFontColorDialog : public QFontDialog {
    Q_OBJECT
public:
    explicit TFontColorDialog(QWidget* parent = nullptr);

    // Presets the style by the name the font really has, so that QFontDialog does not pick another
    // style of the family (DejaVu Sans "Book" would otherwise come back as "Oblique").
    void SetFont(const QFont& font);
    // A colour outside the standard 16 is added to the box as an entry of its own.
    void SetColor(const QColor& color);
    // The font shown, without a style name, so that its weight and slant count.
    QFont Font() const;
    QColor Color() const;
    QComboBox* ColorBox() const { return FColorBox; }
    // The size field (digits only; typing anything else is refused).
    QLineEdit* SizeEdit() const { return FSizeEdit; }

    // OK with a size that is no number, 0, or beyond what the font can be rendered at: the message
    // and the dialog stays open on the size field.
    void accept() override;
    // Shows a refusal; a message box unless replaced (tests).
    std::function<void(const QString&)> ShowMessage;

private:
    void UpdateSampleColor();

    QComboBox* FColorBox;
    QLineEdit* FSizeEdit = nullptr;
};

// The largest point size at which the font system renders this font's face and style with sound
// metrics (on a 96 dpi page); FreeType's limits put it near 13,000 for DejaVu Sans.
int LargestFontSize(const QFont& font);

// The 16 standard colours in the box's order, with their German names.
struct TStandardColor {
    const char* Name;
    QRgb Rgb;
};
extern const TStandardColor kStandardColors[16];

// Runs a dialog modally and returns its result code; tests replace exec() with this.
using DialogRun = std::function<int(QDialog&)>;

// Shows the dialog on `font` and `color`; on OK both take the choice and the result is true, on
// Cancel they stay as they were. An empty title keeps the dialog's own caption.
bool ChooseFontWithColor(QWidget* parent, QFont& font, QColor& color, const QString& title = {},
                         const DialogRun& run = {});
