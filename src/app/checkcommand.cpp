// SPDX-License-Identifier: GPL-3.0-or-later
#include "checkcommand.h"

#include "backendchoice.h"
#include "display.h"
#include "module.h"
#include "modulecheck.h"

#include <cstdio>
#include <vector>

namespace app {

namespace {

// Said once, in the report: the chosen back end cannot be had, so nothing is checked.
int CannotRead(const std::string& message)
{
    std::printf("Die Modulprüfung kann nicht lesen: %s\nErgebnis: nicht geprüft.\n", message.c_str());
    return 1;
}

} // namespace

int RunCheckCommand(const cli::Parsed& options, const std::string& exePath)
{
    Backend b = ChooseBackend(options, exePath);
    if (b.Conflict())
        return CannotRead("die Einstellungsdateien nennen GPIO und FTDI; --gpio oder --ftdi wählt eines");
    if (const std::string failure = OpenBackend(b, true); !failure.empty())
        return CannotRead(failure);
    sim::Module module;
    // No reader on the parallel port, which has no /RD; without port access the check says it is the
    // virtual module, and exits with a status of its own.
    drv::BusReader* reader = b.reader ? b.reader : b.hardware ? nullptr : &module;
    drv::LineWhere where;
    if (b.ftdi) {
        b.ftdi->SetRetryAdvice("die Prüfung neu starten");
        where = [f = b.ftdi.get()](int line) { return f->LineWhere(line); };
    } else if (b.gpio) {
        where = [g = b.gpio.get()](int line) { return g->LineWhere(line); };
    }
    module.SetPortAddress(b.base);
    drv::PortFanout fanout;
    if (b.hardware)
        fanout.Add(b.hardware);
    fanout.Add(&module);
    drv::Bus bus(fanout, b.base);

    // No window holds anything: the panel gets the start-up's organisation with empty pages.
    auto restore = [&] {
        const drv::DisplayGeometry g =
            drv::SendSetup(bus, drv::kTwoGraphics, false, 8, 8, drv::DisplayGeometry{}, drv::AttributeControls{});
        const std::vector<uint8_t> empty(drv::kGraphicPageBytes, 0);
        drv::WriteMemory(bus, g.GraphicStart1, empty.data(), empty.size());
        drv::WriteMemory(bus, g.GraphicStart2, empty.data(), empty.size());
        bus.Flush();
    };
    drv::ModuleCheck check(bus, reader, restore, where);
    size_t printed = 0;
    while (!check.Done()) {
        check.RunSome();
        for (; printed < check.Lines().size(); ++printed)
            std::printf("%s\n", check.Lines()[printed].c_str());
        std::fflush(stdout);
    }
    fanout.Flush();
    return check.ExitStatus();
}

} // namespace app
