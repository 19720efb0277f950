// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation window, offscreen: panel, status line, log, snapshot and the flash timer.
#include "simrig.h"
#include "simwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using simtest::Rig;

namespace {

class SimWindow : public testing::Test {
protected:
    Rig rig;
    drv::DisplayGeometry g;
    SimulationWindow window{rig.module};

    void SetUp() override
    {
        drv::AttributeControls c;
        c.Graphic2Attr = 3; // grey, as the program starts
        g = rig.Setup(drv::kTwoGraphics, c);
        rig.Write(g.GraphicStart1, {0xF0});      // pixels 0-3 of line 0 dark
        rig.Write(g.GraphicStart2 + 40, {0xFF}); // line 1 grey
        window.show();
        rig.bus.Flush();
    }

    QImage Shown() const { return window.findChild<QLabel*>(QStringLiteral("panelLabel"))->grab().toImage(); }
};

QRgb Mix(int level)
{
    const QColor l = SimulationWindow::LightColor(), d = SimulationWindow::DarkColor();
    auto mix = [level](int a, int b) { return a + (b - a) * level / 255; };
    return qRgb(mix(l.red(), d.red()), mix(l.green(), d.green()), mix(l.blue(), d.blue()));
}

TEST_F(SimWindow, ShowsThePanelAtTheChosenZoom)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Display-Simulation"));
    EXPECT_EQ(window.Zoom(), 2);
    QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(640, 480));
    EXPECT_EQ(shown.pixel(7, 1), SimulationWindow::DarkColor().rgb());
    EXPECT_EQ(shown.pixel(8, 1), SimulationWindow::LightColor().rgb());
    EXPECT_EQ(shown.pixel(3, 3), Mix(127)); // grey block: steady mid tone
    window.SetZoom(3);
    shown = Shown();
    ASSERT_EQ(shown.size(), QSize(960, 720));
    EXPECT_EQ(shown.pixel(11, 2), SimulationWindow::DarkColor().rgb());
    EXPECT_EQ(shown.pixel(12, 2), SimulationWindow::LightColor().rgb());
}

// The window opens beside the main window (913 pixels wide) on a 1600-pixel screen: its controls must
// not make it wider than the panel at the start zoom needs, whatever the status line says.
TEST_F(SimWindow, ControlsNeedNoMoreWidthThanThePanel)
{
    const int panel = window.findChild<QLabel*>(QStringLiteral("panelLabel"))->width();
    ASSERT_EQ(panel, 2 * sim::kPanelWidth);
    for (const char* text : {"kein Portzugriff: nur Simulation", "GPIO gpiochip0, 13 Leitungen",
                             "Kein Zugriff auf /dev/gpiochip0 – nur Simulation",
                             "GPIO-Einstellung ohne CHIP – nur Simulation",
                             "Keine Berechtigung für /dev/gpiochip0 (Gruppe root) – nur Simulation",
                             "FT232H s:0x0403:0x6014:FT9X2K nicht gefunden – nur Simulation",
                             "Keine Berechtigung für /dev/bus/usb/001/012 (FT232H i:0x0403:0x6014) – nur Simulation",
                             "Verbindung zum FT232H s:0x0403:0x6014:FT9X2K verloren – nur Simulation"}) {
        window.SetBackendText(QString::fromUtf8(text));
        EXPECT_LE(window.minimumSizeHint().width(), panel + 40) << text;
    }
    // A recording's line: its name, format, port, size and what was passed over.
    sim::Recording rec;
    for (int i = 0; i < 123456; ++i)
        rec.bytes.Append(0x40, true);
    rec.skippedLines = 98765;
    window.LoadRecording(rec, QStringLiteral("inbetriebnahme-mit-langem-namen.trace"));
    EXPECT_LE(window.minimumSizeHint().width(), panel + 40) << window.StatusText().toStdString();
}

TEST_F(SimWindow, RedrawsOnFlush)
{
    rig.Write(g.GraphicStart1 + 10, {0x80});
    EXPECT_EQ(window.PanelImage().pixel(80, 0), SimulationWindow::LightColor().rgb());
    rig.bus.Flush();
    EXPECT_EQ(window.PanelImage().pixel(80, 0), SimulationWindow::DarkColor().rgb());
    const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
    EXPECT_TRUE(log.endsWith(QStringLiteral("CSRW 000A\nMWRITE 1 Byte ab 000A"))) << log.toStdString();
    EXPECT_TRUE(log.startsWith(QStringLiteral("SYSTEM SET P1=30"))) << log.toStdString();
}

