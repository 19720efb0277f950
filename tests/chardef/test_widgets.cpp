// SPDX-License-Identifier: GPL-3.0-or-later
// The control classes: typed numbers, correction on leaving, and click/change signals that fire for
// program changes too, but only on a real change.
#include "widgets.h"
#include "ui_radiogroup.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window with a spin edit (1..100, value 5) and a second field to move the focus to.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is parent of both fields and deletes them, so the raw pointers are valid only
        // as long as it lives.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        spin = new TSpinEdit(window.get());
        spin->setRange(1, 100);
        spin->setValue(5);
        other = new QLineEdit(window.get());
        layout->addWidget(spin);
        layout->addWidget(other);
        window->show();
        window->activateWindow();
        // A widget has focus only in an active window, so the wait must come before setFocus();
        // the correction on leaving depends on real focus changes.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        spin->setFocus();
        ASSERT_TRUE(spin->hasFocus());
    }

    // Replaces the whole text through key events. An empty string sends no keys at all, so that
    // case deletes the selection instead.
    void Type(const QString& text)
    {
        spin->selectAll();
        if (text.isEmpty())
            QTest::keyClick(spin, Qt::Key_Delete);
        else
            QTest::keyClicks(spin, text);
    }

    // Moving the focus away is what triggers the correction. The assertion ends only this helper,
    // not the calling test.
    void Leave()
    {
        other->setFocus();
        ASSERT_FALSE(spin->hasFocus());
    }

    std::unique_ptr<QWidget> window;
    TSpinEdit* spin = nullptr;
    QLineEdit* other = nullptr;
};

struct TypedCase {
    const char* typed;
    int value;     // Value() while the text stands
    int corrected; // after leaving the field
};

// While typing, numbers outside the range are reported raw: "200" reads 200 and becomes 100 on
// leaving, "-5" reads -5 and becomes 1. Text that makes no number, "" or "-", reads as the minimum
// 1 at once.
const TypedCase kTypedCases[] = {
    {"0", 0, 1},       {"200", 200, 100}, {"50", 50, 50},  {"100", 100, 100},
    {"", 1, 1},        {"-", 1, 1},       {"-5", -5, 1},   {"101", 101, 100},
};

TEST_F(SpinEditTest, TypedTextIsReportedUnchangedAndCorrectedOnLeaving)
{
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.typed);
        // Each round starts from 5 and takes the focus back, because the round before ended with
        // it in the other field.
        spin->SetValue(5);
        spin->setFocus();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(spin->text(), QString::fromLatin1(c.typed));
        EXPECT_EQ(spin->Value(), c.value);

        // Created after typing, so it counts the correction alone. For empty text Value() is 1
        // before and after, yet the text goes from "" to "1", and that is one change.
        QSignalSpy changes(spin, &TSpinEdit::Change);
        Leave();
        EXPECT_EQ(spin->text(), QString::number(c.corrected));
        EXPECT_EQ(spin->Value(), c.corrected);
        // A correction is a change of the text, and only that.
        EXPECT_EQ(changes.count(), QString::fromLatin1(c.typed) == QString::number(c.corrected) ? 0 : 1);
    }
}

TEST_F(SpinEditTest, EveryTypedKeyIsOneChange)
{
    QSignalSpy changes(spin, &TSpinEdit::Change);
    // The selected "5" is replaced by the first key in a single step, so selecting and overwriting
    // add no signal of their own.
    Type("200");
    EXPECT_EQ(changes.count(), 3); // "2", "20", "200"
}

TEST_F(SpinEditTest, LettersAreRefused)
{
    Type("1x2");
    EXPECT_EQ(spin->text(), "12");
    EXPECT_EQ(spin->Value(), 12);
}

TEST_F(SpinEditTest, ReturnWithUnchangedValueIsNoChange)
{
    QSignalSpy changes(spin, &TSpinEdit::Change);
    // The value is 5 from SetUp(), so the key and both setters below find nothing to alter.
    QTest::keyClick(spin, Qt::Key_Return);
    spin->SetValue(5);
    spin->setValue(5);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SpinEditTest, ReturnCorrectsTypedText)
{
    Type("200");
    // Starting the spy here leaves out the three signals from typing; what remains is the step
    // from 200 to 100, made without leaving the field.
    QSignalSpy changes(spin, &TSpinEdit::Change);
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(spin->Value(), 100);
    EXPECT_EQ(changes.count(), 1);
}

