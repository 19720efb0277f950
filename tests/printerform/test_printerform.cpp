// SPDX-License-Identifier: GPL-3.0-or-later
#include "printerform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What the dialog shows at a moment.
struct Shown {
    // -1 is the combo box's own index for no selection, so a look that never happened matches no
    // entry.
    int entry = -1;
    QString text;
    bool enabled = false;
    QColor base;
    bool checked = false;
};

// Takes a snapshot by value, so it stays valid after the dialog changes or closes. A palette keeps
// separate colours for enabled and disabled widgets, so the background is read from the group that
// matches the field's state.
Shown Look(const TPrinterForm& d)
{
    return Shown{d.ComboBox1()->currentIndex(), d.Edit1()->text(), d.Edit1()->isEnabled(),
                 d.Edit1()->palette().color(d.Edit1()->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                            QPalette::Base),
                 d.CheckBox1()->isChecked()};
}

// Picks a list entry with the keyboard, as a user would (Home, Down..., End).
void Pick(TPrinterForm& d, int entry)
{
    QComboBox* combo = d.ComboBox1();
    if (entry == TPrinterForm::kEntryOther) {
        QTest::keyClick(combo, Qt::Key_End);
        return;
    }
    // Home first makes the result independent of the entry selected before: entry 1 is Home and
    // one Down, entry 0 is Home alone.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < entry; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

// clear() works on a disabled field too, so after an LPT entry was picked this still removes the
// address shown there.
void Type(TPrinterForm& d, const QString& text)
{
    d.Edit1()->clear();
    QTest::keyClicks(d.Edit1(), text);
}

enum class Close { Ok, Cancel };

// Each test gets a fresh dialog but may open it several times, which shows what carries over from
// one opening to the next. The function given to SetModalRun stands in for the modal loop, and its
// return value is the dialog's result.
class PortDialog : public ::testing::Test {
protected:
    // Scripts the user's part of the next opening: look, act, press a button.
    void Script(std::function<void(TPrinterForm&)> act, Close close)
    {
        // act and close are copied because the function runs later, inside RunPortDialog. Whatever
        // act itself holds by reference must live until then. A new script replaces the one
        // before.
        dialog.SetModalRun([this, act, close](TPrinterForm& d) {
            d.show();
            // The look comes before act, so opened holds what the dialog filled in by itself.
            opened = Look(d);
            // A script given as nullptr arrives as an empty function, and calling that would
            // throw.
            if (act)
                act(d);
            // The button must close the dialog by itself. The result is read after the click,
            // since the click sets it.
            QTest::mouseClick(close == Close::Ok ? d.BitBtn1() : d.BitBtn2(), Qt::LeftButton);
            EXPECT_FALSE(d.isVisible());
            return d.result();
        });
    }

    // Taken from the dialog's own palette, so the expected colour follows whatever style the tests
    // run under.
    QColor ButtonFace() const { return dialog.palette().color(QPalette::Active, QPalette::Button); }

    TPrinterForm dialog;
    Shown opened;
};

TEST_F(PortDialog, WindowAndControlsAsDesigned)
{
    EXPECT_EQ(dialog.objectName(), "PrinterForm");
    EXPECT_EQ(dialog.windowTitle(), "Schnittstelle einstellen");
    EXPECT_EQ(dialog.size(), QSize(239, 117));
    // Equal limits mean the user cannot resize the window.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    // With this hint Qt adds no default title bar buttons, so the window shows just what is asked
    // for by name.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(dialog.font().family(), "MS Sans Serif");
    EXPECT_EQ(dialog.font().pixelSize(), 11);

    EXPECT_EQ(dialog.findChild<QLabel*>("Label1"), dialog.Label1());
    EXPECT_EQ(dialog.Label1()->text(), "&Druckerschnittstelle");
    EXPECT_EQ(dialog.findChild<QLabel*>("Label2")->text(), "&Schnittstellen-Adresse");
    EXPECT_EQ(dialog.findChild<QLabel*>("Label3")->text(), "(dezimal oder hex. ($378 )");

    QComboBox* combo = dialog.findChild<QComboBox*>("ComboBox1");
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->width(), 129);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "LPT 1: (378h)");
    EXPECT_EQ(combo->itemText(1), "LPT 2: (278h)");
    EXPECT_EQ(combo->itemText(2), "andere");
    EXPECT_EQ(combo->toolTip(), "Wählen Sie eine Druckerschnittstelle");

    QLineEdit* edit = dialog.findChild<QLineEdit*>("Edit1");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->width(), 129);
    EXPECT_EQ(edit->toolTip(), "Geben Sie hier die Portadresse der gewünschten Schnittstelle ein");

    QCheckBox* check = dialog.findChild<QCheckBox*>("CheckBox1");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), "&Bidirektional");
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->toolTip(), "Auswählen, wenn Sie eine ECP/EPP oder PS/2 bidirektionale "
                                "Druckerschnittstelle haben. Kann zu Problemen führen, dann abschalten.");

    QPushButton* ok = dialog.findChild<QPushButton*>("BitBtn1");
    QPushButton* cancel = dialog.findChild<QPushButton*>("BitBtn2");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(cancel->text(), "Abbrechen");

    // Tab order: the focusable controls in the focus chain, starting at the list.
    const std::vector<QWidget*> expected{combo, edit, check, ok, cancel};
    std::vector<QWidget*> chain;
    QWidget* w = combo;
    // The focus chain is a ring through all widgets of the window, labels included, so those not
    // expected are skipped. The walk ends back at the list or once five controls are found; a
    // missing control thus gives a shorter chain, not an endless loop.
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != combo && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_F(PortDialog, OpensCentredOnTheScreen)
{
    QPoint offset;
    dialog.SetModalRun([&offset](TPrinterForm& d) {
        d.show();
        // Measured while the dialog is shown, with the frame included, since the window as a whole
        // is to be centred.
        offset = d.frameGeometry().center() - d.screen()->availableGeometry().center();
        d.reject();
        return d.result();
    });
    uint16_t address = 888;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);
    // Both centres are whole pixels, so each axis may be off by one: 1 + 1 gives 2.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
}

