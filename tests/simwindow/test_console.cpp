// SPDX-License-Identifier: GPL-3.0-or-later
// The command console: a line typed goes to the bus the windows write to, reads are answered and say by
// whom, errors send nothing, history and completion, scripts with progress and cancel, what was typed saved.
#include "busdecode.h"
#include "commandconsole.h"
#include "simwindow.h"
#include "ui_commandconsole.h"
#include "ui_simwindow.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using testsupport::C;
using testsupport::D;

// One fanout feeds both the recorder and the display model, so a test can check the raw port
// writes and the memory they lead to. The console is built from fanout, base and module and must
// stay declared after them: members are set up in declaration order and destroyed in reverse.
struct ConsoleRig {
    drv::PortRecorder recorder;
    sim::Module module;
    drv::PortFanout fanout;
    uint16_t base = 0x378;
    CommandConsole console{fanout, base, module};
    ConsoleRig()
    {
        // This runs after the console has been built, so both sinks join a fanout that the console
        // already holds.
        fanout.Add(&recorder);
        fanout.Add(&module);
    }
    // Decodes everything recorded so far afresh on each call. The result counts command and data
    // bytes on the display bus, not single port writes, which is why tests can compare its size
    // with byte counts.
    std::vector<testsupport::BusByte> Bus() const { return testsupport::DecodeBus(recorder.writes, base); }
    // Replaces whatever stands in the line, also a refused line left there, and sends a real
    // Return key, so the widget's own handling is tested. It does not wait: after a PAUSE the
    // console is still running when this returns.
    void Type(const QString& line)
    {
        Ui::CommandConsole& ui = console.Controls();
        ui.commandEdit->setFocus();
        ui.commandEdit->setText(line);
        QTest::keyClick(ui.commandEdit, Qt::Key_Return);
    }
    // Waits in small steps with the event loop running, so timers and the window go on meanwhile.
    // Returns at once when nothing runs, and false if the console is still busy after the given
    // time.
    bool WaitDone(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (console.Running() && t.elapsed() < ms)
            QTest::qWait(5);
        return !console.Running();
    }
};

// A module that can be read: no problem reported, each read filled with 0x5A. In binary that is
// 0101 1010, so bit 6 is set and a status read must give "D6 = 1".
class ScriptReader : public drv::BusReader {
public:
    std::string ReadProblem() const override { return {}; }
    void Read(bool, uint8_t* into, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            into[i] = 0x5A;
    }
    bool Fetch() override { return true; }
    std::string ReadError() const override { return {}; }
};

TEST(Console, EnterSendsThroughTheBusAndTheVirtualDisplayAnswers)
{
    ConsoleRig rig;
    rig.console.show();
    rig.Type(QStringLiteral("csrw 1234"));
    rig.Type(QStringLiteral("CSRR"));
    // The cursor must go back to 0000 before the text is written, as it stood at 1234, and again
    // before MREAD, as writing the two characters moved it on.
    rig.Type(QStringLiteral("CSRW 0000"));
    rig.Type(QStringLiteral("MWRITE \"OK\""));
    rig.Type(QStringLiteral("CSRW 0000"));
    rig.Type(QStringLiteral("MREAD 2"));
    rig.Type(QStringLiteral("STATUS"));
    ASSERT_TRUE(rig.WaitDone());
    const QString out = rig.console.OutputText();
    EXPECT_TRUE(out.contains(QStringLiteral("> csrw 1234"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("CSRR 1234 (Simulation)"))) << out.toStdString();
    // 4F and 4B are the character codes of O and K, so the answer shows the same two bytes as hex
    // and as text.
    EXPECT_TRUE(out.contains(QStringLiteral("MREAD 4F 4B „OK“ (Simulation)"))) << out.toStdString();
    // The status value is left open, since it may differ from run to run; just its form and a D6
    // of 0 or 1 are checked.
    EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("STATUS [0-9A-F]{2}: D6 = [01] \\(Simulation\\)"))))
        << out.toStdString();
    // The virtual display took the bytes as every write: its memory holds the text.
    EXPECT_EQ(rig.module.Memory(0), 'O');
    EXPECT_EQ(rig.module.Memory(1), 'K');
    // 0x46 is the command byte of CSRW, the first line typed.
    EXPECT_EQ(rig.Bus().front(), C(0x46));
    // A line that was accepted leaves the field empty, unlike one with an error.
    EXPECT_TRUE(rig.console.Controls().commandEdit->text().isEmpty());
}

