// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendcommand.h"

#include "backendchoice.h"
#include "module.h"
#include "outputs.h"
#include "runner.h"
#include "simwindow.h"

#include <QApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace app {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int sig) { gStopSignal = sig; }

// SIGINT and SIGTERM stop the script between two pieces or in a pause; the outputs are completed then, as
// the window completes them when it is closed by a signal. Taken only once the script has been read: a
// terminal's Ctrl-C while typing it ends the program as before.
void StopOnSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A back end's I/O goes on undisturbed, the flag is looked at after it; a second signal ends at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Waits `us`, in slices, so that a signal ends a long pause soon.
void Pause(uint64_t us)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (!gStopSignal) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
}

int BackendFailed(const std::string& message)
{
    std::fprintf(stderr, "displaytest: %s\n", message.c_str());
    return 1;
}

} // namespace

int RunSendCommand(const cli::Parsed& options, const std::string& exePath)
{
    // The script is read whole before any back end is touched: one with an error sends nothing.
    const std::string path = options.Value("send");
    const std::string name = path == "-" ? std::string("Standardeingabe") : path;
    std::string text;
    std::string error;
    if (!script::ReadScriptFile(path, text, error)) {
        std::fprintf(stderr, "displaytest: Das Skript %s kann nicht gelesen werden: %s.\n", name.c_str(), error.c_str());
        return 2;
    }
    const script::Script s = script::ParseScript(text);
    text.clear();
    text.shrink_to_fit();
    if (!s.ok) {
        std::fprintf(stderr, "displaytest: %s\ndisplaytest: das Skript wurde nicht gesendet.\n",
                     script::FormatDiagnostic(name, s.error).c_str());
        return 2;
    }
    for (const script::Diagnostic& w : s.warnings)
        std::fprintf(stderr, "displaytest: %s\n", script::FormatDiagnostic(name, {w.line, w.column, "Warnung: " + w.message}).c_str());

    Backend b = ChooseBackend(options, exePath);
    if (b.Conflict())
        return BackendFailed("die Einstellungsdateien nennen GPIO und FTDI (Abschnitte GPIO und FTDI); --gpio oder "
                             "--ftdi wählt eines");

    outputs::Outputs files;
    if (!files.Open(options))
        return 1;

    if (const std::string failure = OpenBackend(b, false); !failure.empty())
        return BackendFailed(failure);
    sim::Module module;
    script::BusAccess access;
    access.simulation = &module;
    if (b.reader)
        access.noRead = b.reader->ReadProblem();
    else if (b.hardware)
        access.noRead = script::kParallelPortNoRd;
    else
        std::fprintf(stderr, "displaytest: kein Portzugriff: das Skript läuft auf dem simulierten Modul.\n");
    access.module = access.noRead.empty() ? b.reader : nullptr;
    auto failure = [&]() -> std::string {
        if (b.ftdi && !b.ftdi->Ok())
            return b.ftdi->Error();
        if (b.gpio && !b.gpio->Ok())
            return b.gpio->Error();
        return {};
    };

    module.SetPortAddress(b.base);
    files.SetPortAddress(b.base);
    drv::PortFanout fanout;
    if (b.hardware)
        fanout.Add(b.hardware);
    fanout.Add(&module);
    files.AddTo(fanout);
    drv::Bus bus(fanout, b.base);
    access.bus = &bus;

    StopOnSignals();
    script::Runner runner(s, access);
    int rc = 0;
    bool saidNoRead = false;
    for (;;) {
        // Pieces, so that a back end failing mid-way stops the script soon.
        const script::Runner::State state = runner.Run(4096);
        for (const script::Answer& a : runner.TakeAnswers()) {
            std::printf("%s\n", script::AnswerText(a).c_str());
            if (!a.noRead.empty() && !saidNoRead) {
                std::fprintf(stderr, "displaytest: %s:%d: %s; geantwortet hat das simulierte Modul.\n", name.c_str(),
                             a.line, a.noRead.c_str());
                saidNoRead = true;
            }
        }
        std::fflush(stdout);
        if (const std::string why = failure(); !why.empty()) {
            std::fprintf(stderr, "displaytest: %s\ndisplaytest: %s: gesendet bis Zeile %d (%zu von %zu Bytes).\n",
                         why.c_str(), name.c_str(), runner.Line(), runner.BytesSent(), runner.BytesTotal());
            rc = 1;
            break;
        }
        if (state == script::Runner::State::Failed) {
            std::fprintf(stderr, "displaytest: %s:%d: %s\n", name.c_str(), runner.Line(), runner.Error().c_str());
            rc = 1;
            break;
        }
        if (state == script::Runner::State::Done)
            break;
        if (state == script::Runner::State::Pause)
            Pause(runner.PauseUs());
        if (gStopSignal) {
            std::fprintf(stderr, "displaytest: %s: abgebrochen (%s) vor Zeile %d: %zu von %zu Bytes gesendet.\n",
                         name.c_str(), gStopSignal == SIGINT ? "SIGINT" : "SIGTERM", runner.Line(), runner.BytesSent(),
                         runner.BytesTotal());
            rc = 1;
            break;
        }
    }
    if (runner.ReadWithoutRd())
        rc = 1;
    fanout.Flush();

    // The snapshot is the virtual display after the script, drawn as the window draws it: only for it the
    // toolkit is started, on no screen.
    const bool outputsOk = files.Finish([&] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = 1;
        char arg0[] = "displaytest";
        char* argv[] = {arg0, nullptr};
        QApplication qt(argc, argv);
        SimulationWindow window(module);
        return window.Snapshot(SimulationWindow::Picture::Live);
    });
    fanout.Remove(b.hardware);
    return rc != 0 ? rc : outputsOk ? 0 : 1;
}

} // namespace app
