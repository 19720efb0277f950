// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The character set editor dialog: cell size, each character pixel by pixel in a magnified view, or
// the whole set rendered from an installed font.
#include "charset.h"
#include "fontdialog.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>

class QPainter;
class TSpinEdit;

namespace Ui {
class CharDefForm;
}

class TCharDefForm : public QDialog {
    Q_OBJECT
public:
    explicit TCharDefForm(QWidget* parent = nullptr);
    ~TCharDefForm() override;

    // Edits a copy of `store`; OK copies it back and returns true, any other close returns false and
    // leaves `store` alone. The character number and the chosen font stay for the next call.
    bool Execute(content::TCharSetStore& store);

    // Replaces exec() (tests).
    DialogRun ModalRun;
    // Replaces the font dialog: gets the last font and colour, returns false for Cancel (tests).
    std::function<bool(QFont& font, QColor& color)> FontChooser;

    // The working copy.
    const content::TCharSetStore& CharSet() const { return FCharSet; }
    QFont ChosenFont() const { return FFont; }
    QColor ChosenColor() const { return FFontColor; }

    // Event handlers, named after their controls.
    void FormCreate();
    void PaintBox1Paint(QPainter& canvas);
    void PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void SpinEdit1Change();
    void SpinEdit2Change();
    void SpinEdit3Change();
    void BitBtn3Click();

private:
    // The current character number, limited to the field's range.
    int CharNumber() const;

    std::unique_ptr<Ui::CharDefForm> ui;
    content::TCharSetStore FCharSet;
    QFont FFont;
    QColor FFontColor;
};

extern TCharDefForm* CharDefForm;

// Cell pixel (c, r) of character n: bit 7 - c of slot n for c < 8, bit 7 - (c - 8) of slot n + 128
// for the right half of a wide cell.
bool CharPixel(const content::TCharSetStore& store, int n, int c, int r);
void ToggleCharPixel(content::TCharSetStore& store, int n, int c, int r);

// Draws the magnified view of character n: 64 x 64 white, a silver grid every 4 pixels, and per cell
// pixel a 3 x 3 square, grey outside the cell, black when set.
void PaintCharView(QPainter& canvas, const content::TCharSetStore& store, int n);

// Renders every character of the font (Windows-1252 codes, 0..255, or 0..127 for wide cells) into
// rows 0..Height-1 of the patterns, cut from the middle of its advance width and the font's line
// height. Drawn black-and-white on a 50 x 50 surface; samples beyond it read white.
void RenderFontIntoCharSet(content::TCharSetStore& store, const QFont& font, const QColor& color);