TEST(Console, ModuleWithRdAnswersAndOneWithoutSaysWhy)
{
    ConsoleRig rig;
    ScriptReader reader;
    // The reader is handed over as a function that gives a pointer and a reason. Here the pointer
    // is set, so the answer comes from it and is marked "Modul".
    rig.console.SetReader([&] { return CommandConsole::Reader{&reader, {}}; });
    rig.Type(QStringLiteral("STATUS"));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("STATUS 5A: D6 = 1 (Modul)")));
    // Without a pointer the console falls back to the simulation and gives the reason passed
    // along. The model's cursor has not been moved in this test, so it answers 0000.
    rig.console.SetReader([&] { return CommandConsole::Reader{nullptr, "der Parallelport hat kein /RD"}; });
    rig.Type(QStringLiteral("CSRR"));
    const QString out = rig.console.OutputText();
    EXPECT_TRUE(out.contains(QStringLiteral("CSRR 0000 (Simulation)"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Das Modul kann nicht lesen (der Parallelport hat kein /RD)"))) << out.toStdString();
}

TEST(Console, LineWithAnErrorIsRedSendsNothingAndStaysForMending)
{
    ConsoleRig rig;
    // Columns count from 1 and include the blanks in front: two blanks, MWRITE in 3 to 8, 41 in 10
    // and 11, so the bad 4G starts at column 13.
    rig.Type(QStringLiteral("  MWRITE 41 4G"));
    // The 41 before the error is valid and still must not go out: a line is sent whole or not at
    // all.
    EXPECT_TRUE(rig.recorder.writes.empty());
    const QString out = rig.console.OutputText();
    EXPECT_TRUE(out.contains(QStringLiteral("Fehler (Spalte 13): nach MWRITE wird ein Byte in Hex"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("nichts gesendet")));
    EXPECT_TRUE(rig.console.Controls().outputView->document()->toHtml().contains(QStringLiteral("#c00000")));
    EXPECT_EQ(rig.console.Controls().commandEdit->text(), QStringLiteral("  MWRITE 41 4G"));
    EXPECT_TRUE(rig.console.Typed().isEmpty());
}

TEST(Console, WarningIsShownAndTheLineSent)
{
    ConsoleRig rig;
    rig.Type(QStringLiteral("HDOT SCR 09"));
    // The value goes out unchanged as data after the command 0x5A, although the warning says it
    // lies outside the range.
    EXPECT_EQ(rig.Bus(), (std::vector<testsupport::BusByte>{C(0x5A), D(0x09)}));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("Warnung (Spalte 10): HDOT SCR: 09 liegt außerhalb")));
}

TEST(Console, ArrowKeysGoThroughTheHistory)
{
    ConsoleRig rig;
    rig.Type(QStringLiteral("CSRW 0001"));
    rig.Type(QStringLiteral("CSRW 0002"));
    HistoryLineEdit* edit = rig.console.Controls().commandEdit;
    edit->setText(QStringLiteral("DISP"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("CSRW 0002"));
    QTest::keyClick(edit, Qt::Key_Up);
    // The second Up reaches the oldest entry and this third one must stay there, so a single Down
    // then leads to the second entry.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("CSRW 0001"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("CSRW 0002"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("DISP")); // what was being typed
}

TEST(Console, CompletesCommandNames)
{
    ConsoleRig rig;
    rig.console.show();
    QCompleter* completer = rig.console.Controls().commandEdit->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix(QStringLiteral("sys"));
    // The prefix matches without regard to case. The completion ends in a blank because parameters
    // follow; CSRR below takes none and has no blank.
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("SYSTEM SET "));
    completer->setCompletionPrefix(QStringLiteral("DISP O"));
    EXPECT_EQ(completer->completionCount(), 2);
    completer->setCompletionPrefix(QStringLiteral("csrr"));
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("CSRR"));
}

