// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bus bytes as a command script that sends them again, byte for byte: commands by name with their
// parameters, MWRITE data 16 bytes a line, bytes the controller ignores as "D" lines with a comment; with
// times, a wait of 1 ms or more before a command as a PAUSE (whole milliseconds).
#include "outputfile.h"
#include "recordedbytes.h"

#include <string>

namespace script {

// `comment`: the script's first line (after "# "), e.g. where the bytes come from; may be empty.
std::string ScriptText(const sim::RecordedBytes& bytes, const std::string& comment);
// The same into a file; false when writing failed (the file's Error() says why).
bool WriteScript(const sim::RecordedBytes& bytes, const std::string& comment, drv::OutputFile& file);

} // namespace script
