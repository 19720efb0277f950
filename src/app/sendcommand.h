// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --send: a command script through the chosen back end, without a window; the answers of reads on
// standard output.
#include "commandline.h"

#include <string>

namespace app {

// Exit status: 0 all sent, 1 the back end or an output failed or a read had no /RD, 2 a script error.
int RunSendCommand(const cli::Parsed& options, const std::string& exePath);

} // namespace app
