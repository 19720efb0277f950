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

#include <map>

#include <gtest/gtest.h>

namespace {

// Writes on the default wiring (D0-D7 on 0-7, /WR 8, A0 9), two samples each: /WR low, then high.
std::vector<uint8_t> Writes(const std::vector<std::pair<uint8_t, bool>>& bytes)
{
    std::vector<uint8_t> s = {0x00, 0x01};
    for (const auto& [value, a0] : bytes) {
        const uint8_t high = static_cast<uint8_t>(a0 ? 0x02 : 0x00);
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
        window.SetAnalyserSeam(&seam);
        window.SetSettingsPaths({settings}, settings);
        window.SetCaptureReport([this](const std::string& m) { reported.push_back(m); });
        window.show();
        window.OpenAnalyserDialog();
    }

    Ui::AnalyserDialog& Controls() { return window.Dialog()->Controls(); }

    // Lets the window's timer run until `done` or 10 s have passed.
    template <typename F>
    bool Until(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10'000)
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
    ASSERT_EQ(Controls().analyserCombo->count(), 1);
    EXPECT_EQ(Controls().analyserCombo->currentText(), QStringLiteral("fx2lafw:conn=1.5"));
    EXPECT_EQ(Controls().rateCombo->itemText(0), QStringLiteral("die beste (48 MHz)"));
    EXPECT_EQ(Controls().rateCombo->itemText(1), QStringLiteral("48 MHz"));
    EXPECT_TRUE(Controls().analyserInfo->text().contains(QStringLiteral("16 Kanäle")));
    seam.found.clear();
    Controls().scanButton->click();
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("libsigrok4")));
}

TEST_F(AnalyserWindow, ChannelUsedTwiceIsRefused)
{
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().wrSpin->setValue(3);
    Controls().startButton->click();
    EXPECT_FALSE(window.Capturing());
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("Kanal 3 des Logikanalysators ist zweimal belegt")))
        << Controls().messageLabel->text().toStdString();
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

    Controls().stopButton->click();
    EXPECT_FALSE(window.Capturing());
    EXPECT_TRUE(Controls().startButton->isEnabled());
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
    seam.endsByItself = true;
    seam.packets = {Writes({{0x40, true}, {0x30, false}})};
    Controls().analyserCombo->setCurrentText(QStringLiteral("fx2lafw"));
    Controls().startButton->click();
    ASSERT_TRUE(Until([&] { return !window.Capturing(); }));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("endete vorzeitig"), std::string::npos) << reported[0];
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("endete vorzeitig nach"))) << window.StatusText().toStdString();
    EXPECT_TRUE(Controls().messageLabel->text().contains(QStringLiteral("endete vorzeitig")));
    EXPECT_EQ(window.RecordingPosition(), 2u);
}

// Alt and a letter reach one control each: no two labels or buttons of the dialog share their accelerator.
TEST_F(AnalyserWindow, EachAcceleratorOnce)
{
    std::map<QString, QString> seen;
    for (QWidget* w : window.Dialog()->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        const QString key = QKeySequence::mnemonic(text).toString();
        if (key.isEmpty())
            continue;
        const auto [at, fresh] = seen.emplace(key, text);
        EXPECT_TRUE(fresh) << key.toStdString() << ": " << at->second.toStdString() << " and " << text.toStdString();
    }
    EXPECT_GE(seen.size(), 14u) << "the dialog's labels and buttons";
}

} // namespace
