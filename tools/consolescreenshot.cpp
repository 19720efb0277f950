// SPDX-License-Identifier: GPL-3.0-or-later
// The command console after a short session on the virtual display, reads answered, saved as a picture
// (tools/screenshot.sh runs it; by hand: consolescreenshot OUTDIR [SIMWINDOW.png [RUNNING.png]], under Xvfb).
#include "commandconsole.h"
#include "simwindow.h"
#include "ui_commandconsole.h"

#include <QApplication>
#include <QElapsedTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    sim::Module module;
    drv::PortFanout fanout;
    fanout.Add(&module);
    const uint16_t base = 0x378;
    module.SetPortAddress(base);
    SimulationWindow simulation(module);
    simulation.show();
    CommandConsole console(fanout, base, module);
    console.show();
    for (const char* line : {"SYSTEM SET 30 87 07 27 2F EF 28 00", "SCROLL 00 00 F0 00 30 F0", "OVLAY 00", "CSRDIR +1",
                             "DISP ON 16", "CSRW 0000", "MWRITE \"Grüße vom Prüfstand\"", "CSRW 0000", "MREAD 8",
                             "CSRR", "STATUS 8", "HDOT SCR 09", "CSRW 12G4"})
        console.SendLine(QString::fromUtf8(line));
    console.Controls().commandEdit->setText(QStringLiteral("MWRITE \"Zeile 2\""));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // A third: the console while a script runs (held by a pause half-way).
    if (argc > 3) {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "MWRITE 00 11 22 33 44 55 66 77\n";
        console.RunScriptText(text + "PAUSE 10 s\n" + text, QStringLiteral("lauf.txt"));
        t.restart();
        while (t.elapsed() < 500)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!console.grab().save(QString::fromLocal8Bit(argv[3])))
            return 1;
        console.Cancel();
    }
    // With a second argument the simulation window beside it too, to check its button rows.
    if (argc > 2 && !simulation.grab().save(QString::fromLocal8Bit(argv[2])))
        return 1;
    return console.grab().save(out + QStringLiteral("/screenshot-console.png")) ? 0 : 1;
}
