// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sends a script through the bus the windows write with, a piece at a time (a window stays responsive and
// can stop it), and collects the answers of its reads: from the module where /RD is wired, else from the
// virtual display, each answer saying which.
#include "bus.h"
#include "busreader.h"
#include "script.h"

#include <string>
#include <vector>

namespace script {

// Why reads fail on the parallel port, for the answer the virtual display gives in its place.
inline constexpr const char* kParallelPortNoRd =
    "der Parallelport hat kein /RD: das Modul kann dort nicht gelesen werden (GPIO oder FT232H mit RD lesen)";

struct Answer {
    int line = 0;
    ReadKind kind = ReadKind::Status;
    std::vector<uint8_t> bytes;
    bool simulated = false;  // the virtual display answered
    std::string noRead;      // set when a module is attached that cannot read: why (German)
};

// The answer in German, e.g. "CSRR 1234 (Modul)", "STATUS 40: D6 = 1 (Simulation)"; MREAD of more than
// 16 bytes takes a line for each 16, with their offset.
std::string AnswerText(const Answer& answer);

struct BusAccess {
    drv::Bus* bus = nullptr;                // every write goes here (hardware and virtual display)
    drv::BusReader* module = nullptr;       // the module's /RD; nullptr: the virtual display answers
    drv::BusReader* simulation = nullptr;   // the virtual display, kept in step with the module's reads
    std::string noRead;                     // why the attached module cannot read ("" without a module)
};

class Runner {
public:
    enum class State { Running, Pause, Done, Failed };

    Runner(const Script& script, BusAccess access);

    // Sends or reads up to `budget` bytes (a read begun is read whole); a pause may end the call early. Pause: wait PauseUs(), then call
    // again. Failed: a read failed, Error() says why; nothing more is sent.
    State Run(size_t budget = SIZE_MAX);
    uint64_t PauseUs() const { return pauseUs_; }
    State Current() const { return state_; }
    const std::string& Error() const { return error_; }

    size_t BytesSent() const { return sent_; }
    size_t BytesTotal() const { return script_.bus.size(); }
    // The line whose bytes are sent next (a read's or pause's own line).
    int Line() const;

    // Answers since the last call.
    std::vector<Answer> TakeAnswers();
    // A read had to be answered by the virtual display though a module is attached.
    bool ReadWithoutRd() const { return readWithoutRd_; }

private:
    bool DoRead(const Step& step);

    const Script& script_;
    BusAccess access_;
    size_t step_ = 0;
    size_t inStep_ = 0; // bytes of the current write step sent
    size_t sent_ = 0;
    uint64_t pauseUs_ = 0;
    State state_ = State::Running;
    std::string error_;
    std::vector<Answer> answers_;
    bool readWithoutRd_ = false;
};

} // namespace script
