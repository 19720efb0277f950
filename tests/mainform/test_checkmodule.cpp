// SPDX-License-Identifier: GPL-3.0-or-later
// "Modul prüfen …": the dialog runs the check in pieces against a module on a fake FT232H, shows and copies
// the report, can be cancelled, and the window's initialisation puts the panel back.
#include "busdecode.h"
#include "checkdialog.h"
#include "mainform.h"
#include "modulefake.h"
#include "ui_checkdialog.h"
#include "ui_mainform.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Puts the window on a fanout of two sinks: the FTDI sink drives the fake module and is what the
// check reads back from, while the recorder keeps the same writes for SystemSets.
struct CheckFixture : ::testing::Test {
    QTemporaryDir dir;
    drv::PortRecorder rec;
    drv::PortFanout fanout;
    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the sink it reads through, and the sink before the pins its chip refers
    // to.
    std::unique_ptr<testsupport::ModuleOnPins> pins;
    std::unique_ptr<drv::FtdiSink> ftdi;
    std::unique_ptr<TMainForm> form;

    void Create(const testsupport::Wiring& wiring)
    {
        // Made before the sink, whose opener dereferences pins to put the fake chip on this
        // wiring.
        pins = std::make_unique<testsupport::ModuleOnPins>(wiring);
        ftdi = std::make_unique<drv::FtdiSink>(
            drv::FtdiChoice{},
            [&](const drv::FtdiDevice&) {
                drv::FtdiOpened opened;
                opened.chip = std::make_unique<testsupport::ModuleFtdiChip>(*pins);
                return opened;
            },
            [](int) {});
        fanout.Add(ftdi.get());
        fanout.Add(&rec);
        form = std::make_unique<TMainForm>(fanout, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
        form->ReportError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        form->ModuleReader = [&] { return static_cast<drv::BusReader*>(ftdi.get()); };
        form->ModuleLineWhere = [&](int line) { return ftdi->LineWhere(line); };
        form->show();
        // Showing the window has already sent its initialisation; clearing here leaves only what
        // the check and the steps after it send.
        rec.Clear();
    }
    // The SYSTEM SETs sent, by their C/R byte: the check's own has 0x07, the window's 0x28.
    std::vector<int> SystemSets() const
    {
        std::vector<int> crs;
        const auto bytes = testsupport::DecodeBus(rec.writes, 0x378);
        // The C/R byte is the fourth parameter, so a command at index 0 has it at index 4; the
        // bound skips a SYSTEM SET cut off before it. Testing the command flag keeps a data byte
        // 0x40 from counting as one.
        for (size_t i = 0; i + 4 < bytes.size(); ++i)
            if (bytes[i].command && bytes[i].value == 0x40)
                crs.push_back(bytes[i + 4].value);
        return crs;
    }
};

TEST_F(CheckFixture, FaultFoundShownCopiedAndThePanelPutBack)
{
    testsupport::Wiring wiring;
    wiring.swapA = 4;
    wiring.swapB = 5;
    Create(wiring);
    int piecesSeenByTheLoop = 0;
    // Takes the place of the modal run: the menu command returns only after this function does, so
    // the dialog is examined while it is open.
    form->RunCheckDialog = [&](CheckDialog& dialog) {
        dialog.show();
        // The check gives the event loop back after each piece.
        QCoreApplication::processEvents();
        // One pass of the event loop must not finish the check; it would if all pieces ran in one
        // go and blocked the window.
        EXPECT_FALSE(dialog.Check().Done());
        while (!dialog.Check().Done()) {
            QCoreApplication::processEvents();
            ++piecesSeenByTheLoop;
        }
        Ui::CheckDialog& u = *dialog.Controls();
        const QString report = u.Report->toPlainText();
        EXPECT_TRUE(report.contains(QStringLiteral("D4 und D5 sind vertauscht"))) << report.toStdString();
        EXPECT_EQ(u.Verdict->text(), QStringLiteral("Fehler gefunden."));
        EXPECT_EQ(u.Progress->value(), 100);
        EXPECT_FALSE(u.CancelButton->isEnabled());
        EXPECT_TRUE(u.CloseButton->isEnabled());
        // The clipboard is compared with the check's own report and not with the text field, so
        // copying must not alter the text.
        u.CopyButton->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), dialog.Check().Report());
        // Saves a picture of the dialog to the path in this environment variable; when it is unset
        // or empty, nothing is written.
        if (const QByteArray shot = qgetenv("DT_CHECK_SHOT"); !shot.isEmpty())
            dialog.grab().save(QString::fromLocal8Bit(shot));
        u.CloseButton->click();
    };
    form->Controls()->ModulPruefen1->trigger();
    EXPECT_GT(piecesSeenByTheLoop, 1);
    // The check's own set-up first, the window's initialisation (two graphics pages) at the end.
    EXPECT_EQ(SystemSets(), (std::vector<int>{0x07, 0x28}));
}