TEST(Console, ScriptRunsWithProgressAndCanBeCancelled)
{
    ConsoleRig rig;
    rig.console.show();
    // Several pieces before a long pause, as many after it.
    std::string text = "CSRW 0000\n";
    std::string half;
    for (int i = 0; i < 500; ++i)
        half += "MWRITE 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    text += half + "PAUSE 60 s\n" + half;
    ASSERT_TRUE(rig.console.RunScriptText(text, QStringLiteral("lang.txt")));
    EXPECT_TRUE(rig.console.Running());
    EXPECT_TRUE(rig.console.Controls().progressBar->isVisible());
    QElapsedTimer t;
    t.start();
    // The script goes out while the event loop runs, so the test waits for 3 + 500 * 17 = 8503
    // bytes, all that comes before the pause, for at most five seconds.
    while (rig.Bus().size() < 3u + 500u * 17u && t.elapsed() < 5000)
        QTest::qWait(5);
    ASSERT_EQ(rig.Bus().size(), 3u + 500u * 17u);
    ASSERT_TRUE(rig.console.Running());
    // The bar counts in thousandths of the whole script's bytes: 8503 * 1000 / 17003 gives 500 in
    // whole numbers.
    EXPECT_EQ(rig.console.Controls().progressBar->value(), (3 + 500 * 17) * 1000 / (3 + 1000 * 17));
    ASSERT_TRUE(rig.console.Controls().cancelButton->isEnabled());
    rig.console.Controls().cancelButton->click();
    EXPECT_FALSE(rig.console.Running());
    // Gives anything still queued the time to go out, so that the unchanged size proves the
    // cancel.
    QTest::qWait(50);
    EXPECT_EQ(rig.Bus().size(), 3u + 500u * 17u); // nothing more after the cancel
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("Skript lang.txt abgebrochen vor Zeile 503: 8.503 von 17.003 Bytes gesendet.")))
        << rig.console.OutputText().toStdString();
    EXPECT_FALSE(rig.console.Controls().progressBar->isVisible());

    rig.recorder.Clear();
    ASSERT_TRUE(rig.console.RunScriptText("CSRW 0042\nPAUSE 20 ms\nCSRR\n", QStringLiteral("kurz.txt")));
    ASSERT_TRUE(rig.WaitDone());
    const QString out = rig.console.OutputText();
    // A script's answers carry their line number. The read comes after the pause and still sees
    // the 0042 set before it.
    EXPECT_TRUE(out.contains(QStringLiteral("Zeile 3: CSRR 0042 (Simulation)"))) << out.toStdString();
    // Three bytes for CSRW and one for the CSRR command make 4; the pause sends none but counts as
    // a line.
    EXPECT_TRUE(out.contains(QStringLiteral("Skript kurz.txt gesendet: 4 Bytes, 3 Zeilen."))) << out.toStdString();
}

// A typed PAUSE holds the console; "Abbrechen" ends it, and the next line goes again.
TEST(Console, TypedPauseCanBeCancelled)
{
    ConsoleRig rig;
    rig.Type(QStringLiteral("PAUSE 60 s"));
    ASSERT_TRUE(rig.console.Running());
    rig.Type(QStringLiteral("CSRW 0000"));
    // Still empty: PAUSE itself puts nothing on the bus, and the line typed during it was refused,
    // not queued.
    EXPECT_TRUE(rig.recorder.writes.empty());
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("ein Befehl oder Skript läuft noch")));
    ASSERT_TRUE(rig.console.Controls().cancelButton->isEnabled());
    rig.console.Controls().cancelButton->click();
    EXPECT_FALSE(rig.console.Running());
    rig.Type(QStringLiteral("CSRW 0000"));
    // One command byte and two address bytes, from the second CSRW alone.
    EXPECT_EQ(rig.Bus().size(), 3u);
}

