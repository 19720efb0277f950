// SPDX-License-Identifier: GPL-3.0-or-later
// The analyser dialog with a capture through a fake of libsigrok: the analysers found, a channel used twice
// refused, Start showing the bus live in the simulation window, Stop keeping it as the recording, the choice
// kept in the settings file.
#include "analyserdialog.h"
#include "fakeseam.h"
#include "simwindow.h"
#include "ui_analyserdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <chrono>
#include <map>

#include <gtest/gtest.h>

namespace {

// Writes on the default wiring (D0-D7 on 0-7, /WR 8, A0 9), two samples each: /WR low, then high.
std::vector<uint8_t> Writes(const std::vector<std::pair<uint8_t, bool>>& bytes)
{
    // A sample is two bytes, channels 0-7 first, then channels 8-15 with /WR in bit 0 and A0 in
    // bit 1. The leading sample has /WR high, so that the first write begins with a falling edge.
    std::vector<uint8_t> s = {0x00, 0x01};
    for (const auto& [value, a0] : bytes) {
        const uint8_t high = static_cast<uint8_t>(a0 ? 0x02 : 0x00);
        // Value and A0 stay the same over both samples; just /WR changes. {0x40, true} becomes 40
        // 02 40 03.
        s.insert(s.end(), {value, high, value, static_cast<uint8_t>(high | 0x01)});
    }
    return s;
}

class AnalyserWindow : public testing::Test {
protected:
    sim::Module module;
    captest::FakeSeam seam;
    QTemporaryDir dir;
    SimulationWindow window{module};
    std::string settings;

    void SetUp() override
    {
        settings = dir.filePath(QStringLiteral("displaytest.INI")).toStdString();
        // Seam, settings paths and report callback are set before the dialog is opened: an
        // AnalyserDialog takes its seam in the constructor.
        window.SetAnalyserSeam(&seam);
        window.SetSettingsPaths({settings}, settings);
        window.SetCaptureReport([this](const std::string& m) { reported.push_back(m); });
        window.show();
        window.OpenAnalyserDialog();
    }

    Ui::AnalyserDialog& Controls() { return window.Dialog()->Controls(); }

    // Lets the window's timer run until `done` or 10 s have passed.
    template <typename F>
    bool Until(F done, int most = 10'000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < most)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    std::vector<std::string> reported;
};

TEST_F(AnalyserWindow, ScanListsTheAnalysersAndTheirRates)
{
    ASSERT_NE(window.Dialog(), nullptr);
    EXPECT_EQ(window.Dialog()->windowTitle(), QStringLiteral("Logikanalysator"));
    Controls().scanButton->click();
    ASSERT_TRUE(Until([&] { return !window.Dialog()->Scanning(); }));
    ASSERT_EQ(Controls().analyserCombo->count(), 1);
    EXPECT_EQ(Controls().messageLabel->text(), QStringLiteral("1 Logikanalysator gefunden."));
    EXPECT_EQ(Controls().analyserCombo->currentText(), QStringLiteral("fx2lafw:conn=1.5"));
    EXPECT_EQ(Controls().rateCombo->itemText(0), QStringLiteral("die beste (48 MHz)"));
    EXPECT_EQ(Controls().rateCombo->itemText(1), QStringLiteral("48 MHz"));
    EXPECT_TRUE(Controls().analyserInfo->text().contains(QStringLiteral("16 Kanäle")));
    seam.found.clear();
    Controls().scanButton->click();
    ASSERT_TRUE(Until([&] { return !window.Dialog()->Scanning(); }));
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("libsigrok4")));
}

TEST_F(AnalyserWindow, ChannelUsedTwiceIsRefused)
{
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    // Channel 3 already carries D3 in the default wiring, so /WR on 3 collides with it.
    Controls().wrSpin->setValue(3);
    Controls().startButton->click();
    EXPECT_FALSE(window.Capturing());
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("Kanal 3 des Logikanalysators ist zweimal belegt")))
        << Controls().messageLabel->text().toStdString();
    // The refusal comes before the seam is asked to capture at a rate.
    EXPECT_TRUE(seam.tried.empty());
}