TEST_F(CheckFixture, CancelStopsTheCheckAndStillInitialises)
{
    Create(testsupport::Wiring{});
    form->RunCheckDialog = [&](CheckDialog& dialog) {
        dialog.show();
        // Lets the check begin, so that the cancel below meets a running one.
        QCoreApplication::processEvents();
        dialog.Controls()->CancelButton->click();
        EXPECT_FALSE(dialog.Controls()->CancelButton->isEnabled());
        // Cancelling only asks the check to stop; it gets there through the event loop, hence the
        // wait of up to 5 seconds. A failed ASSERT leaves just this function, and the command then
        // carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Check().Done(); }, 5000));
        EXPECT_TRUE(dialog.Controls()->Report->toPlainText().contains(QStringLiteral("Abgebrochen.")));
        EXPECT_EQ(dialog.Controls()->Verdict->text(), QStringLiteral("Abgebrochen."));
        EXPECT_LT(dialog.Controls()->Progress->value(), 100) << "left where it stopped";
    };
    form->Controls()->ModulPruefen1->trigger();
    // The same pair as after a full run: the check's set-up had gone out before it stopped, so the
    // window has to set the panel up again.
    EXPECT_EQ(SystemSets(), (std::vector<int>{0x07, 0x28}));
}

TEST_F(CheckFixture, WithoutAReaderTheDialogSaysThePortCannotRead)
{
    Create(testsupport::Wiring{});
    // Replaces the reader set by Create, which works because the window asks for it only when the
    // command runs. The cast gives the lambda a pointer type in place of nullptr_t.
    form->ModuleReader = [] { return static_cast<drv::BusReader*>(nullptr); };
    form->RunCheckDialog = [&](CheckDialog& dialog) {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Check().Done(); }, 5000));
        const QString report = dialog.Controls()->Report->toPlainText();
        EXPECT_TRUE(report.contains(QStringLiteral("keine /RD-Leitung")));
        EXPECT_TRUE(report.endsWith(QStringLiteral("Ergebnis: nicht geprüft – die Prüfung konnte nicht laufen, das "
                                                   "Modul ist weder als gut noch als fehlerhaft erkannt.")))
            << report.toStdString();
        EXPECT_EQ(dialog.Controls()->Verdict->text(), QStringLiteral("Nicht geprüft."));
        EXPECT_EQ(dialog.Controls()->Progress->value(), 0);
    };
    form->Controls()->ModulPruefen1->trigger();
    // Covers the window's initialisation too: with no set-up sent by the check, there is no panel
    // state to put back.
    EXPECT_TRUE(rec.writes.empty()) << "nothing is written where nothing can be read";
}

// Without port access the virtual module is checked: title, first and last lines and the copied report say so.
TEST_F(CheckFixture, TheVirtualModuleIsSaidToBeNoRealOne)
{
    Create(testsupport::Wiring{});
    sim::Module module; // the simulation's, on the window's port as in the program
    // The module has to receive the check's writes as well as answer its reads, so it joins the
    // fanout beside the FTDI sink and the recorder.
    fanout.Add(&module);
    form->ModuleReader = [&] { return static_cast<drv::BusReader*>(&module); };
    form->RunCheckDialog = [&](CheckDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modul prüfen – nur das virtuelle Modul der Simulation"));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Check().Done(); }, 20000));
        Ui::CheckDialog& u = *dialog.Controls();
        EXPECT_EQ(u.Verdict->text(), QStringLiteral("Nur das virtuelle Modul geprüft – kein echtes Modul."));
        // Split into lines because the notice has to stand in the first and the last one, where a
        // reader of a long report will see it.
        const QStringList lines = u.Report->toPlainText().split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Geprüft wird das virtuelle Modul der Simulation")));
        EXPECT_TRUE(lines.back().contains(QStringLiteral("ein echtes Modul wurde nicht geprüft"))) << lines.back().toStdString();
        u.CopyButton->click();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Geprüft wird das virtuelle Modul")));
        QCoreApplication::processEvents(); // the layout takes the longer verdict
        EXPECT_GE(u.Verdict->width(), u.Verdict->sizeHint().width()) << "the verdict is cut";
        if (const QByteArray shot = qgetenv("DT_CHECK_VIRTUAL_SHOT"); !shot.isEmpty())
            dialog.grab().save(QString::fromLocal8Bit(shot));
        u.CloseButton->click();
    };
    form->Controls()->ModulPruefen1->trigger();
    // The module is local to this test, while the fanout and the window live on until the fixture
    // is destroyed; a write after that point would otherwise go to a module that no longer exists.
    fanout.Remove(&module);
}

} // namespace
