// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console behind the simulation window's "Befehle …": it writes where the windows write and reads
// through the back end the module check reads with.
#include "commandconsole.h"
#include "mainform.h"
#include "simwindow.h"

#include <memory>

namespace app {

// Made hidden; shown (and raised) on each "Befehle …".
std::unique_ptr<CommandConsole> WireConsole(SimulationWindow& simulation, TMainForm& mainForm, drv::PortSink& sink,
                                            sim::Module& module);

} // namespace app