// The first two values go into the dialog and must come back unchanged after OK; the others are
// what it must show on opening.
struct Opening {
    uint16_t address;
    bool bidirectional;
    int entry;
    QString text;
    bool enabled;
};

// GoogleTest finds this by the argument's type and uses it to name the case in a failure, instead
// of dumping the bytes.
void PrintTo(const Opening& c, std::ostream* os)
{
    *os << c.address << (c.bidirectional ? " bidirectional" : "");
}

// PortDialog already is a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class OpeningTable : public PortDialog, public ::testing::WithParamInterface<Opening> {};

TEST_P(OpeningTable, FillsTheControlsAndOkKeepsBothValues)
{
    const Opening& c = GetParam();
    Script(nullptr, Close::Ok);
    uint16_t address = c.address;
    bool bidirectional = c.bidirectional;
    RunPortDialog(dialog, address, bidirectional);

    EXPECT_EQ(opened.entry, c.entry);
    EXPECT_EQ(opened.text, c.text);
    EXPECT_EQ(opened.enabled, c.enabled);
    // The field is white when it can be edited and has the button colour when it is locked.
    EXPECT_EQ(opened.base, c.enabled ? QColor(Qt::white) : ButtonFace());
    EXPECT_EQ(opened.checked, c.bidirectional);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(bidirectional, c.bidirectional);
}

// The opening text has four upper-case hex digits, filled up with zeros: 888 is $0378, 956 is
// $03BC. Only 888 and 632 select an LPT entry; the ends of the range, 0 and 65535, fall under
// "andere".
INSTANTIATE_TEST_SUITE_P(Addresses, OpeningTable,
                         ::testing::Values(Opening{888, false, TPrinterForm::kEntryLpt1, "$0378", false},
                                           Opening{632, true, TPrinterForm::kEntryLpt2, "$0278", false},
                                           Opening{956, false, TPrinterForm::kEntryOther, "$03BC", true},
                                           Opening{760, true, TPrinterForm::kEntryOther, "$02F8", true},
                                           Opening{0, false, TPrinterForm::kEntryOther, "$0000", true},
                                           Opening{65535, false, TPrinterForm::kEntryOther, "$FFFF", true}),
                         [](const ::testing::TestParamInfo<Opening>& info) {
                             // Test names may hold only letters and digits and must differ, which
                             // the addresses here do.
                             return "Port" + std::to_string(info.param.address);
                         });

