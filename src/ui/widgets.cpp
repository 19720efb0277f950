// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcutEvent>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// A whole number with an optional sign that fits an int; nothing else.
std::optional<int> ParseNumber(const QString& text)
{
    // Blanks around the number are tolerated, so " 42 " reads as 42.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Lets through ASCII digits and a sign at index 0, so "-12" passes and "1-2" stops at index 1.
    // A lone "-" passes too and fails in toInt below.
    for (int i = 0; i < t.size(); ++i) {
        const QChar ch = t.at(i);
        if (!(ch.isDigit() && ch.unicode() < 128) && !(i == 0 && (ch == u'-' || ch == u'+')))
            return std::nullopt;
    }
    bool ok = false;
    const int value = t.toInt(&ok, 10);
    // Also the way out for too many digits: 99999999999 passes the scan but does not fit an int.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// ---- TSpinEdit ----

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Taken before the connections are made, so the initial text is never reported as a change.
    FLastText = lineEdit()->text();
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::CheckText);
    connect(this, &QSpinBox::valueChanged, this, &TSpinEdit::CheckText);
    // QAbstractSpinBox corrects on focus out and Return itself; this also covers text it left alone.
    connect(this, &QAbstractSpinBox::editingFinished, this, &TSpinEdit::Correct);
}

int TSpinEdit::Value() const
{
    return ParseNumber(lineEdit()->text()).value_or(minimum());
}

void TSpinEdit::SetValue(int value)
{
    // Example for a range of 1 to 50 with value 50 and "80" typed: SetValue(50) finds the internal
    // value unchanged, so setValue leaves the text alone and the comparison below replaces "80"
    // with "50".
    const int v = std::clamp(value, minimum(), maximum());
    setValue(v);
    // The internal value may already be v while the text still shows an uncorrected number.
    const QString text = textFromValue(v);
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    CheckText();
}

void TSpinEdit::SetMaxValue(int maximum)
{
    // The parameter hides the method of the same name, hence this->maximum() below for the limit
    // now in force.
    setMaximum(maximum);
    // Value() reads the text, so a typed number that the base class has not yet adopted is clamped
    // as well.
    if (Value() > this->maximum())
        SetValue(this->maximum());
    CheckText();
}

void TSpinEdit::SetMinValue(int minimum)
{
    setMinimum(minimum);
    if (Value() < this->minimum())
        SetValue(this->minimum());
    CheckText();
}

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || t == u"-" || t == u"+")
        return QValidator::Intermediate;
    const std::optional<int> n = ParseNumber(t);
    // Invalid makes the editor refuse the keystroke, which keeps out letters and numbers too large
    // for an int.
    if (!n)
        return QValidator::Invalid;
    // Out of range is only Intermediate: with 10 to 200 the user must be able to pass through "5"
    // on the way to "50", and "300" stays until it is corrected.
    return *n >= minimum() && *n <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& input) const
{
    const std::optional<int> n = ParseNumber(input);
    // With a range of 10 to 200, "300" becomes "200" and a lone "-" becomes "10".
    input = textFromValue(n ? std::clamp(*n, minimum(), maximum()) : minimum());
}

void TSpinEdit::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    CheckText();
}

void TSpinEdit::keyPressEvent(QKeyEvent* e)
{
    QSpinBox::keyPressEvent(e);
    CheckText();
}

void TSpinEdit::focusOutEvent(QFocusEvent* e)
{
    QSpinBox::focusOutEvent(e);
    Correct();
}

void TSpinEdit::CheckText()
{
    const QString text = lineEdit()->text();
    if (text == FLastText)
        return;
    // Stored before the signal goes out: a slot that sets the text again re-enters here and must
    // be compared with the text being reported now.
    FLastText = text;
    emit Change();
}

void TSpinEdit::Correct()
{
    const int v = Value();
    // The last test catches text that is in range but not in standard form: "007" gives 7, whose
    // text is "7". Empty text counts as the minimum and is written out as such.
    if (v < minimum() || v > maximum() || lineEdit()->text() != textFromValue(v))
        SetValue(v);
    CheckText();
}

// ---- TRadioButton ----

TRadioButton::TRadioButton(QWidget* parent) : QRadioButton(parent)
{
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            emit Click();
    });
}

void TRadioButton::SetChecked(bool checked)
{
    if (!checked && isChecked()) {
        // Qt refuses to uncheck the checked button of an exclusive set.
        const bool exclusive = autoExclusive();
        setAutoExclusive(false);
        setChecked(false);
        // Restored to what it was, so a button that was not auto-exclusive does not become so. The
        // unchecking itself emits no Click, since the constructor's handler ignores "off".
        setAutoExclusive(exclusive);
        return;
    }
    setChecked(checked);
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QAbstractButton::toggled, this, [this](bool) { emit Click(); });
}

