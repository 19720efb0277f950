// SPDX-License-Identifier: GPL-3.0-or-later
#include "consolewiring.h"

namespace app {

// Joins the command console to the port sink, the module's reader and the simulation window's
// signal. The reader is looked up afresh on each call, through references, so mainForm and module
// must outlive the console.
std::unique_ptr<CommandConsole> WireConsole(SimulationWindow& simulation, TMainForm& mainForm, drv::PortSink& sink,
                                            sim::Module& module)
{
    auto console = std::make_unique<CommandConsole>(sink, mainForm.FPortAddress, module);
    console->SetReader([&mainForm, &module]() -> CommandConsole::Reader {
        drv::BusReader* reader = mainForm.ModuleReader ? mainForm.ModuleReader() : &module;
        if (reader == &module)
            return {};
        if (!reader)
            return {nullptr, script::kParallelPortNoRd};
        if (std::string problem = reader->ReadProblem(); !problem.empty())
            return {nullptr, problem};
        return {reader, {}};
    });
    // With the console as context, destroying it ends the connection and the raw pointer is not
    // used again.
    QObject::connect(&simulation, &SimulationWindow::ConsoleRequested, console.get(), [c = console.get()] {
        c->show();
        c->raise();
        c->activateWindow();
    });
    return console;
}

} // namespace app
