// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down: port access first, then the windows; released in reverse order.
#include "analyser.h"
#include "analysersettings.h"
#include "backendtext.h"
#include "chardef.h"
#include "checkcommand.h"
#include "commandline.h"
#include "consolewiring.h"
#include "displaycheck.h"
#include "exportcommand.h"
#include "ftdisettings.h"
#include "ftdisink.h"
#include "ftdiwiring.h"
#include "gpiosettings.h"
#include "gpiosink.h"
#include "livecapture.h"
#include "mainform.h"
#include "module.h"
#include "outputs.h"
#include "portaccess.h"
#include "printerform.h"
#include "recording.h"
#include "sendcommand.h"
#include "settingsfile.h"
#include "simwindow.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QLibraryInfo>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

TCharDefForm* CharDefForm = nullptr;
TPrinterForm* PrinterForm = nullptr;

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the main window like its close command, so everything is written; settings
// that cannot be written then are reported on standard error, not in a box nobody would answer.
void InstallTerminationHandlers(QObject* parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        // A modal dialog open at that moment ends as if cancelled; then the window closes.
        for (int i = 0; i < 8; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->hide();
        }
        QTimer::singleShot(0, [] {
            if (MainForm)
                MainForm->CloseBySignal();
        });
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The windows are laid out for these faces; pin them so the look does not drift between machines.
void PinFonts()
{
    const char* const files[] = {
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const char* f : files)
        if (QFile::exists(QString::fromLatin1(f)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(f));
    const QString sans = QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")) ? QStringLiteral("Liberation Sans")
                                                                                       : QStringLiteral("DejaVu Sans");
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitution(QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono"));
}

// --gpio, or else the settings files' GPIO section. No choice when neither names a chip.
settings::GpioSettingsChoice ChosenGpio(const cli::Parsed& options, const settings::SettingsPaths& paths)
{
    if (options.IsSet("gpio"))
        return {options.Value("gpio"), {}, {}};
    return settings::LoadGpioChoice(settings::SettingsLookup(paths.lookup));
}

// The status line for the FT232H: what it is, or the message's headline (the details are on stderr).
} // namespace

int main(int argc, char** argv)
{
    // The options first: --help, --version and a wrong option never open the window system.
    const cli::Parsed options = cli::Parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case cli::Parsed::Action::Help:
        std::fputs(cli::HelpText("displaytest").c_str(), stdout);
        return 0;
    case cli::Parsed::Action::Version:
        std::fputs(cli::VersionText().c_str(), stdout);
        return 0;
    case cli::Parsed::Action::Error:
        std::fprintf(stderr, "displaytest: %s\nHilfe: displaytest --help\n", options.error.c_str());
        return 2;
    case cli::Parsed::Action::Run:
        break;
    }
    // The settings files are known before the window system: an output must not overwrite them either.
    std::error_code exeError;
    const std::string exePath = std::filesystem::read_symlink("/proc/self/exe", exeError).string();
    const settings::SettingsPaths settingsPaths = settings::ResolveSettingsPath(exeError ? std::string(argv[0]) : exePath);
    // An output must not destroy the recording it would show, the settings nor another output: refused like
    // a wrong option.
    if (const std::string conflict = outputs::PathConflict(options, settingsPaths.lookup); !conflict.empty()) {
        std::fprintf(stderr, "displaytest: %s\nHilfe: displaytest --help\n", conflict.c_str());
        return 2;
    }
    if (options.IsSet("export-c"))
        return app::RunExportCommand(options, settingsPaths, argv[0]);
    // The analyser library lives longer than the window that captures with it. A driver or option it does not
    // know is a wrong option, found before any window opens.
    std::unique_ptr<capture::AnalyserSeam> analysers = capture::MakeSigrokSeam();
    analysers->SetLibraryLog(options.IsSet("analyser-log"));
    if (options.IsSet("analyser")) {
        capture::AnalyserSpec target;
        std::string error;
        capture::ParseAnalyserSpec(options.Value("analyser"), target, error);
        if (const std::string problem = analysers->CheckTarget(target); !problem.empty()) {
            std::fprintf(stderr, "displaytest: --analyser %s: %s\nHilfe: displaytest --help\n",
                         options.Value("analyser").c_str(), problem.c_str());
            return 2;
        }
    }
    // The module check needs no window system at all.
    if (options.IsSet("check")) {
        std::error_code error;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return app::RunCheckCommand(options, error ? std::string(argv[0]) : exe.string());
    }
    if (options.IsSet("send"))
        return app::RunSendCommand(options, exeError ? std::string(argv[0]) : exePath);
    // Everything else needs the window system: without a display say so in German, not with Qt's abort.
    if (const std::string missing = app::MissingDisplay({argv + 1, argv + argc}, [](const char* n) { return std::getenv(n); });
        !missing.empty()) {
        std::fprintf(stderr, "displaytest: %s\n", missing.c_str());
        return 1;
    }
    auto optionPath = [&](const char* name) { return QString::fromLocal8Bit(options.Value(name).c_str()); };
    // A recording to replay is read before any window opens: a file that is none ends the program here.
    sim::RecordingResult replay;
    if (options.IsSet("replay")) {
        replay = sim::ReadRecording(options.Value("replay"));
        if (!replay.Ok()) {
            std::fprintf(stderr, "displaytest: Aufzeichnung %s kann nicht geladen werden: %s\n",
                         options.Value("replay").c_str(), replay.error.c_str());
            return 1;
        }
    }
    // The window system before any output is touched: a display that cannot be opened leaves them as they were.
    std::optional<app::PlatformStartGuard> platformGuard(std::in_place);
    QApplication app(argc, argv);
    platformGuard.reset();
    // A trace or VCD that cannot be created ends the program before a window opens, not after a session.
    outputs::Outputs files;
    if (!files.Open(options))
        return 1;

    QApplication::setApplicationName(QStringLiteral("displaytest"));
    // Ties the windows to the installed desktop entry and its icon (found once installed).
    QGuiApplication::setDesktopFileName(QStringLiteral(DT_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(DT_APP_ID)));

    // Port access is ready before any window exists; nothing is written yet. GPIO lines take the place
    // of the parallel port; when they cannot be had, the program runs as without port access.
    std::unique_ptr<drv::PortAccess> portAccess;
    std::unique_ptr<drv::GpioSink> gpio;
    QString gpioText;
    settings::GpioSettingsChoice gpioSetting;
    if (!options.IsSet("ftdi"))
        gpioSetting = ChosenGpio(options, settingsPaths);
    const std::optional<std::string>& gpioChoice = gpioSetting.choice;
    // A GPIO section that cannot be used is no reason to drive the parallel port instead.
    const bool gpioWanted = gpioChoice || !gpioSetting.problem.empty();
    // The FT232H in the same way; its sink stays when the adapter cannot be had, so choosing the port
    // again (after plugging it in) retries.
    std::unique_ptr<drv::FtdiSink> ftdi;
    QString ftdiText;
    const settings::SettingsLookup settingsLookup(settingsPaths.lookup);
    const settings::FtdiChoiceText ftdiFile = settings::LoadFtdiChoice(settingsLookup);
    // The kept mapping key by key, the command line's lines over it; the command line's analyser. A mapping
    // that cannot be captured with is refused like a wrong option.
    std::optional<capture::CaptureRequest> request;
    if (options.IsSet("analyser")) {
        std::string problem;
        request = capture::RequestFromChoice(settings::LoadAnalyserChoice(settingsLookup), problem);
        // A clash in the mapping is no key that keeps its default: it is judged below, with the command
        // line's lines over the file's.
        if (const std::string clash = capture::CheckChannelMap(request->channels);
            !clash.empty() && problem.size() >= clash.size() && problem.compare(problem.size() - clash.size(), clash.size(), clash) == 0) {
            problem.resize(problem.size() - clash.size());
            while (!problem.empty() && problem.back() == ' ')
                problem.pop_back();
        }
        if (!problem.empty())
            std::fprintf(stderr, "displaytest: %s, Abschnitt ANALYSER: %s Was nicht zu verstehen ist, hat seine "
                                 "Voreinstellung.\n",
                         settings::AnalyserSource(settingsLookup).c_str(), problem.c_str());
        std::string error; // the values were checked with the options
        capture::ParseAnalyserSpec(options.Value("analyser"), request->target, error);
        if (request->target.rate) // else the kept rate holds
            request->rate = request->target.rate;
        request->target.rate = 0;
        if (options.IsSet("analyser-channels"))
            capture::ParseChannelMap(options.Value("analyser-channels"), request->channels, error);
        if (const std::string map = capture::CheckChannelMap(request->channels); !map.empty()) {
            std::fprintf(stderr, "displaytest: Kanalbelegung des Logikanalysators (%s, Abschnitt ANALYSER%s): %s\n",
                         settings::AnalyserSource(settingsLookup).c_str(),
                         options.IsSet("analyser-channels") ? ", und --analyser-channels" : "", map.c_str());
            return 2;
        }
    }
    std::optional<std::string> ftdiDevice = options.IsSet("ftdi") ? options.Value("ftdi") : ftdiFile.device;
    if (options.IsSet("gpio"))
        ftdiDevice.reset();
    // LINES without CHIP names no chip: beside an FTDI device it is said, and the FT232H is used.
    if (!gpioChoice && !gpioSetting.problem.empty() && ftdiDevice)
        std::fprintf(stderr, "displaytest: %s; benutzt wird das FT232H (Abschnitt FTDI)\n", gpioSetting.problem.c_str());
    const bool bothInFiles = gpioChoice && ftdiDevice;
    if (bothInFiles) {
        // Only the settings files can name both; which one was meant is not ours to guess.
        const std::string files = gpioSetting.file == ftdiFile.file ? ftdiFile.file + " nennt"
                                                                     : gpioSetting.file + " und " + ftdiFile.file + " nennen";
        std::fprintf(stderr,
                     "displaytest: %s GPIO und FTDI (Abschnitte GPIO und FTDI); keines wird benutzt%s: --gpio oder "
                     "--ftdi wählt eines, oder ein leeres CHIP= bzw. DEVICE= in %s schaltet das andere ab\n",
                     files.c_str(), options.IsSet("raw-io") ? ", auch nicht der Parallelport (--raw-io)" : "",
                     settingsPaths.lookup.front().c_str());
        ftdiText = QStringLiteral("GPIO und FTDI in der Einstellungsdatei – nur Simulation");
    } else if (ftdiDevice) {
        std::string error;
        drv::FtdiText failed = drv::FtdiText::Device;
        ftdi = drv::MakeFtdiSink(*ftdiDevice, ftdiFile.pins, ftdiFile.wrLow, error, ftdiFile.usbId, &failed);
        if (ftdi && !ftdi->Ok())
            error = ftdi->Error();
        // The key at fault and its file: the malformed one, or DEVICE when the adapter it names cannot be had.
        const auto [key, file] = !ftdi && failed == drv::FtdiText::Pins  ? std::pair(settings::kFtdiKeyPins, ftdiFile.pinsFile)
                                 : !ftdi && failed == drv::FtdiText::WrLow ? std::pair(settings::kFtdiKeyWrLow, ftdiFile.wrLowFile)
                                 : !ftdi && failed == drv::FtdiText::UsbId ? std::pair(settings::kFtdiKeyUsbId, ftdiFile.usbIdFile)
                                 : options.IsSet("ftdi")                   ? std::pair(settings::kFtdiKeyDevice, std::string())
                                                                           : std::pair(settings::kFtdiKeyDevice, ftdiFile.file);
        if (!error.empty()) {
            std::fprintf(stderr, "displaytest: %s\n", error.c_str());
            if (!file.empty())
                std::fprintf(stderr, "displaytest: die FTDI-Angabe steht in %s (Abschnitt FTDI, %s)\n", file.c_str(), key);
            ftdiText = QString::fromStdString(error.substr(0, error.find(": "))) + QStringLiteral(" – nur Simulation");
        }
    } else if (!gpioSetting.problem.empty()) {
        std::fprintf(stderr, "displaytest: %s\n", gpioSetting.problem.c_str());
        const std::string& problem = gpioSetting.problem;
        gpioText = QString::fromStdString(problem.substr(0, problem.find(": "))) + QStringLiteral(" – nur Simulation");
    } else if (gpioChoice) {
        std::string error;
        gpio = drv::OpenGpio(*gpioChoice, error);
        if (gpio) {
            gpioText = QString::fromStdString(gpio->Description());
        } else {
            std::fprintf(stderr, "displaytest: %s\n", error.c_str());
            if (!options.IsSet("gpio"))
                std::fprintf(stderr, "displaytest: die GPIO-Angabe steht in %s (Abschnitt GPIO)\n",
                             gpioSetting.file.c_str());
            // The status line takes the message up to its first colon; the details are on stderr.
            gpioText = QString::fromStdString(error.substr(0, error.find(": "))) + QStringLiteral(" – nur Simulation");
        }
    } else {
        drv::PortAccessOptions portOptions;
        portOptions.rawIo = options.IsSet("raw-io");
        portAccess = std::make_unique<drv::PortAccess>(portOptions);
    }
    // On the command line the pair is refused; from the settings file the choice stands, but is said.
    if (!portAccess && options.IsSet("raw-io") && !bothInFiles)
        std::fprintf(stderr, "displaytest: --raw-io bleibt ohne Wirkung: die Einstellungsdatei wählt %s statt "
                             "des Parallelports\n",
                     ftdiDevice ? "das FT232H" : "GPIO-Leitungen");
    drv::PortSink* hardware = gpio ? static_cast<drv::PortSink*>(gpio.get())
                               : ftdi ? static_cast<drv::PortSink*>(ftdi.get())
                                      : portAccess.get();

    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    PinFonts();

    drv::PortFanout fanout;
    if (hardware)
        fanout.Add(hardware);
    sim::Module module;
    fanout.Add(&module);
    files.AddTo(fanout);

    auto mainForm = std::make_unique<TMainForm>(fanout, settingsPaths);
    auto charDef = std::make_unique<TCharDefForm>();
    CharDefForm = charDef.get();
    auto printer = std::make_unique<TPrinterForm>();
    PrinterForm = printer.get();
    mainForm->SetDialogs(charDef.get(), printer.get());

    auto simulation = std::make_unique<SimulationWindow>(module);
    simulation->SetAnalyserSeam(analysers.get());
    simulation->SetSettingsPaths(settingsPaths.lookup, settingsPaths.write);
    auto followPort = [&](uint16_t base) {
        module.SetPortAddress(base);
        files.SetPortAddress(base);
        if (gpio)
            gpio->SetPortAddress(base);
        if (ftdi)
            ftdi->SetPortAddress(base);
        if (portAccess) {
            portAccess->SetPortAddress(base);
            if (const std::string problem = portAccess->Problem(base); !problem.empty())
                std::fprintf(stderr, "displaytest: --raw-io: %s; das Programm läuft nur auf der Simulation\n",
                             problem.c_str());
            simulation->SetBackendText(PortBackendText(*portAccess, base));
        } else {
            // The FT232H and GPIO lines have no port address of their own.
            simulation->SetBackendText(ftdi ? FtdiText(*ftdi) : ftdiDevice ? ftdiText : gpioWanted ? gpioText
                                                                                                   : QString(),
                                       false);
        }
    };
    followPort(mainForm->FPortAddress);
    if (options.IsSet("replay"))
        simulation->LoadRecording(std::move(replay.recording), QFileInfo(optionPath("replay")).fileName());
    if (request)
        // Once the windows are up and the start-up written: the capture's thread then has the machine to itself
        // while the analyser's first transfers are due.
        QTimer::singleShot(0, simulation.get(), [&simulation, request] { simulation->StartCapture(*request); });
    QObject::connect(mainForm.get(), &TMainForm::PortAddressChanged, simulation.get(), followPort);
    if (ftdi)
        WireFtdi(*mainForm, *simulation, *ftdi);
    // The module check reads from the hardware chosen; without port access from the virtual display.
    drv::NoBusAccess noAccess("kein Zugang zum gewählten Modul: " +
                              (ftdiDevice ? ftdiText : gpioText).replace(QStringLiteral(" – nur Simulation"), QString()).toStdString());
    std::optional<drv::NoBusAccess> rawRefused;
    mainForm->ModuleReader = [&]() -> drv::BusReader* {
        if (gpio)
            return gpio.get();
        if (ftdi)
            return ftdi.get();
        if (ftdiDevice || gpioWanted)
            return &noAccess;
        if (portAccess->BackendFor(mainForm->FPortAddress) != drv::PortBackend::None)
            return nullptr;
        // --raw-io asked for and refused: said as for --check, not the virtual module's healthy report.
        if (const std::string problem = portAccess->Problem(mainForm->FPortAddress); !problem.empty()) {
            rawRefused.emplace("--raw-io: " + problem);
            return &*rawRefused;
        }
        return &module;
    };
    mainForm->ModuleLineWhere = [&](int line) {
        return gpio ? gpio->LineWhere(line) : ftdi ? ftdi->LineWhere(line) : std::string();
    };
    QObject::connect(mainForm.get(), &TMainForm::SimulationRequested, simulation.get(), [&] {
        simulation->show();
        simulation->raise();
        simulation->activateWindow();
    });
    const std::unique_ptr<CommandConsole> console = app::WireConsole(*simulation, *mainForm, fanout, module);
    InstallTerminationHandlers(mainForm.get());
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(
        mainForm.get(), &TMainForm::Closed, &app, [form = mainForm.get()] { QCoreApplication::exit(form->ExitCode()); },
        Qt::QueuedConnection);

    // Centred on the desktop with the simulation beside it; the pair moves left where the screen is narrow.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize mainSize = mainForm->sizeHint();
        const QSize simSize = simulation->sizeHint();
        const int pair = mainSize.width() + 12 + simSize.width();
        const int x = std::max(area.left(), area.center().x() - pair / 2);
        mainForm->move(x, std::max(area.top(), area.center().y() - mainSize.height() / 2));
        simulation->move(std::min(x + mainSize.width() + 12, area.right() - simSize.width()), mainForm->y());
    }
    mainForm->show(); // the first port writes: the initialisation for two graphics pages
    simulation->show();
    mainForm->raise(); // the window the user works in gets the focus
    mainForm->activateWindow();

    const int rc = app.exec();

    // With a recording the snapshot is its panel after the last byte, whatever the window shows by now; a
    // capture ends first and is such a recording then.
    // Whatever the analyser's library does, the program ends within about 2 s of being told to.
    simulation->FinishCapture(std::chrono::milliseconds(1500));
    fanout.Flush();
    const bool recorded = options.IsSet("replay") || options.IsSet("analyser");
    const bool written = files.Finish(*simulation, recorded ? SimulationWindow::Picture::RecordingEnd
                                                            : SimulationWindow::Picture::Live);
    const bool keepAnalysers = simulation->CaptureAbandoned();
    simulation.reset();
    if (keepAnalysers)
        (void)analysers.release();
    printer.reset();
    charDef.reset();
    mainForm.reset();
    fanout.Remove(hardware);
    portAccess.reset(); // released after the windows are gone
    gpio.reset();
    ftdi.reset(); // the adapter goes back to the kernel's serial driver
    const int code = rc != 0 ? rc : written ? 0 : 1;
    if (keepAnalysers) {
        // A thread still inside libsigrok may hold what the library's and the runtime's exit handlers need.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