// One path through the dialog: open with start, make the picks in order, type if asked, press OK,
// and compare the address.
struct Choice {
    const char* name;
    uint16_t start;
    std::vector<int> picks;
    // No value leaves the field as the picks left it, which is different from typing an empty
    // text.
    std::optional<QString> typed;  // typed into the field after the picks
    uint16_t expected;
};

void PrintTo(const Choice& c, std::ostream* os)
{
    *os << c.name;
}

class ChoiceTable : public PortDialog, public ::testing::WithParamInterface<Choice> {};

TEST_P(ChoiceTable, OkTakesTheAddress)
{
    const Choice& c = GetParam();
    Script(
        [&c](TPrinterForm& d) {
            // Picks come before typing because picking an LPT entry writes its own address into
            // the field, and picking "andere" unlocks it.
            for (int entry : c.picks)
                Pick(d, entry);
            if (c.typed)
                Type(d, *c.typed);
        },
        Close::Ok);
    uint16_t address = c.start;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_EQ(address, c.expected);
}

constexpr int kLpt1 = TPrinterForm::kEntryLpt1;
constexpr int kLpt2 = TPrinterForm::kEntryLpt2;
constexpr int kOther = TPrinterForm::kEntryOther;

// An LPT entry decides the address whatever the field says, while "andere" reads the field and so
// keeps the address of the entry picked before. Numbers are cut to 16 bits: 70000 - 65536 is 4464,
// and -1 becomes 65535.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceTable,
    ::testing::Values(Choice{"Lpt2FromLpt1", 888, {kLpt2}, std::nullopt, 632},
                      Choice{"Lpt2WhateverTheFieldSays", 956, {kLpt2}, QString("1234"), 632},
                      Choice{"Lpt1FromLpt2", 632, {kLpt1}, std::nullopt, 888},
                      Choice{"OtherKeepsLpt1Text", 888, {kLpt1, kOther}, std::nullopt, 888},
                      Choice{"OtherKeepsLpt2Text", 888, {kLpt2, kOther}, std::nullopt, 632},
                      Choice{"OtherHexWith0x", 888, {kOther}, QString("0x2F8"), 760},
                      Choice{"OtherDecimal", 956, {}, QString("888"), 888},
                      Choice{"OtherDollarHex", 956, {}, QString("$3bc"), 956},
                      Choice{"OtherLeadingBlank", 956, {}, QString(" 632"), 632},
                      Choice{"OtherLow16Bits", 956, {}, QString("70000"), 4464},
                      Choice{"OtherMinusOne", 956, {}, QString("-1"), 65535}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

TEST_F(PortDialog, PickingAnEntrySetsTheFieldAndItsState)
{
    std::vector<Shown> seen;
    Script(
        [&seen](TPrinterForm& d) {
            Pick(d, kLpt2);
            seen.push_back(Look(d));
            Pick(d, kLpt1);
            seen.push_back(Look(d));
            Pick(d, kOther);
            seen.push_back(Look(d));
        },
        Close::Cancel);
    // 956 opens on "andere", so the first pick is a real change of entry.
    uint16_t address = 956;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);

    ASSERT_EQ(seen.size(), 3u);
    // A pick writes three digits, $278, where the opening writes four, $0278.
    EXPECT_EQ(seen[0].text, "$278");
    EXPECT_FALSE(seen[0].enabled);
    EXPECT_EQ(seen[0].base, ButtonFace());
    EXPECT_EQ(seen[1].text, "$378");
    EXPECT_FALSE(seen[1].enabled);
    // "andere" after LPT 1 leaves its address, ready to be edited.
    EXPECT_EQ(seen[2].entry, kOther);
    EXPECT_EQ(seen[2].text, "$378");
    EXPECT_TRUE(seen[2].enabled);
    EXPECT_EQ(seen[2].base, QColor(Qt::white));
}

TEST_F(PortDialog, DecimalEntryOfAStandardPortSelectsItNextTime)
{
    // Typing works without a pick because 956 opens with the field unlocked.
    Script([](TPrinterForm& d) { Type(d, "888"); }, Close::Ok);
    uint16_t address = 956;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);
    // The second opening starts from this address, so its checks mean nothing if it is wrong.
    ASSERT_EQ(address, 888);

    Script(nullptr, Close::Cancel);
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_EQ(opened.entry, kLpt1);
    // The typed 888 comes back in the opening's own form, as hex and with the field locked.
    EXPECT_EQ(opened.text, "$0378");
    EXPECT_FALSE(opened.enabled);
}

