// SPDX-License-Identifier: GPL-3.0-or-later
// The README's pictures, made from the program's own windows: screenshots OUTDIR [SHOT …].
// Run under X with a window manager (tools/screenshot.sh starts Xvfb and openbox), so the pictures carry
// the frames a user sees. Each shot builds the windows afresh, sets them up as a user would and grabs the
// screen where they are; a new picture is one more row in Shots().
#include "chardef.h"
#include "checkdialog.h"
#include "mainform.h"
#include "modulecheck.h"
#include "busvcd.h"
#include "modulefake.h"
#include "outputfile.h"
#include "recording.h"
#include "printerform.h"
#include "simwindow.h"
#include "ui_checkdialog.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

TCharDefForm* CharDefForm = nullptr;
TPrinterForm* PrinterForm = nullptr;

namespace {

QString gOut;
QString gSource; // the source tree, for the recordings shown

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screen where the windows are, frames included.
bool Grab(const QList<QWidget*>& windows, const QString& file)
{
    Wait(600);
    QRect area;
    for (QWidget* w : windows)
        area |= w->frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool ok = shot.save(gOut + QLatin1Char('/') + file);
    std::printf("%s %dx%d%s\n", qPrintable(file), shot.width(), shot.height(), ok ? "" : " NICHT GESPEICHERT");
    return ok;
}

// The program's windows as its start-up makes them, with no port access: what a first start shows.
struct Program {
    QTemporaryDir dir;
    sim::Module module;
    drv::PortFanout fanout;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TCharDefForm> charDef;
    std::unique_ptr<TPrinterForm> printer;
    std::unique_ptr<SimulationWindow> simulation;

