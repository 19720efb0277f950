// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small control classes that give Qt's controls the behaviour the windows rely on: click and change
// signals that fire for program changes as well as user input (only on a real change), a spin box that
// reports whatever number is typed, and a titled radio group built from a list of items.
// All are usable as custom widgets in .ui files (header widgets.h).
#include <QCheckBox>
#include <QCursor>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QKeySequence;
class QTabWidget;
class QPainter;
class QGridLayout;

// Spin box that lets the user type any number, also outside the range, and empty or "-" as
// intermediate text. Value() reports the typed number at once; the text is corrected to the range
// when the user leaves the field or presses Return.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    // The shown text as a number, out-of-range numbers unchanged; text that is no number gives minimum().
    int Value() const;
    // Clamped to the range.
    void SetValue(int value);
    // New maximum (minimum); a value beyond it is clamped.
    void SetMaxValue(int maximum);
    void SetMinValue(int minimum);

signals:
    // The shown text changed, by typing or by the program.
    void Change();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Emits Change when the shown text differs from the last one reported. QAbstractSpinBox sets the
    // text with the editor's signals blocked, so every path that may correct it calls this.
    void CheckText();
    void Correct();

    QString FLastText;
};

// Radio button whose Click fires when it becomes checked, by the user or the program.
class TRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent = nullptr);
    // Unchecking works also for the checked button of an exclusive set.
    void SetChecked(bool checked);

signals:
    void Click();
};

// Check box whose Click fires on every change of its state, by the user or the program.
class TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent = nullptr);
    void SetChecked(bool checked);

signals:
    void Click();
};

// Titled group of radio buttons, one per item, laid out top to bottom in `columns` columns.
// Tab reaches the checked button only, the arrow keys move the selection, and the caption's
// accelerator focuses the checked button.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ items WRITE setItems)
    Q_PROPERTY(int itemIndex READ ItemIndex WRITE setItemIndex)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList items() const { return FItems; }
    // Rebuilds the buttons; the selection stays when its index still exists.
    void setItems(const QStringList& items);
    int columns() const { return FColumns; }
    void setColumns(int columns);

    // -1 when nothing is selected.
    int ItemIndex() const;
    // Out-of-range indexes select nothing. An index set before the items exist is kept for them.
    void SetItemIndex(int index);
    void setItemIndex(int index) { SetItemIndex(index); }
    int Count() const { return static_cast<int>(FButtons.size()); }
    QRadioButton* Button(int index) const;

signals:
    // The selection changed to an item, by the user or the program. Not for re-choosing the same item
    // nor for clearing the selection.
    void Click();

protected:
    bool event(QEvent* e) override;

private:
    void Rebuild();
    void UpdateFocusPolicies();

    QStringList FItems;
    int FColumns = 1;
    int FPendingIndex = -1;
    bool FRebuilding = false;
    QList<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
    QGridLayout* FLayout;
};

// A plain drawing surface: the owner paints it through Paint and hears presses through MouseDown
// (button, modifiers and the position in the box's pixels).
class TPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);

signals:
    void Paint(QPainter& painter);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
};

// Alt+letter as in the toolkit the windows are modelled on: the key goes to the first control in the
// window's order (depth first, a page control's tabs before its pages) that carries the letter and can
// take it. A button is clicked, a check box toggled, a radio button selected, a tab brought to the
// front; a label hands the focus to its buddy, a group box to its checked radio button or first
// control. Hidden and disabled controls are passed over. Qt itself only moves the focus between
// controls that share a letter, and counts a label whose buddy is disabled.
// Installed once per window; keys no control takes (the menu bar's) go on to Qt.
void InstallAccelerators(QWidget* window);
// The decision for one key, Alt+letter; false when no control of the window takes it.
bool DispatchAccelerator(QWidget* window, const QKeySequence& key);

// The tab under the mouse is highlighted (Qt's Fusion style draws no hover on tabs).
void HighlightTabsUnderMouse(QTabWidget* pages);

// The application's numbered cursors. An unregistered number gives the standard arrow.
namespace appcursors {
void Register(int number, const QCursor& cursor);
QCursor Get(int number);
} // namespace appcursors