TEST_F(PortDialog, TextThatIsNoIntegerIsReportedAndKeepsTheAddress)
{
    // Letters, nothing, blanks alone, a number with a letter behind it, and a hex sign without
    // digits.
    for (const QString& text : {QString("abc"), QString(""), QString("  "), QString("12a"), QString("$")}) {
        // The check box cannot be changed by the user; changing it here shows that the flag
        // is taken before the address fails.
        Script(
            [&text](TPrinterForm& d) {
                Type(d, text);
                d.CheckBox1()->setChecked(true);
            },
            Close::Ok);
        uint16_t address = 956;
        bool bidirectional = false;
        try {
            RunPortDialog(dialog, address, bidirectional);
            // Reached only when the call returns normally; the error has to come out of
            // RunPortDialog to the caller.
            ADD_FAILURE() << "no error for '" << text.toStdString() << "'";
        } catch (const std::runtime_error& e) {
            // The message quotes the text as typed, so the two blanks stay between the quotes.
            EXPECT_EQ(std::string(e.what()), "'" + text.toStdString() + "' ist kein gültiger Integerwert");
        }
        EXPECT_EQ(address, 956);
        EXPECT_TRUE(bidirectional);
    }
}

TEST_F(PortDialog, CancelChangesNothing)
{
    Script(
        [](TPrinterForm& d) {
            // Entry, text and check box all move away from the starting values, so each would show
            // if Cancel let it through.
            Pick(d, kOther);
            Type(d, "1234");
            d.CheckBox1()->setChecked(false);
        },
        Close::Cancel);
    uint16_t address = 632;
    bool bidirectional = true;
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_EQ(address, 632);
    EXPECT_TRUE(bidirectional);

    // Nothing of the cancelled edit shows at the next opening.
    Script(nullptr, Close::Cancel);
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_EQ(opened.entry, kLpt2);
    EXPECT_EQ(opened.text, "$0278");
    EXPECT_TRUE(opened.checked);
}

TEST_F(PortDialog, EnterIsOkAndEscapeIsCancel)
{
    // Both keys follow the same typed text: Return takes 0x2F8, which is 760, and Escape leaves
    // 956.
    const struct {
        Qt::Key key;
        uint16_t expected;
    } cases[] = {{Qt::Key_Return, 760}, {Qt::Key_Escape, 956}};
    for (const auto& c : cases) {
        dialog.SetModalRun([&c](TPrinterForm& d) {
            d.show();
            Type(d, "0x2F8");
            // The key goes to the field, where the user would be typing, and must still close the
            // dialog. Script is not used here because it would press a button.
            QTest::keyClick(d.Edit1(), c.key);
            EXPECT_FALSE(d.isVisible());
            return d.result();
        });
        uint16_t address = 956;
        bool bidirectional = false;
        RunPortDialog(dialog, address, bidirectional);
        EXPECT_EQ(address, c.expected) << c.key;
    }
}

TEST_F(PortDialog, EnterOnTheFocusedCancelButtonCancels)
{
    dialog.SetModalRun([](TPrinterForm& d) {
        d.show();
        Type(d, "0x2F8");
        // OK is the default button, so Return could end up there; with the focus on Cancel it must
        // press Cancel. If OK were taken, the address would be 760.
        d.BitBtn2()->setFocus();
        QTest::keyClick(d.BitBtn2(), Qt::Key_Return);
        return d.result();
    });
    uint16_t address = 956;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_EQ(address, 956);
}

TEST_F(PortDialog, WithoutAScriptTheDialogRunsModally)
{
    // Without a function the dialog runs its real modal loop, which the other tests replace.
    dialog.SetModalRun(nullptr);
    bool wasModal = false;
    // Queued before RunPortDialog because that call blocks; the timer fires once the modal loop
    // handles events.
    QTimer::singleShot(0, &dialog, [this, &wasModal] {
        wasModal = dialog.isVisible() && dialog.isModal();
        Pick(dialog, kLpt2);
        // This click ends the modal loop; without it RunPortDialog would not return.
        QTest::mouseClick(dialog.BitBtn1(), Qt::LeftButton);
    });
    uint16_t address = 888;
    bool bidirectional = false;
    RunPortDialog(dialog, address, bidirectional);
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(address, 632);
}

}  // namespace