TEST(Console, ClosingTheWindowStopsTheScript)
{
    ConsoleRig rig;
    rig.console.show();
    ASSERT_TRUE(rig.console.RunScriptText("C 40\nPAUSE 60 s\nC 41\n", QStringLiteral("x.txt")));
    QTest::qWait(20);
    rig.console.close();
    EXPECT_FALSE(rig.console.Running());
    // Exactly the byte before the pause: closing must not let the script jump ahead to its last
    // line.
    EXPECT_EQ(rig.Bus(), (std::vector<testsupport::BusByte>{C(0x40)}));
}

TEST(Console, ScriptWithAnErrorSendsNothing)
{
    ConsoleRig rig;
    EXPECT_FALSE(rig.console.RunScriptText("CSRW 0000\nMWRITE 00\nCSRDIR 2\n", QStringLiteral("f.txt")));
    EXPECT_TRUE(rig.recorder.writes.empty());
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("f.txt:3:8: nach CSRDIR")));
    QTemporaryDir dir;
    EXPECT_FALSE(rig.console.RunScript(dir.filePath(QStringLiteral("fehlt.txt"))));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("kann nicht gelesen werden")));
}

TEST(Console, WhatWasTypedIsSavedAsAScriptThatSendsItAgain)
{
    ConsoleRig rig;
    rig.Type(QStringLiteral("SYSTEM SET 30 87 07 27 2F EF 28 00"));
    // A refused line must not reach the saved script, since one error would make the whole script
    // be refused when it is run again.
    rig.Type(QStringLiteral("bad line"));
    // A letter outside ASCII shows that saving and reading agree on the encoding.
    rig.Type(QStringLiteral("MWRITE \"Ä\""));
    const auto first = rig.Bus();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("getippt.txt"));
    ASSERT_TRUE(rig.console.SaveTyped(path));
    // A second rig starts with an empty recorder and a fresh model, so its bus holds nothing but
    // what the script sent.
    ConsoleRig again;
    ASSERT_TRUE(again.console.RunScript(path));
    ASSERT_TRUE(again.WaitDone());
    EXPECT_EQ(again.Bus(), first);
    QString error;
    // The folder "kein" does not exist, so the file cannot be created and the reason must be
    // filled in.
    EXPECT_FALSE(rig.console.SaveTyped(dir.filePath(QStringLiteral("kein/ordner.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// "Befehle …" and "Als Skript speichern …" of the simulation window.
TEST(SimulationWindowScript, ButtonAsksForTheConsoleAndTheLiveBusIsSavedAsScript)
{
    sim::Module module;
    SimulationWindow window(module);
    QSignalSpy asked(&window, &SimulationWindow::ConsoleRequested);
    window.findChild<QPushButton*>(QStringLiteral("consoleButton"))->click();
    EXPECT_EQ(asked.count(), 1);
    drv::NullSink none;
    drv::PortFanout fanout;
    fanout.Add(&module);
    uint16_t base = 0x378;
    drv::Bus bus(fanout, base);
    bus.WriteCommand(0x46);
    // The cursor address goes low byte first: 34 then 12 is written in the script as CSRW 1234.
    // Two commands and three data bytes make the 5 bytes expected below.
    bus.WriteData(0x34);
    bus.WriteData(0x12);
    bus.WriteCommand(0x42);
    bus.WriteData(0x41);
    EXPECT_EQ(window.LiveBytes().Size(), 5u);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("live.txt")).toStdString();
    drv::OutputFile file(path);
    ASSERT_TRUE(window.WriteScript(file, false));
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("live seit dem Start, 5 Bytes\nCSRW 1234\nMWRITE 41\n"), std::string::npos) << all;
}

} // namespace

// The newest line stays in view, also when the scroll bar appearing narrows the view and the lines wrap
// anew; a reader who scrolled back stays where they are.
TEST(Console, OutputFollowsTheNewestLine)
{
    ConsoleRig rig;
    rig.console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.console));
    QPlainTextEdit* view = rig.console.Controls().outputView;
    QFont bold = view->font();
    bold.setBold(true);
    const int advance = QFontMetrics(bold).horizontalAdvance(QLatin1Char('x'));
    const int margin = static_cast<int>(view->document()->documentMargin());
    // A line ("> " and the comment typed) that fits the view without the scroll bar, but not beside it.
    const int length = (view->viewport()->width() - 2 * margin - 2) / advance;
    // Whole-number division leaves less than one character unused, plus the 2 pixels. A bar wider
    // than that must take room the line needs, so the line wraps anew; otherwise the test would
    // prove nothing.
    ASSERT_GT(view->verticalScrollBar()->sizeHint().width(), advance + 2);
    // Four characters are taken off for the "> " of the echo and the "# " typed here: at a length
    // of 80, 76 times x.
    const QString line = QStringLiteral("# ") + QString(length - 4, QLatin1Char('x'));
    for (int i = 0; i < 40; ++i) {
        rig.Type(line);
        // One turn of the event loop per line, so that the layout and the bar's appearance happen
        // between lines as they do for a user.
        QTest::qWait(1);
    }
    QTest::qWait(20);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), bar->maximum());
    rig.Type(QStringLiteral("CSRR"));
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled back to read: the view stays there.
    bar->setValue(3);
    rig.Type(QStringLiteral("CSRR"));
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), 3);
}