struct SetValueCase {
    int set;
    int shown;
    int changes;
};

TEST_F(SpinEditTest, SetValueClampsAndReportsRealChangesOnly)
{
    // The steps build on each other, starting from 5: 7 is a change, 7 again is none, 500 stops at
    // 100, -3 stops at 1, and 1 is then already there.
    const SetValueCase cases[] = {{7, 7, 1}, {7, 7, 0}, {500, 100, 1}, {-3, 1, 1}, {1, 1, 0}};
    for (const SetValueCase& c : cases) {
        SCOPED_TRACE(c.set);
        QSignalSpy changes(spin, &TSpinEdit::Change);
        spin->SetValue(c.set);
        EXPECT_EQ(spin->Value(), c.shown);
        EXPECT_EQ(spin->text(), QString::number(c.shown));
        EXPECT_EQ(changes.count(), c.changes);
    }
}

TEST_F(SpinEditTest, SetMaxValueClampsWithOneChange)
{
    spin->SetValue(50);
    QSignalSpy changes(spin, &TSpinEdit::Change);
    spin->SetMaxValue(20);
    EXPECT_EQ(spin->Value(), 20);
    EXPECT_EQ(spin->maximum(), 20);
    EXPECT_EQ(changes.count(), 1);

    spin->SetMaxValue(30); // value within: nothing to show
    EXPECT_EQ(spin->Value(), 20);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SpinEditTest, SetMaxValueClampsTypedNumber)
{
    Type("90");
    // Raising the limit to 255 lets 200 stand as typed text. Lowering it to 127 must then clamp
    // that uncommitted 200, with one signal and no focus change.
    spin->SetMaxValue(255);
    Type("200");
    QSignalSpy changes(spin, &TSpinEdit::Change);
    spin->SetMaxValue(127);
    EXPECT_EQ(spin->Value(), 127);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SpinEditTest, SetMinValueClamps)
{
    QSignalSpy changes(spin, &TSpinEdit::Change);
    spin->SetMinValue(10);
    EXPECT_EQ(spin->Value(), 10);
    EXPECT_EQ(changes.count(), 1);
}

TEST(RadioGroup, ClickOnRealChangesOnly)
{
    TRadioGroup group;
    group.setItems({"aus", "ein", "blinkend", "grau"});
    group.SetItemIndex(1);
    group.show();
    QSignalSpy clicks(&group, &TRadioGroup::Click);

    // All steps act on one group in order, so `selected` is the state after the step and `clicks`
    // a running total. The mark for a user click is -2 because -1 is a real argument that clears
    // the selection.
    struct Step {
        const char* what;
        int index; // -2: user click on button `user`
        int user;
        int selected;
        int clicks;
    };
    const Step steps[] = {
        {"program, same item", 1, 0, 1, 0},
        {"program, other item", 3, 0, 3, 1},
        {"user, checked item", -2, 3, 3, 1},
        {"user, other item", -2, 0, 0, 2},
        {"program clears", -1, 0, -1, 2},
        {"program, out of range", 7, 0, -1, 2},
        {"program selects again", 2, 0, 2, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.index == -2)
            QTest::mouseClick(group.Button(s.user), Qt::LeftButton);
        else
            group.SetItemIndex(s.index);
        EXPECT_EQ(group.ItemIndex(), s.selected);
        EXPECT_EQ(clicks.count(), s.clicks);
    }
}