TEST_F(AnalyserWindow, StartShowsLiveStopKeepsTheRecording)
{
    // SYSTEM SET's code and a few data bytes.
    seam.packets = {Writes({{0x40, true}, {0x30, false}, {0x87, false}}), Writes({{0x07, false}})};
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw:conn=1.5"));
    Controls().rateCombo->setCurrentText(QStringLiteral("12 MHz"));
    Controls().csSpin->setValue(-1);
    Controls().startButton->click();
    ASSERT_TRUE(window.Capturing());
    EXPECT_FALSE(Controls().startButton->isEnabled());
    EXPECT_TRUE(Controls().stopButton->isEnabled());
    ASSERT_TRUE(Until([&] { return window.StatusText().contains(QStringLiteral("4 Bytes")); }))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Logikanalysator „fx2lafw:conn=1.5“ – 12 MHz – 4 Bytes – ")))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().endsWith(QStringLiteral(" aufgenommen"))) << window.StatusText().toStdString();
    EXPECT_EQ(seam.tried, (std::vector<uint64_t>{12'000'000}));

    // Stop returns at once; the window's timer ends the capture and loads the recording.
    Controls().stopButton->click();
    EXPECT_TRUE(window.CaptureEnding());
    EXPECT_FALSE(Controls().startButton->isEnabled());
    EXPECT_FALSE(Controls().stopButton->isEnabled());
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    EXPECT_TRUE(Controls().startButton->isEnabled());
    EXPECT_FALSE(Controls().stopButton->isEnabled());
    ASSERT_TRUE(window.HasRecording());
    EXPECT_TRUE(window.ShowingRecording());
    EXPECT_EQ(window.RecordingPosition(), 4u);
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("Mitschnitt des Logikanalysators")))
        << window.StatusText().toStdString();
    EXPECT_TRUE(reported.empty()) << reported.front();

    // The choice is kept, key by key.
    QFile file(QString::fromStdString(settings));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* line : {"[ANALYSER]", "DRIVER=fx2lafw:conn=1.5", "RATE=12000000", "WR=8", "A0=9", "CS=-"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    // and read back by a new dialog
    AnalyserDialog again(seam);
    again.LoadChoice({settings});
    EXPECT_EQ(again.Request().channels.Text(), "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=-");
    EXPECT_EQ(again.Request().rate, 12'000'000u);
}

// An analyser that stops by itself: said in the status line, and what came stays.
TEST_F(AnalyserWindow, CaptureEndingEarlyKeepsWhatCame)
{
    // Set before Start, so that the capture ends after its packets without a click on Stop.
    seam.endsByItself = true;
    seam.packets = {Writes({{0x40, true}, {0x30, false}})};
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    // One report, although the same end also shows in the status line and in the dialog's message.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("endete vorzeitig"), std::string::npos) << reported[0];
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("endete vorzeitig nach"))) << window.StatusText().toStdString();
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("endete vorzeitig")));
    EXPECT_EQ(window.RecordingPosition(), 2u);
}

// A library that does not let go: the window is never held up, the capture is given up after the time
// allowed with what came kept, and Start and Suchen work again afterwards.
TEST_F(AnalyserWindow, GivenUpCaptureLeavesStartAndScanWorking)
{
    seam.deaf = true;
    seam.packets = {Writes({{0x40, true}, {0x30, false}})};
    window.SetLetGoTime(std::chrono::milliseconds(200));
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(seam.WaitFed());
    Controls().stopButton->click();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    EXPECT_TRUE(window.CaptureAbandoned());
    ASSERT_FALSE(reported.empty());
    EXPECT_NE(reported.back().find("lässt sich nicht beenden"), std::string::npos) << reported.back();
    EXPECT_EQ(window.RecordingPosition(), 2u);
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("analyserButton"))->isEnabled());
    EXPECT_TRUE(Controls().startButton->isEnabled());
    EXPECT_TRUE(Controls().scanButton->isEnabled());

    Controls().scanButton->click();
    ASSERT_TRUE(Until([&] { return !window.Dialog()->Scanning(); }));
    EXPECT_EQ(Controls().analyserCombo->count(), 1);
    seam.deaf = false;
    seam.packets = {Writes({{0x41, true}})};
    Controls().startButton->click();
    ASSERT_TRUE(window.Capturing());
    ASSERT_TRUE(Until([&] { return window.StatusText().contains(QStringLiteral("1 Byte –")); }))
        << window.StatusText().toStdString();
    Controls().stopButton->click();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    EXPECT_EQ(window.RecordingPosition(), 1u);
    seam.Release(); // the first capture's thread ends too
}

