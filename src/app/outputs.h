// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The files the program leaves behind: --trace, --vcd (written as it runs), --snapshot, --save-capture
// and --save-script (at the end).
// Their paths are checked before anything is written; each failure is reported on standard error with
// the file and its reason, and ends the program with status 1.
#include "commandline.h"
#include "simwindow.h"
#include "tracesink.h"
#include "vcdwriter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace outputs {

// A German message when an output is the recording to replay, a settings file or another output, under
// whatever name (a link, even one whose target is still to be created, "./x"); empty when there is none.
std::string PathConflict(const cli::Parsed& options, const std::vector<std::string>& settingsFiles = {});

class Outputs {
public:
    // Checks that every output can be written, then creates the files of --trace and --vcd; false, with
    // the messages on stderr, when one cannot be (nothing has been changed then).
    bool Open(const cli::Parsed& options);
    void AddTo(drv::PortFanout& fanout);
    void SetPortAddress(uint16_t base);
    // Saves the snapshot of `picture`, completes and closes the files. False when any output failed
    // (a write failure has been reported when it happened; the snapshot's is reported here).
    bool Finish(SimulationWindow& window, SimulationWindow::Picture picture);
    // The same without a window (--send): `picture` gives the snapshot, called only when one is wanted.
    bool Finish(const std::function<QImage()>& picture);

private:
    std::optional<std::string> snapshot_;
    std::unique_ptr<drv::TraceSink> trace_;
    std::unique_ptr<sim::VcdWriter> vcd_;
    std::optional<std::string> capture_; // --save-capture, written at the end
    std::optional<std::string> script_;  // --save-script, written at the end
};

} // namespace outputs
