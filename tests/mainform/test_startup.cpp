// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include "printerform.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWindow>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Covers the window's life from creation to closing: the bytes of the first initialisation, the
// reaction to each control, the port dialog and the settings file. Expected byte sequences are put
// together from single commands and compared with what the recorder saw. Tests that need several
// starts create, close and reset the window in a loop. They delete the settings file first where
// it matters, because closing writes the current address into it and the next window would begin
// with that.
std::vector<BusByte> Concat(std::initializer_list<std::vector<BusByte>> parts)
{
    std::vector<BusByte> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The end is clamped to the vector, so a recording that is too short gives a shorter slice and a
// failed comparison: 10 bytes from 8 with count 4 give 2. The start is not clamped and must not
// lie past the end.
std::vector<BusByte> Slice(const std::vector<BusByte>& v, size_t from, size_t count)
{
    return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(v.size(), from + count))};
}

// Hidden tabs stay in the widget and keep their index, so they have to be filtered out by
// visibility.
QStringList VisibleTabs(QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            names << tabs->tabText(i);
    return names;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using MainForm_ = MainFormFixture;

TEST_F(MainForm_, NothingIsWrittenBeforeTheWindowIsShown)
{
    Create();
    EXPECT_TRUE(rec.writes.empty());
    // The organisation is already 2 while the radio group still stands at 0. Showing the window
    // brings the two together, and nothing may be sent before that.
    EXPECT_EQ(form->FOrganisation, 2);
    EXPECT_EQ(ui().RadioGroup1->ItemIndex(), 0);
}

TEST_F(MainForm_, StartUpInitialisesTwoGraphicsPagesExactlyOnce)
{
    Create();
    form->show();
    const auto bytes = Bytes();
    // In SYSTEM SET, 7 and 7 are the 8 x 8 cell less one, 0x28 the 40 bytes a line and 0xEF the
    // 240 lines less one. SCROLL puts block 1 at 0 and block 2 at 0x3000, with 0xF0 = 240 lines
    // each.
    const auto setup = Concat({Cmd(0x40, {0x30, 7, 7, 0x28, 0x2C, 0xEF, 0x28, 0}), Cmd(0x44, {0, 0, 0xF0, 0, 0x30, 0xF0}),
                               Cmd(0x5D, {0x04, 0x86}), Cmd(0x4C, {}), Cmd(0x5B, {0x0C}), Cmd(0x5A, {0}),
                               Cmd(0x59, {0x34}),
                               // the height field becomes 8 in this organisation and sends the cursor form again
                               Cmd(0x5D, {0x04, 0x87})});
    ASSERT_GE(bytes.size(), setup.size());
    EXPECT_EQ(Slice(bytes, 0, setup.size()), setup);
    EXPECT_EQ(Count(0x40), 1);
    EXPECT_EQ(Count(0x42), 2) << "both pages are sent";
    // Page 1 from 0, page 2 from 0x3000, each 9600 bytes, each followed by the cursor position.
    size_t at = setup.size();
    for (int start : {0x0000, 0x3000}) {
        // Four bytes come before the data: the cursor command with its two address bytes and the
        // memory write command.
        EXPECT_EQ(Slice(bytes, at, 4), Concat({Cmd(0x46, {start & 0xFF, start >> 8}), Cmd(0x42, {})}));
        at += 4 + 9600;
        EXPECT_EQ(Slice(bytes, at, 3), Cmd(0x46, {0, 0}));
        at += 3;
    }
    // Nothing may follow the second page, which also rules out a second initialisation.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(ui().RadioGroup1->ItemIndex(), 2);
    EXPECT_EQ(VisibleTabs(ui().PageControl1), (QStringList{"Grafikseite &1", "Grafikseite &2", "&Cursor"}));
    EXPECT_EQ(ui().PageControl1->currentWidget(), ui().TabSheet4);
    EXPECT_FALSE(ui().SpinEdit4->isEnabled());
    EXPECT_EQ(ui().SpinEdit4->Value(), 8);
    EXPECT_FALSE(ui().RadioGroup4->isEnabled());
    EXPECT_EQ(ui().RadioGroup4->ItemIndex(), 1);
}

TEST_F(MainForm_, OrganisationChangesShowTheirTabsAndPage)
{
    struct Step {
        int organisation;
        int frontBefore; // -1: leave as it is
        QStringList tabs;
        QWidget* Ui::TMainForm::*front;
    };
    CreateAndShow();
    // The steps build on each other, since each starts from the organisation and the front tab the
    // one before left. frontBefore counts hidden tabs too: 0 is graphics page 1, 2 the text page
    // and 3 the cursor page.
    const Step steps[] = {
        {0, -1, {"&Textseite", "&Cursor"}, &Ui::TMainForm::TabSheet3},
        {2, -1, {"Grafikseite &1", "Grafikseite &2", "&Cursor"}, &Ui::TMainForm::TabSheet4},
        {1, -1, {"Grafikseite &1", "&Textseite", "&Cursor"}, &Ui::TMainForm::TabSheet3},
        {2, 0, {"Grafikseite &1", "Grafikseite &2", "&Cursor"}, &Ui::TMainForm::TabSheet1}, // page 1 stays in front
        {0, 3, {"&Textseite", "&Cursor"}, &Ui::TMainForm::TabSheet3},
        {1, 3, {"Grafikseite &1", "&Textseite", "&Cursor"}, &Ui::TMainForm::TabSheet3},
        {2, 2, {"Grafikseite &1", "Grafikseite &2", "&Cursor"}, &Ui::TMainForm::TabSheet4}, // text hidden: cursor
    };
    for (const Step& s : steps) {
        // Moved before the recorder is cleared and the organisation changes, as the user's own
        // choice of tab.
        if (s.frontBefore >= 0)
            ui().PageControl1->setCurrentIndex(s.frontBefore);
        rec.Clear();
        ui().RadioGroup1->SetItemIndex(s.organisation);
        EXPECT_EQ(form->FOrganisation, s.organisation);
        EXPECT_EQ(VisibleTabs(ui().PageControl1), s.tabs) << s.organisation;
        EXPECT_EQ(ui().PageControl1->currentWidget(), ui().*(s.front)) << s.organisation;
        EXPECT_EQ(Count(0x40), 1) << "one initialisation per change";
    }
}

TEST_F(MainForm_, ChoosingTheSelectedOrganisationSendsNothing)
{
    CreateAndShow();
    ui().RadioGroup1->SetItemIndex(2);
    // A click on the button that is already checked takes another way in than SetItemIndex, so
    // both are tried.
    ui().RadioGroup1->Button(2)->click();
    EXPECT_TRUE(rec.writes.empty());
}

TEST_F(MainForm_, ControlsActOnTheDisplayAtOnce)
{
    CreateAndShow();
    struct Case {
        const char* what;
        std::function<void(Ui::TMainForm&)> act;
        std::vector<BusByte> bytes;
    };
    const Case cases[] = {
        {"display off", [](Ui::TMainForm& u) { u.CheckBox1->SetChecked(false); }, Cmd(0x58, {0x34})},
        {"display on", [](Ui::TMainForm& u) { u.CheckBox1->SetChecked(true); }, Cmd(0x59, {0x34})},
        {"xor", [](Ui::TMainForm& u) { u.RadioGroup2->SetItemIndex(1); }, Cmd(0x5B, {0x0D})},
        {"cursor flashing", [](Ui::TMainForm& u) { u.RadioGroup6->SetItemIndex(2); }, Cmd(0x59, {0x36})},
        {"page 1 blinking", [](Ui::TMainForm& u) { u.RadioGroup3->SetItemIndex(2); }, Cmd(0x59, {0x3A})},
        {"page 2 off", [](Ui::TMainForm& u) { u.RadioGroup7->SetItemIndex(0); }, Cmd(0x59, {0x0A})},
        {"text group in organisation 2", [](Ui::TMainForm& u) { u.RadioGroup5->SetItemIndex(3); },
         Cmd(0x59, {0x0A})},
        {"cursor width", [](Ui::TMainForm& u) { u.SpinEdit3->SetValue(3); }, Cmd(0x5D, {0x02, 0x87})},
        {"cursor column", [](Ui::TMainForm& u) { u.SpinEdit1->SetValue(40); }, Cmd(0x46, {0x27, 0x00})},
        {"cursor line", [](Ui::TMainForm& u) { u.SpinEdit2->SetValue(240); }, Cmd(0x46, {0x7F, 0x25})},
    };
    for (const Case& c : cases) {
        rec.Clear();
        c.act(ui());
        EXPECT_EQ(Bytes(), c.bytes) << c.what;
    }
}

TEST_F(MainForm_, CursorFieldsAreFittedToTheNewGeometry)
{
    CreateAndShow();
    ui().SpinEdit2->SetValue(240);
    ui().RadioGroup1->SetItemIndex(0); // 30 rows: 240 mod 31
    // The value is taken modulo the new maximum plus one, not cut to the maximum: 240 - 7 * 31 =
    // 23.
    EXPECT_EQ(ui().SpinEdit2->Value(), 23);
    EXPECT_EQ(ui().SpinEdit2->maximum(), 30);
    EXPECT_TRUE(ui().SpinEdit4->isEnabled());
    EXPECT_TRUE(ui().RadioGroup4->isEnabled());
    EXPECT_EQ(ui().SpinEdit3->maximum(), 8);

    ui().RadioGroup1->SetItemIndex(2);
    // 31 is still valid with 240 lines and is one more than the 30 text rows allow, which is the
    // value that wraps to 0.
    ui().SpinEdit2->SetValue(31);
    ui().RadioGroup1->SetItemIndex(1); // 31 mod 31 = 0, kept at the minimum
    EXPECT_EQ(ui().SpinEdit2->Value(), 1);
}

// Guarded has to catch the exception, report its text and still finish the operation, so that the
// next control works as usual.
TEST_F(MainForm_, AnErrorInAHandlerIsShownAndTheProgramGoesOn)
{
    CreateAndShow();
    const int flushes = rec.flushes;
    form->Guarded([] { throw std::runtime_error("Testfehler"); });
    EXPECT_EQ(errors, QStringList{"Testfehler"});
    EXPECT_EQ(rec.flushes, flushes + 1) << "the end of an operation flushes the sinks";
    ui().CheckBox1->SetChecked(false);
    EXPECT_EQ(Bytes(), Cmd(0x58, {0x34}));
}

TEST_F(MainForm_, NewPortAddressTakesEffectWithTheNextByte)
{
    CreateAndShow();
    QSignalSpy spy(form.get(), &TMainForm::PortAddressChanged);
    // Set directly and not through the dialog. The port address is looked up when a byte is
    // written, so no further call is needed.
    form->FPortAddress = 0x278;
    ui().CheckBox1->SetChecked(false);
    EXPECT_TRUE(Bytes().empty());
    EXPECT_EQ(DecodeBus(rec.writes, 0x278), Cmd(0x58, {0x34}));
    EXPECT_EQ(spy.count(), 0) << "only the port dialog announces a new address";
}

TEST_F(MainForm_, PortMenuRunsTheDialogAndItsAddressReachesThePort)
{
    struct Case {
        const char* what;
        int entry;
        const char* other; // Edit1's text for "andere"
        bool ok;
        uint16_t port;
    };
    // PortChosen follows every OK, PortAddressChanged an OK with a different address. The last
    // case separates the two: LPT1 is confirmed while 0x378 is already in use.
    const Case cases[] = {
        {"LPT2", TPrinterForm::kEntryLpt2, "", true, 0x278},
        {"andere", TPrinterForm::kEntryOther, "0x3BC", true, 0x3BC},
        {"Abbrechen", TPrinterForm::kEntryLpt2, "", false, 0x378},
        {"LPT1 wieder", TPrinterForm::kEntryLpt1, "", true, 0x378}, // chosen, not changed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QString::fromStdString(IniPath())); // start at 0x378 each time
        CreateAndShow();
        TPrinterForm printer;
        form->SetDialogs(nullptr, &printer);
        int opened = 0;
        // Stands in for the modal dialog: it makes the entries and returns the button pressed. The
        // entries are made before a cancel as well, and must then have no effect.
        printer.SetModalRun([&](TPrinterForm& d) {
            ++opened;
            d.ComboBox1()->setCurrentIndex(c.entry);
            d.Edit1()->setText(QString::fromLatin1(c.other));
            return c.ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        // Both spies have to exist before the menu entry is triggered, since they record nothing
        // that came earlier.
        QSignalSpy spy(form.get(), &TMainForm::PortAddressChanged);
        QSignalSpy chosen(form.get(), &TMainForm::PortChosen); // a lost adapter is opened again on it
        ui().Druckerschnittstelle1->trigger();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(chosen.count(), c.ok ? 1 : 0);
        EXPECT_TRUE(rec.writes.empty()) << "the dialog alone writes nothing";
        // The checkbox sends one known command, whose address shows where the port now writes.
        ui().CheckBox1->SetChecked(false);
        EXPECT_EQ(DecodeBus(rec.writes, c.port), Cmd(0x58, {0x34}));
        if (c.port != 0x378) {
            EXPECT_TRUE(Bytes().empty());
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.front().front().value<uint16_t>(), c.port);
        } else {
            EXPECT_EQ(spy.count(), 0);
        }
        form->close();
        // The window goes before the printer dialog it points to, which ends with this pass of the
        // loop.
        form.reset();
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainForm_, EveryWayToCloseRunsTheCloseHandler)
{
    struct Case {
        const char* what;
        std::function<void(TMainForm&)> close;
    };
    const Case cases[] = {
        {"button", [](TMainForm& f) { f.Controls()->BitBtn10->click(); }},
        {"menu", [](TMainForm& f) { f.Controls()->Beenden1->trigger(); }},
        {"title bar", [](TMainForm& f) { f.windowHandle()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(QString::fromStdString(IniPath()));
        Create();
        form->show();
        form->FPortAddress = 632;
        form->FBidirectional = true;
        // The native window exists once the widget has been shown, and the title bar case closes
        // through it.
        ASSERT_NE(form->windowHandle(), nullptr);
        c.close(*form);
        EXPECT_FALSE(form->isVisible());
        // Values that differ from the defaults show that the handler ran. The address is written
        // in decimal, 632 for 0x278.
        EXPECT_EQ(ReadFile(IniPath()), "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=1\n");
        form.reset();
    }
    EXPECT_TRUE(errors.isEmpty());
}

// --- The settings file ----------------------------------------------------------------------------

struct SettingsCase {
    const char* content; // nullptr: no file
    uint16_t address;
    bool bidirectional;
    const char* written;
};

TEST_F(MainForm_, SettingsAreReadAtCreationAndWrittenAtEveryClose)
{
    // Addresses may be decimal or hexadecimal with 0x or $, and text that is no number gives 888,
    // which is 0x378. Larger values keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes
    // 65535. Any nonzero LPTBIDIR counts as true and is written back as 1. The last case keeps
    // comments, foreign sections and unknown keys in place and appends the missing key to its
    // section.
    const SettingsCase cases[] = {
        {nullptr, 888, false, "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=0x278\n", 632, false, "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=$3BC\n", 956, false, "[COMMON]\nLPTADDRESS=956\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=abc\n", 888, false, "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=70000\n", 4464, false, "[COMMON]\nLPTADDRESS=4464\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=-1\n", 65535, false, "[COMMON]\nLPTADDRESS=65535\nLPTBIDIR=0\n"},
        {"[COMMON]\nLPTADDRESS=888\nLPTBIDIR=5\n", 888, true, "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=1\n"},
        {"; Kommentar\n[Other]\nKey=Value\n\n[COMMON]\nLPTBIDIR=0\nX=1\n", 888, false,
         "; Kommentar\n[Other]\nKey=Value\n\n[COMMON]\nLPTBIDIR=0\nX=1\nLPTADDRESS=888\n"},
    };
    for (const SettingsCase& c : cases) {
        QFile::remove(QString::fromStdString(IniPath()));
        if (c.content)
            std::ofstream(IniPath(), std::ios::binary) << c.content;
        Create();
        EXPECT_EQ(form->FPortAddress, c.address) << (c.content ? c.content : "(no file)");
        EXPECT_EQ(form->FBidirectional, c.bidirectional);
        // The window was never shown in this test, and closing it has to write the settings all
        // the same.
        form->close();
        EXPECT_EQ(ReadFile(IniPath()), c.written) << (c.content ? c.content : "(no file)");
        form.reset();
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainForm_, UnwritableSettingsAreReportedAndTheWindowClosesAnyway)
{
    const std::string ini = IniPath();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // permissions change. File and directory both lose write permission, which blocks writing in
    // place as well as replacing the file.
    std::ofstream(ini) << "[COMMON]\nLPTADDRESS=632\n";
    ::chmod(ini.c_str(), 0444);
    ::chmod(dir.path().toLocal8Bit().constData(), 0555);
    Create();
    form->show();
    QSignalSpy closed(form.get(), &TMainForm::Closed);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(closed.count(), 1);
    // One message, naming the file, and no more: a failed save must neither keep the window open
    // nor damage the old contents.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().contains(QString::fromStdString(ini))) << errors.front().toStdString();
    EXPECT_EQ(ReadFile(ini), "[COMMON]\nLPTADDRESS=632\n");
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    // The directory has its write permission back by now, so the temporary directory can be
    // removed when the test ends.
    form.reset();
}

} // namespace