// The program's end with a library that never lets go: given up within the time allowed, what came kept.
TEST_F(AnalyserWindow, ProgramEndGivesUpALibraryThatHangs)
{
    seam.deaf = true;
    seam.packets = {Writes({{0x40, true}, {0x30, false}})};
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(seam.WaitFed());
    window.FinishCapture(std::chrono::milliseconds(100));
    EXPECT_FALSE(window.Capturing());
    EXPECT_TRUE(window.CaptureAbandoned());
    EXPECT_EQ(window.RecordingPosition(), 2u);
    seam.Release();
}

// Closed during a capture: the capture ends, the dialog says so; a Start then opens the window again.
TEST_F(AnalyserWindow, ClosingTheWindowEndsTheCapture)
{
    seam.packets = {Writes({{0x40, true}})};
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(seam.WaitFed());
    window.close();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    EXPECT_TRUE(Controls().startButton->isEnabled());
    EXPECT_FALSE(Controls().stopButton->isEnabled());
    EXPECT_TRUE(Controls().statusLabel->text().contains(QStringLiteral("Mitschnitt des Logikanalysators")))
        << Controls().statusLabel->text().toStdString();
    EXPECT_FALSE(window.isVisible());
    Controls().startButton->click();
    EXPECT_TRUE(window.Capturing());
    EXPECT_TRUE(window.isVisible());
}

// A start that fails takes nothing: the live panel stays, no empty recording comes in its place.
TEST_F(AnalyserWindow, FailedStartKeepsTheLivePanel)
{
    seam.outcome = capture::AnalyserSeam::Outcome::Busy;
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    EXPECT_FALSE(window.HasRecording());
    EXPECT_FALSE(window.ShowingRecording());
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Port $0378"))) << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("lässt sich nicht öffnen"))) << window.StatusText().toStdString();
}

// A driver or option the library does not know: said at Start, nothing started.
TEST_F(AnalyserWindow, UnknownOptionIsSaidAtStart)
{
    seam.checkError = "libsigrok kennt keinen Treiber „fx2lafx“.";
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafx"));
    Controls().startButton->click();
    EXPECT_FALSE(window.Capturing());
    EXPECT_EQ(Controls().messageLabel->text(), QString::fromStdString(seam.checkError));
    EXPECT_TRUE(seam.tried.empty());
}

// The kept choice key by key: a bad key and a key given twice are named, the good ones shown, and Start
// writes them back as they are.
TEST_F(AnalyserWindow, SettingsReadKeyByKey)
{
    {
        QFile file(QString::fromStdString(settings));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[ANALYSER]\nDRIVER=fx2lafw\nD0=10\nWR=12\nA0=xyz\nCS=11\nCS=13\n");
    }
    AnalyserDialog dialog(seam);
    dialog.LoadChoice({settings});
    Ui::AnalyserDialog& c = dialog.Controls();
    EXPECT_EQ(c.d0Spin->value(), 10);
    EXPECT_EQ(c.wrSpin->value(), 12);
    EXPECT_EQ(c.a0Spin->value(), 9);
    EXPECT_EQ(c.csSpin->value(), 11);
    EXPECT_TRUE(c.messageLabel->text().contains(QStringLiteral("„xyz“ für A0"))) << c.messageLabel->text().toStdString();
    EXPECT_TRUE(c.messageLabel->text().contains(QStringLiteral("CS=11, CS=13"))) << c.messageLabel->text().toStdString();
    ASSERT_EQ(dialog.SaveChoice(settings), "");
    QFile file(QString::fromStdString(settings));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* line : {"D0=10", "WR=12", "A0=9"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
}

// Two long messages make the dialog taller; the channel fields keep their height.
TEST_F(AnalyserWindow, LongMessagesKeepTheFieldsWhole)
{
    const QString words = QStringLiteral("Der Logikanalysator nimmt die Abtastrate nicht an; er bietet 20 kHz bis 12 MHz. ");
    Until([] { return false; }, 200); // the dialog as it first comes up
    window.Dialog()->ShowMessage(words + words + words);
    window.Dialog()->ShowStatus(words + words);
    Until([] { return false; }, 200);
    for (QSpinBox* spin : window.Dialog()->findChildren<QSpinBox*>())
        EXPECT_GE(spin->height(), spin->minimumSizeHint().height()) << spin->objectName().toStdString();
}

// Every control its own Alt+letter.
TEST_F(AnalyserWindow, AcceleratorsAreUnique)
{
    std::map<QChar, QString> seen;
    for (QWidget* w : window.Dialog()->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(w))
            text = button->text();
        const int at = text.indexOf(QLatin1Char('&'));
        if (at < 0 || at + 1 >= text.size())
            continue;
        const QChar key = text.at(at + 1).toLower();
        EXPECT_FALSE(seen.count(key)) << "Alt+" << QString(key).toStdString() << ": " << seen[key].toStdString()
                                      << " and " << text.toStdString();
        seen[key] = text;
    }
    EXPECT_GE(seen.size(), 15u);
}