TEST_F(SimWindow, StatusLineShowsPortBackendAndBytes)
{
    window.SetBackendText(QStringLiteral("kein Portzugriff: nur Simulation"));
    const QString bytes = QLocale(QLocale::German).toString(static_cast<qulonglong>(rig.module.BytesReceived()));
    EXPECT_EQ(window.StatusText(),
              QStringLiteral("Port $0378 – kein Portzugriff: nur Simulation – %1 Bytes empfangen").arg(bytes));
    rig.module.SetPortAddress(0x3BC);
    window.SetBackendText(QStringLiteral("/dev/parport0"));
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Port $03BC – /dev/parport0 – "))) << window.StatusText().toStdString();
    // The FT232H and GPIO lines have no port address: none is named.
    window.SetBackendText(QStringLiteral("FT232H i:0x0403:0x6014, 13 Leitungen"), false);
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("FT232H i:0x0403:0x6014, 13 Leitungen – ")))
        << window.StatusText().toStdString();

    // The count, live and of a recording: one byte is singular.
    const std::pair<size_t, QString> counts[] = {
        {0, QStringLiteral("0 Bytes")}, {1, QStringLiteral("1 Byte")}, {2, QStringLiteral("2 Bytes")},
        {1234, QStringLiteral("1.234 Bytes")}};
    for (const auto& [n, text] : counts) {
        sim::Module module;
        SimulationWindow other(module);
        for (size_t i = 0; i < n; ++i)
            module.Receive(false, 0);
        module.SetPortAddress(0x278);
        other.SetBackendText(QStringLiteral("GPIO gpiochip0, 13 Leitungen"));
        EXPECT_EQ(other.StatusText(), QStringLiteral("Port $0278 – GPIO gpiochip0, 13 Leitungen – ") + text +
                                          QStringLiteral(" empfangen"));
        sim::Recording rec;
        rec.portAddress = 0x278;
        for (size_t i = 0; i < n; ++i)
            rec.bytes.Append(0, false);
        other.LoadRecording(rec, QStringLiteral("t.txt"));
        EXPECT_EQ(other.StatusText(), QStringLiteral("Aufzeichnung: t.txt – Trace-Datei von Port $0278 – ") + text);
        // Moved during the run: the port of the last bytes too.
        rec.portAddress = 0x378;
        rec.lastPortAddress = 0x278;
        other.LoadRecording(rec, QStringLiteral("t.txt"));
        EXPECT_EQ(other.StatusText(),
                  QStringLiteral("Aufzeichnung: t.txt – Trace-Datei von Port $0378, zuletzt $0278 – ") + text);
    }
}

TEST_F(SimWindow, SavePngIsOnePixelPerDot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("panel.png"));
    ASSERT_TRUE(window.SavePng(path));
    QImage saved(path);
    ASSERT_EQ(saved.size(), QSize(320, 240));
    EXPECT_EQ(saved.pixel(3, 0), SimulationWindow::DarkColor().rgb());
    EXPECT_EQ(saved.pixel(4, 0), SimulationWindow::LightColor().rgb());
    EXPECT_EQ(saved.pixel(3, 1), Mix(127));
    // "Bild speichern" says why it failed.
    std::string reason;
    EXPECT_FALSE(window.SavePng(dir.filePath(QStringLiteral("missing/panel.png")), &reason));
    EXPECT_EQ(reason, "Datei oder Ordner nicht gefunden");
}

TEST_F(SimWindow, TimerRunsOnlyWhileSomethingVisiblyFlashes)
{
    EXPECT_FALSE(window.FlashTimerActive()); // grey is steady to the eye
    drv::SetDisplayOnOff(rig.bus, drv::kTwoGraphics, true, 0, 1, 2, 3);
    rig.bus.Flush();
    ASSERT_TRUE(window.FlashTimerActive());
    // Due at the next phase change, at most one phase (16 frames) ahead.
    EXPECT_GT(window.FlashTimerInterval(), 0);
    EXPECT_LE(window.FlashTimerInterval(), static_cast<int>(std::ceil(16 / rig.module.FrameRateHz() * 1000)));
    window.hide();
    EXPECT_FALSE(window.FlashTimerActive());
    window.show();
    EXPECT_TRUE(window.FlashTimerActive());
    // Before the first SYSTEM SET the frame rate is huge: the timer keeps to the screen's rate.
    rig.Send(drv::cmd::kSystemSet, {0x30, 7, 7, 40, 0, 0});
    rig.bus.Flush();
    EXPECT_GE(window.FlashTimerInterval(), 16);
    drv::SetDisplayOnOff(rig.bus, drv::kTwoGraphics, true, 0, 1, 1, 3);
    rig.bus.Flush();
    EXPECT_FALSE(window.FlashTimerActive());
}

} // namespace