void TCheckBox::SetChecked(bool checked) { setChecked(checked); }

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(QWidget* parent)
    : QGroupBox(parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this))
{
    FGroup->setExclusive(true);
    FLayout->setVerticalSpacing(0);
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // Runs for the button going off as well as the one coming on, and before Click, so a slot
        // finds the Tab stop already moved.
        UpdateFocusPolicies();
        if (checked && !FRebuilding)
            emit Click();
    });
}

void TRadioGroup::setItems(const QStringList& items)
{
    // With index 2 set while there are no items, ItemIndex() is -1 and the pending 2 is used:
    // three items arriving now select the third.
    const int keep = ItemIndex() >= 0 ? ItemIndex() : FPendingIndex;
    FItems = items;
    Rebuild();
    // Rebuild has cleared the flag at its end; it is set again because restoring the selection
    // must not emit Click.
    FRebuilding = true;
    SetItemIndex(keep);
    FRebuilding = false;
}

void TRadioGroup::setColumns(int columns)
{
    // Rebuild divides by the column count, so it must not drop below 1.
    FColumns = std::max(1, columns);
    const int keep = ItemIndex();
    Rebuild();
    FRebuilding = true;
    SetItemIndex(keep);
    FRebuilding = false;
}

int TRadioGroup::ItemIndex() const
{
    // Button ids equal item indexes because Rebuild registers each button under its index;
    // QButtonGroup gives -1 when none is checked.
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        FPendingIndex = -1;
        FButtons[index]->setChecked(true);
        return;
    }
    // An index beyond the items is remembered, not just refused: if selection 4 is lost to a list
    // of three, a later list of five selects it again.
    FPendingIndex = index >= 0 ? index : -1;
    if (QAbstractButton* checked = FGroup->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for this one step.
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
}

QRadioButton* TRadioGroup::Button(int index) const
{
    return index >= 0 && index < Count() ? FButtons[index] : nullptr;
}

void TRadioGroup::Rebuild()
{
    FRebuilding = true;
    for (QRadioButton* b : FButtons) {
        FGroup->removeButton(b);
        delete b;
    }
    FButtons.clear();
    const int n = static_cast<int>(FItems.size());
    // Rounded up, filling column by column: 5 items in 2 columns make 3 rows, and item 3 lands in
    // row 0 of column 1. Without items this is 0, but then the loop with its division does not
    // run.
    const int rows = (n + FColumns - 1) / FColumns;
    for (int i = 0; i < n; ++i) {
        auto* b = new QRadioButton(FItems[i], this);
        FGroup->addButton(b, i);
        FLayout->addWidget(b, i % rows, i / rows);
        FButtons.append(b);
        b->show();
    }
    FRebuilding = false;
    UpdateFocusPolicies();
}