// Opened while a capture started elsewhere (--analyser) runs: it shows that capture.
TEST(AnalyserDialogLate, ShowsTheCaptureThatRuns)
{
    sim::Module module;
    captest::FakeSeam seam;
    SimulationWindow window{module};
    window.SetAnalyserSeam(&seam);
    window.SetCaptureReport([](const std::string&) {});
    window.show();
    capture::CaptureRequest request;
    request.target.driver = "fx2lafw";
    request.target.options = {{"conn", "1.5"}};
    request.channels.channel[capture::kLineCs] = 12;
    window.StartCapture(request);
    ASSERT_TRUE(seam.WaitFed());
    QElapsedTimer t;
    t.start();
    while (window.CaptureStatus().rate == 0 && t.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    window.OpenAnalyserDialog();
    Ui::AnalyserDialog& c = window.Dialog()->Controls();
    EXPECT_EQ(c.analyserCombo->currentText(), QStringLiteral("fx2lafw:conn=1.5"));
    EXPECT_EQ(c.rateCombo->currentText(), QStringLiteral("die beste (48 MHz)"));
    EXPECT_EQ(c.csSpin->value(), 12);
    EXPECT_TRUE(c.stopButton->isEnabled());
    EXPECT_FALSE(c.startButton->isEnabled());
    window.StopCapture();
}

// Opened after a capture from the command line failed: it shows what was tried and why it failed, and the
// status line gives the failure's first clause whole, the library's bracket included.
TEST(AnalyserDialogLate, ShowsTheCaptureThatFailed)
{
    sim::Module module;
    captest::FakeSeam seam;
    seam.outcome = capture::AnalyserSeam::Outcome::Busy;
    SimulationWindow window{module};
    window.SetAnalyserSeam(&seam);
    window.SetCaptureReport([](const std::string&) {});
    window.show();
    capture::CaptureRequest request;
    request.target.driver = "fx2lafw";
    request.target.options = {{"conn", "1.5"}};
    request.channels.channel[capture::kLineCs] = 12;
    window.StartCapture(request);
    QElapsedTimer t;
    t.start();
    while (window.Capturing() && t.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(window.Capturing());
    EXPECT_TRUE(window.StatusText().endsWith(
        QStringLiteral("„fx2lafw:conn=1.5“ lässt sich nicht öffnen (libsigrok: LIBUSB_ERROR_BUSY)")))
        << window.StatusText().toStdString();
    window.OpenAnalyserDialog();
    Ui::AnalyserDialog& c = window.Dialog()->Controls();
    EXPECT_EQ(c.analyserCombo->currentText(), QStringLiteral("fx2lafw:conn=1.5"));
    EXPECT_EQ(c.csSpin->value(), 12);
    EXPECT_TRUE(c.messageLabel->text().contains(QStringLiteral("ist belegt"))) << c.messageLabel->text().toStdString();
    EXPECT_TRUE(c.startButton->isEnabled());
}

} // namespace
