// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the FT232H back end shows in the windows: its line in the simulation window's status, a pulled-out
// adapter said there at once, and choosing the port again in the port dialog reopening it.
#include <QString>

namespace drv {
class FtdiSink;
}
class SimulationWindow;
class TMainForm;

// "FT232H i:…, 13 Leitungen", or the first part of the reason it cannot be used plus " – nur Simulation".
QString FtdiText(const drv::FtdiSink& ftdi);

// The sink's reports go to standard error and the status line; the port dialog's OK reopens the adapter.
void WireFtdi(TMainForm& form, SimulationWindow& simulation, drv::FtdiSink& ftdi);