void TRadioGroup::UpdateFocusPolicies()
{
    // Like a native radio group: Tab stops at the checked button (the first when none is checked).
    const int checked = ItemIndex();
    for (int i = 0; i < Count(); ++i) {
        // Exactly one button is a Tab stop; the others keep ClickFocus so the mouse can still
        // focus them.
        const bool stop = checked >= 0 ? i == checked : i == 0;
        FButtons[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

bool TRadioGroup::event(QEvent* e)
{
    if (e->type() == QEvent::Shortcut && Count() > 0) {
        // With nothing selected, -1 becomes 0, the first button. Count() was checked above, so the
        // pointer is not null.
        QRadioButton* target = Button(std::max(0, ItemIndex()));
        if (target->isEnabled())
            target->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QGroupBox::event(e);
}

// ---- TPaintBox ----

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {}

void TPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The painter ends with this method, so slots have to draw during the emit; a queued
    // connection would come too late.
    emit Paint(painter);
}

void TPaintBox::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    emit MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
    e->accept();
}

// ---- Accelerators ----

namespace {

bool CanTakeFocus(const QWidget* w)
{
    // A null pointer counts as unable, which covers a label without a buddy.
    return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

bool Carries(const QString& text, const QKeySequence& key)
{
    // "&Save" yields Alt+S. Text without a mnemonic yields an empty sequence, which cannot equal
    // the single key DispatchAccelerator lets through.
    return !text.isEmpty() && QKeySequence::mnemonic(text) == key;
}

// Where a group box's accelerator leads: its checked radio button, else its first control in tab order.
QWidget* GroupFocusTarget(QGroupBox* group)
{
    for (QRadioButton* radio : group->findChildren<QRadioButton*>())
        if (radio->isChecked() && CanTakeFocus(radio))
            return radio;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // group and skips widgets outside it.
    for (QWidget* w = group->nextInFocusChain(); w && w != group; w = w->nextInFocusChain())
        if (group->isAncestorOf(w) && CanTakeFocus(w) && (w->focusPolicy() & Qt::TabFocus))
            return w;
    return nullptr;
}

// The control itself takes the key, or passes it over (false).
bool Take(QWidget* w, const QKeySequence& key)
{
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (!Carries(button->text(), key))
            return false;
        // Focus moves before the click, so a TSpinEdit being left corrects its text before the
        // button's slots read it.
        if (button->focusPolicy() != Qt::NoFocus)
            button->setFocus(Qt::ShortcutFocusReason);
        button->click();
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Passing over a label whose buddy cannot take the focus lets the search go on to another
        // control with the same letter.
        if (!Carries(label->text(), key) || !CanTakeFocus(label->buddy()))
            return false;
        label->buddy()->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (!Carries(group->title(), key))
            return false;
        QWidget* target = GroupFocusTarget(group);
        if (!target)
            return false;
        target->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabVisible(i) && tabs->isTabEnabled(i) && Carries(tabs->tabText(i), key)) {
                tabs->setCurrentIndex(i);
                return true;
            }
        }
    }
    return false;
}

bool Visit(QWidget* w, const QKeySequence& key)
{
    // Ends the search for the whole subtree, so the controls on tab pages not in front are not
    // considered.
    if (!w->isVisible() || !w->isEnabled())
        return false;
    if (Take(w, key))
        return true;
    QTabBar* tabs = nullptr;
    if (auto* pages = qobject_cast<QTabWidget*>(w)) {
        // The tab bar is itself a child of the tab widget: it is tried first here and left out of
        // the loop below.
        tabs = pages->tabBar();
        if (Visit(tabs, key))
            return true;
    }
    for (QObject* child : w->children()) {
        auto* c = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs are skipped; their keys are not this window's.
        if (c && c != tabs && !c->isWindow() && Visit(c, key))
            return true;
    }
    return false;
}

// Qt delivers a mnemonic as a shortcut event to one of the controls that registered it; the window
// decides here instead. Filtering the application sees every control, also those made later.
class AcceleratorFilter : public QObject {
public:
    explicit AcceleratorFilter(QWidget* window) : QObject(window), FWindow(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees events of the entire application, so other windows are ruled out here;
        // isWidgetType also makes the cast valid.
        if ((event->type() != QEvent::Shortcut && event->type() != QEvent::KeyPress) || !watched->isWidgetType() ||
            static_cast<QWidget*>(watched)->window() != FWindow)
            return false;
        if (event->type() == QEvent::Shortcut)
            return DispatchAccelerator(FWindow, static_cast<QShortcutEvent*>(event)->key());
        // Windows takes an access key with Shift held as well; Qt registers Alt+letter only, so
        // Alt+Shift+letter comes as a plain key press.
        const auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        // Exactly Alt and Shift, keypad flag aside: with Ctrl held as well the key is left to Qt.
        if ((press->modifiers() & ~Qt::KeypadModifier) != (Qt::AltModifier | Qt::ShiftModifier) || key < Qt::Key_A ||
            key > Qt::Key_Z)
            return false;
        // Shift is dropped because mnemonics compare as Alt+letter.
        return DispatchAccelerator(FWindow, QKeySequence(Qt::AltModifier | static_cast<Qt::Key>(key)));
    }

private:
    QWidget* FWindow;
};

} // namespace

bool DispatchAccelerator(QWidget* window, const QKeySequence& key)
{
    if (key.count() != 1 || key[0].keyboardModifiers() != Qt::AltModifier)
        return false;
    if (!Visit(window, key))
        return false;
    // Tells the window that the focus moved by keyboard, which styles use to decide on drawing
    // focus frames. Set only once a control has taken the key.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    return true;
}

void InstallAccelerators(QWidget* window)
{
    // Owned by the window through its parent, so the filter goes when the window does.
    new AcceleratorFilter(window);
}

// ---- Tab hover ----

namespace {

// Draws the tab as the application style does, then tints an unselected tab under the mouse.
class TabHoverStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_TabBarTabShape || !(option->state & State_MouseOver) || (option->state & State_Selected) ||
            !(option->state & State_Enabled))
            return;
        QColor tint = option->palette.color(QPalette::Highlight);
        tint.setAlpha(56);
        // Inset by 2 at the left, right and top but not at the bottom: a 100 x 30 tab gets a 96 x
        // 28 tint.
        painter->fillRect(option->rect.adjusted(2, 2, -2, 0), tint);
    }
};

} // namespace

void HighlightTabsUnderMouse(QTabWidget* pages)
{
    // QWidget::setStyle does not take ownership, hence the parent set below.
    auto* style = new TabHoverStyle;
    style->setParent(pages); // outlives the tab bar, which is destroyed first
    pages->tabBar()->setStyle(style);
    pages->tabBar()->setAttribute(Qt::WA_Hover);
}

// ---- appcursors ----

namespace appcursors {
namespace {
std::map<int, QCursor>& Table()
{
    // Created at the first call, so registering does not depend on the initialisation order of
    // other static objects.
    static std::map<int, QCursor> table;
    return table;
}
} // namespace

// Registering a number again replaces its cursor.
void Register(int number, const QCursor& cursor) { Table()[number] = cursor; }

QCursor Get(int number)
{
    // find instead of [], which would add an entry for each unknown number asked for.
    const auto it = Table().find(number);
    return it != Table().end() ? it->second : QCursor(Qt::ArrowCursor);
}
} // namespace appcursors
