// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --export-c: the initialisation the program starts with, as a C header, without a window.
#include "commandline.h"
#include "settingsfile.h"

namespace app {

// Writes the header to the file of --export-c ("-": standard output) and returns the exit status: 0
// written, 1 the file cannot be written (said on standard error; an unwritable path is found before
// anything is changed).
int RunExportCommand(const cli::Parsed& options, const settings::SettingsPaths& paths, char* programName);

} // namespace app