TEST(RadioGroup, ItemsReplacedKeepTheSelectionWithoutClick)
{
    TRadioGroup group;
    group.SetItemIndex(2); // before the items exist, as a .ui's translated items come last
    QSignalSpy clicks(&group, &TRadioGroup::Click);
    // The index 2 set on the empty group is remembered and takes effect once three items exist,
    // without a click.
    group.setItems({"a", "b", "c"});
    EXPECT_EQ(group.ItemIndex(), 2);
    group.setItems({"x", "y", "z", "w"});
    EXPECT_EQ(group.ItemIndex(), 2);
    EXPECT_EQ(group.Button(3)->text(), "w");
    EXPECT_EQ(group.Button(4), nullptr);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(RadioGroup, ColumnsFillTopToBottom)
{
    TRadioGroup group;
    // Three items in two columns make two rows: "a" above "b" on the left, "c" at the top right.
    group.setColumns(2);
    group.setItems({"a", "b", "c"});
    group.resize(200, 100);
    // Showing the group applies the layout; before that the buttons have no meaningful positions
    // to compare.
    group.show();
    EXPECT_LT(group.Button(0)->y(), group.Button(1)->y());
    EXPECT_LT(group.Button(0)->x(), group.Button(2)->x());
}

TEST(RadioGroup, BuiltFromUiFile)
{
    QWidget form;
    Ui::RadioGroupForm ui;
    ui.setupUi(&form);
    ASSERT_EQ(ui.RadioGroup1->Count(), 2);
    EXPECT_EQ(ui.RadioGroup1->Button(0)->text(), "Unterstrich");
    EXPECT_EQ(ui.RadioGroup1->Button(1)->text(), "Blockcursor");
    EXPECT_EQ(ui.RadioGroup1->ItemIndex(), 1);
    EXPECT_EQ(ui.SpinEdit1->minimum(), 1);
    EXPECT_EQ(ui.SpinEdit1->maximum(), 16);
    EXPECT_EQ(ui.SpinEdit1->Value(), 5);
}

TEST(RadioGroup, KeyboardLikeANativeGroup)
{
    QWidget form;
    Ui::RadioGroupForm ui;
    ui.setupUi(&form);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TRadioGroup* group = ui.RadioGroup1;
    // Tab stops at the checked button only.
    EXPECT_EQ(group->Button(1)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(group->Button(0)->focusPolicy() & Qt::TabFocus, 0);

    // Focus starts outside the group, so the shortcut has to move it, and it must land on the
    // checked button rather than the first.
    ui.SpinEdit1->setFocus();
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier); // "&Form"
    EXPECT_TRUE(group->Button(1)->hasFocus());

    QSignalSpy clicks(group, &TRadioGroup::Click);
    QTest::keyClick(group->Button(1), Qt::Key_Up);
    EXPECT_EQ(group->ItemIndex(), 0);
    EXPECT_TRUE(group->Button(0)->hasFocus());
    EXPECT_EQ(clicks.count(), 1);
    // The tab stop moves along with the selection.
    EXPECT_EQ(group->Button(0)->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_EQ(group->Button(1)->focusPolicy() & Qt::TabFocus, 0);
}

TEST(RadioButton, ClickWhenItBecomesChecked)
{
    QWidget parent;
    // Radio buttons with the same parent exclude each other by default, so checking one unchecks
    // the other.
    auto* b1 = new TRadioButton(&parent);
    auto* b2 = new TRadioButton(&parent);
    b1->setChecked(true);
    QSignalSpy clicks1(b1, &TRadioButton::Click);
    QSignalSpy clicks2(b2, &TRadioButton::Click);

    b2->SetChecked(true); // b1 becomes unchecked: no click for it
    EXPECT_EQ(clicks1.count(), 0);
    EXPECT_EQ(clicks2.count(), 1);
    b2->SetChecked(true);
    EXPECT_EQ(clicks2.count(), 1);
    b1->SetChecked(true);
    EXPECT_EQ(clicks1.count(), 1);
    EXPECT_FALSE(b2->isChecked());

    // Qt's own setChecked(false) leaves the checked button of an exclusive group as it is, so
    // SetChecked() must do more to clear it. Clearing gives no click.
    b1->SetChecked(false);
    EXPECT_FALSE(b1->isChecked());
    EXPECT_EQ(clicks1.count(), 1);
}

TEST(CheckBox, ClickOnEveryRealChange)
{
    TCheckBox box;
    box.show();
    QSignalSpy clicks(&box, &TCheckBox::Click);
    box.SetChecked(true);
    EXPECT_EQ(clicks.count(), 1);
    box.SetChecked(true);
    EXPECT_EQ(clicks.count(), 1);
    // Qt's setter fires the signal too, and unchecking counts, unlike with the radio button.
    box.setChecked(false);
    EXPECT_EQ(clicks.count(), 2);
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(clicks.count(), 3);
}

TEST(AppCursors, NumberedTable)
{
    appcursors::Register(7, QCursor(Qt::CrossCursor));
    EXPECT_EQ(appcursors::Get(7).shape(), Qt::CrossCursor);
    // Registering a number again replaces its cursor; a number without an entry yields the arrow.
    appcursors::Register(7, QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(appcursors::Get(7).shape(), Qt::PointingHandCursor);
    EXPECT_EQ(appcursors::Get(12345).shape(), Qt::ArrowCursor);
}

} // namespace