    explicit Program(drv::PortSink* hardware = nullptr, const QString& backend = QStringLiteral("FT232H"))
    {
        if (hardware)
            fanout.Add(hardware);
        fanout.Add(&module);
        main = std::make_unique<TMainForm>(fanout, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
        charDef = std::make_unique<TCharDefForm>();
        printer = std::make_unique<TPrinterForm>();
        CharDefForm = charDef.get();
        PrinterForm = printer.get();
        main->SetDialogs(charDef.get(), printer.get());
        simulation = std::make_unique<SimulationWindow>(module);
        module.SetPortAddress(main->FPortAddress);
        simulation->SetBackendText(hardware && !backend.isEmpty() ? backend : QStringLiteral("kein Portzugriff: nur Simulation"));
        main->show();
        simulation->show();
        Wait(300); // framed by the window manager: moves place the frames
        main->move(0, 0);
        simulation->move(main->frameGeometry().right() + 8, 0);
        main->raise();
        main->activateWindow();
    }
    ~Program()
    {
        simulation.reset();
        printer.reset();
        charDef.reset();
        main.reset();
    }
    Ui::TMainForm& ui() { return *main->Controls(); }
};

bool MainWindow()
{
    Program p;
    p.ui().PageControl1->setCurrentWidget(p.ui().TabSheet1); // "Grafikseite 1"; the start shows "Cursor"
    return Grab({p.main.get(), p.simulation.get()}, QStringLiteral("screenshot.png"));
}

bool TextPage()
{
    Program p;
    p.ui().RadioGroup1->SetItemIndex(drv::kTextOnly);
    p.ui().RadioGroup1->Click();
    p.ui().BitBtn9->click(); // "Text übertragen"
    return Grab({p.main.get(), p.simulation.get()}, QStringLiteral("screenshot-text.png"));
}

// "Modul prüfen …" on an FT232H whose lines D4 and D5 are crossed at the module.
bool CheckWithFault()
{
    testsupport::Wiring wiring;
    wiring.swapA = 4;
    wiring.swapB = 5;
    testsupport::ModuleOnPins pins(wiring);
    drv::FtdiSink ftdi(
        drv::FtdiChoice{},
        [&](const drv::FtdiDevice&) {
            drv::FtdiOpened opened;
            opened.chip = std::make_unique<testsupport::ModuleFtdiChip>(pins);
            return opened;
        },
        [](int) {});
    Program p(&ftdi);
    p.main->ModuleReader = [&] { return static_cast<drv::BusReader*>(&ftdi); };
    p.main->ModuleLineWhere = [&](int line) { return ftdi.LineWhere(line); };
    bool ok = false;
    p.main->RunCheckDialog = [&](CheckDialog& dialog) {
        dialog.show();
        dialog.move(p.main->geometry().center() - dialog.rect().center());
        while (!dialog.Check().Done())
            QApplication::processEvents();
        ok = Grab({&dialog}, QStringLiteral("screenshot-check.png"));
    };
    p.main->CheckModule();
    return ok;
}

// Keeps the port writes as a trace, like --trace.
struct TraceFile : drv::PortSink {
    QFile file;
    bool on = false;
    explicit TraceFile(const QString& path) : file(path) { file.open(QIODevice::WriteOnly); }
    void PortWrite(uint16_t address, uint8_t value) override
    {
        if (on)
            file.write(QStringLiteral("%1 %2\n").arg(address, 4, 16, QLatin1Char('0')).arg(value, 2, 16, QLatin1Char('0')).toLatin1());
    }
    void Flush() override { file.flush(); }
};

// The recording shown at `position` (default its end; negative counts from the end).
bool Replay(const QString& path, const QString& file, long position = 0)
{
    Program p;
    p.main->hide();
    QString error;
    if (!p.simulation->OpenRecording(path, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    if (position < 0)
        p.simulation->SetRecordingPosition(p.simulation->RecordingPosition() + position);
    return Grab({p.simulation.get()}, file);
}

// A bus capture as "Aufzeichnung speichern …" writes it (what --replay reads from a logic analyser): the
// initialisation for text, replayed and stopped in the middle of the text page's MWRITE.
bool Capture()
{
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("lauf.txt"));
    {
        TraceFile sink(trace);
        Program p(&sink, QString());
        sink.on = true; // from the initialisation for text on
        p.ui().RadioGroup1->SetItemIndex(drv::kTextOnly);
        p.ui().RadioGroup1->Click();
    }
    const sim::RecordingResult run = sim::ReadRecording(trace.toStdString());
    const QString vcd = dir.filePath(QStringLiteral("mitschnitt.vcd"));
    {
        drv::OutputFile out(vcd.toStdString());
        sim::WriteBusVcd(run.recording, out);
        if (!run.Ok() || !out.Close())
            return false;
    }
    return Replay(vcd, QStringLiteral("screenshot-capture.png"), -2110);
}

// Both windows where the program puts them on a small screen (run on a 1024 x 768 one), the simulation in
// front, replaying a capture.
bool SmallScreen()
{
    Program p;
    QString error;
    if (!p.simulation->OpenRecording(gSource + QStringLiteral("/tests/vm/fx2gadget/bus.vcd"), &error))
        return false;
    // As the start-up places them: the main window centred, the simulation beside it as far as it goes.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect main = p.main->frameGeometry();
    p.main->move(std::max(area.left(), area.center().x() - main.width() / 2), area.center().y() - main.height() / 2);
    p.simulation->move(area.right() - p.simulation->frameGeometry().width(), p.main->y());
    Wait(300);
    p.simulation->raise();
    p.simulation->activateWindow();
    Wait(600);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(gOut + QStringLiteral("/screenshot-1024x768.png"));
    std::printf("screenshot-1024x768.png %dx%d%s\n", shot.width(), shot.height(), ok ? "" : " NICHT GESPEICHERT");
    return ok;
}

struct Shot {
    const char* name;
    std::function<bool()> make;
};

std::vector<Shot> Shots()
{
    return {
        {"main", MainWindow},
        {"text", TextPage},
        {"check", CheckWithFault},
        {"replay",
         [] { return Replay(gSource + QStringLiteral("/docs/rom-table.trace"), QStringLiteral("screenshot-replay.png")); }},
        {"capture", Capture},
        // Not for the README: how the pair sits on a small screen.
        {"small", SmallScreen},
    };
}

// The faces the program pins (main.cpp), so the pictures look as the program does.
void PinFonts()
{
    for (const char* f : {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                          "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
                          "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(f));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("displaytest"));
    PinFonts();
    const QStringList args = QApplication::arguments().mid(1);
    gOut = args.value(0, QStringLiteral("docs"));
    gSource = QStringLiteral(DT_SOURCE_DIR);
    const QStringList wanted = args.mid(1);
    bool ok = true;
    for (const Shot& shot : Shots())
        if (wanted.isEmpty() ? QString::fromLatin1(shot.name) != QLatin1String("small")
                             : wanted.contains(QString::fromLatin1(shot.name)))
            ok = shot.make() && ok;
    return ok ? 0 : 1;
}
