// SPDX-License-Identifier: GPL-3.0-or-later
#include "portsink.h"

#include <algorithm>

namespace drv {

// Takes a sink out of the fan-out, dropping every duplicate entry and keeping the others in order.
void PortFanout::Remove(PortSink* sink)
{
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

} // namespace drv