// A long read's rows keep their columns in the view: the text of a short last row stands under the others'.
TEST(Console, LongReadKeepsItsColumns)
{
    ConsoleRig rig;
    // 31 bytes make a full row of 16 at +0000 and a short one of 15 at +0010.
    rig.Type(QStringLiteral("MREAD 31"));
    const QStringList lines = rig.console.OutputText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    const QString full = lines[lines.size() - 2], last = lines.back();
    ASSERT_TRUE(full.contains(QStringLiteral("+0000"))) << full.toStdString();
    ASSERT_TRUE(last.contains(QStringLiteral("+0010"))) << last.toStdString();
    // Taking off the characters of text, 15 and 16, leaves the column where the text starts, which
    // must be the same in both rows.
    EXPECT_EQ(last.size() - 15, full.size() - 16) << full.toStdString() << "\n" << last.toStdString();
}

// A FIFO (or a device) chosen as a script is refused at once: opening a FIFO nobody writes to would hold
// the window's thread for good.
TEST(Console, ScriptThatIsNoFileIsRefusedAtOnce)
{
    ConsoleRig rig;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(rig.console.RunScript(fifo));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("keine gewöhnliche Datei"))) << rig.console.OutputText().toStdString();
    // This device never comes to an end, so reading it whole would not finish either.
    EXPECT_FALSE(rig.console.RunScript(QStringLiteral("/dev/zero")));
    EXPECT_TRUE(rig.recorder.writes.empty());
}

// Lines pasted at once into the line: an error or a warning names which of them; columns count from the
// line as typed.
TEST(Console, PastedLinesNameTheLineOfAnError)
{
    ConsoleRig rig;
    // In the second line MWRITE fills columns 1 to 6, so 4G stands at column 8. The valid first
    // line is held back too: lines pasted together are checked as one.
    rig.Type(QStringLiteral("CSRW 0000\nMWRITE 4G"));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("Fehler (Zeile 2, Spalte 8): nach MWRITE")))
        << rig.console.OutputText().toStdString();
    EXPECT_TRUE(rig.recorder.writes.empty());
    rig.Type(QStringLiteral("CSRW 0000\nHDOT SCR 09"));
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("Warnung (Zeile 2, Spalte 10): HDOT SCR")))
        << rig.console.OutputText().toStdString();
    // A warning counts the blanks typed before the line, as an error does.
    rig.Type(QStringLiteral("  HDOT SCR 09"));
    // Two blanks move the value from column 10 to 12. No line number is named, as a single line
    // was typed.
    EXPECT_TRUE(rig.console.OutputText().contains(QStringLiteral("Warnung (Spalte 12): HDOT SCR")))
        << rig.console.OutputText().toStdString();
}
