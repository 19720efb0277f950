// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --check: the module check without a window, on the back end the command line and the settings choose.
#include "commandline.h"

#include <string>

namespace app {

// Runs the check, prints its verdicts on standard output (errors of the back end on standard error) and
// returns the exit status: 0 every step passed, 1 a fault found or the back end cannot read.
int RunCheckCommand(const cli::Parsed& options, const std::string& exePath);

} // namespace app
