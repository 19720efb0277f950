// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording as a value-change dump of the module's bus (D0-D7, nWR, A0), as a logic analyser would
// show it: each byte on the lines while /WR is low, taken as /WR rises at the byte's time. Read back by
// the replay, and by sigrok (-I vcd).
#include "outputfile.h"
#include "recording.h"

#include <cstdint>

namespace sim {

// `rate`: the analyser's samples per second, for a time step that keeps its timing (0: not known; a
// recording without times gets one byte per microsecond).
void WriteBusVcd(const Recording& rec, uint64_t rate, drv::OutputFile& file);

} // namespace sim
