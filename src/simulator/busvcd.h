// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording as a value-change dump of the module's bus (D0-D7, nWR, A0), as a logic analyser would
// show it: each byte on the lines while /WR is low, taken as /WR rises at the byte's time. Read back by
// the replay, and by sigrok (-I vcd).
#include "outputfile.h"
#include "recording.h"

#include <string>

namespace sim {

// The time step keeps the recording's own (an analyser's sample, a VCD's step); a recording without times
// gets one byte per microsecond. 0, or EOVERFLOW where a byte's time is past what the file's 64-bit times
// hold: the file then stops before it.
int WriteBusVcd(const Recording& rec, drv::OutputFile& file);
// The same into the file `path` names, which never holds a part of it: written into a new file beside it
// and renamed over it once complete (a device or a pipe is written as it is). 0, or the errno.
int SaveBusVcd(const Recording& rec, const std::string& path);
// Why saving `rec` failed with `error`, in German: for EOVERFLOW the byte and its time, else the file's reason.
std::string BusVcdErrorText(const Recording& rec, int error);

} // namespace sim
