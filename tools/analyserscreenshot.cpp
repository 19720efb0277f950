// SPDX-License-Identifier: GPL-3.0-or-later
// The analyser dialog beside the simulation window with a live capture from libsigrok's demo driver, saved
// as pictures of the two windows (run by hand: analyserscreenshot OUTDIR; under Xvfb for the usual fonts).
#include "analyser.h"
#include "analyserdialog.h"
#include "simwindow.h"
#include "ui_analyserdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    const auto seam = capture::MakeSigrokSeam();
    sim::Module module;
    SimulationWindow window(module);
    window.SetAnalyserSeam(seam.get());
    window.show();
    window.OpenAnalyserDialog();
    AnalyserDialog& dialog = *window.Dialog();
    dialog.Scan();
    while (dialog.Scanning())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const int demo = dialog.Controls().analyserCombo->findText(QStringLiteral("demo"));
    if (demo >= 0)
        dialog.Controls().analyserCombo->setCurrentIndex(demo);
    dialog.Controls().analyserCombo->setCurrentText(QStringLiteral("demo:logic_channels=16"));
    dialog.Controls().rateCombo->setCurrentText(QStringLiteral("12 MHz"));
    dialog.Controls().startButton->click();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool ok = dialog.grab().save(out + QStringLiteral("/screenshot-analyser-dialog.png")) &&
                    window.grab().save(out + QStringLiteral("/screenshot-analyser.png"));
    std::printf("%s\n", window.StatusText().toUtf8().constData());
    window.StopCapture();
    return ok ? 0 : 1;
}
