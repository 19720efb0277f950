// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recorded bus traffic for the virtual display: our own trace ("AAAA VV" lines), our own VCD of the port
// lines, or a logic analyser's VCD of the module's bus (D0-D7, /WR, A0, optionally /CS). All three come
// down to the bytes the controller latched, which a second model replays.
#include "module.h"
#include "recordedbytes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class RecordingFormat : uint8_t {
    Trace,   // --trace: port writes
    PortVcd, // --vcd: the port's connector lines
    BusVcd,  // a logic analyser on the module's bus
    SigrokSession, // a logic analyser's saved session (.sr)
    Analyser,      // taken live from a logic analyser
};

struct Recording {
    RecordingFormat format = RecordingFormat::Trace;
    uint16_t portAddress = 0;       // traces: the base of the first line (the bytes follow the program's moves)
    uint16_t lastPortAddress = 0;   // traces: the base the last bytes came from
    size_t skippedLines = 0;        // traces: writes to no base the program used, passed over
    RecordedBytes bytes;            // VCDs and sessions with a sample rate: with the time each was latched
};

struct RecordingResult {
    Recording recording;
    std::string error; // German; empty when the recording was read
    bool cancelled = false; // stopped through ReadControl::cancel (error says so too)
    bool Ok() const { return error.empty(); }
};

// Lets another thread follow a file being read and stop it: the readers look at `cancel` every few hundred
// kilobytes and count what they have gone through of what there is (file bytes, or a session's samples).
struct ReadControl {
    std::atomic<bool> cancel{false};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
};

// The message of a reading stopped through ReadControl.
inline constexpr const char* kReadCancelled = "Das Lesen wurde abgebrochen.";

// More bytes than this are refused: the recording is held in memory, 1.1 to 1.6 bytes for each as a rule.
constexpr size_t kMaxRecordedBytes = 16'000'000;

// Tells the format from the content. Errors name the line, or the channels that are missing. A file is
// read a piece at a time, never whole; only regular files are read (a FIFO would never end).
RecordingResult ParseRecording(std::string_view text);
RecordingResult ReadRecording(const std::string& path, ReadControl* control = nullptr);

// What a logic analyser's channel of this name carries, by the rules for a bus VCD's variables (without
// regard to case). `portName`: the name our own VCD gives the line (nStrobe, nInit), whose levels count as
// /WR rises rather than while it was low.
enum class BusLine : uint8_t { None, Data, Wr, A0, Cs };
struct BusChannel {
    BusLine line = BusLine::None;
    int bit = -1; // Data: D0-D7
    bool portName = false;
};
BusChannel BusChannelRole(const std::string& name);

// A piece of a file for a message: in German quotes, printable ASCII only, shortened.
std::string QuoteExcerpt(std::string_view s);

// The channels a file has, for a message: all of them, or the first dozen and how many more; UTF-8 as it is.
std::string ChannelList(const std::vector<std::string>& names);

// German name of the format, e.g. for the status line.
std::string FormatName(RecordingFormat format);

// A second module that plays a recording: the state after any number of its bytes. The states at the start
// and every 1/64 of the recording (4096 bytes at least) are kept, so any position is reached by replaying at
// most that many bytes.
class Replay {
public:
    // `initial`: the module before the first byte (its memory size and oscillator are kept).
    explicit Replay(Recording recording, const Module& initial = Module());

    const Recording& Data() const { return rec_; }
    size_t Size() const { return rec_.bytes.Size(); }
    // Bytes replayed so far.
    size_t Position() const { return pos_; }
    void Seek(size_t position); // limited to Size()
    const Module& Model() const { return module_; }

    // Command-wise stepping: the position just before the next (previous) command byte, so the
    // command before it is complete with its parameters and data. Size() (0) when there is none.
    size_t NextCommand() const;
    size_t PreviousCommand() const;

    size_t SnapshotInterval() const { return interval_; }

private:
    Recording rec_;
    Module module_;
    size_t pos_ = 0;
    size_t interval_;
    // [k]: after k * interval_ bytes; apart, so that adding one never copies the others
    std::vector<std::unique_ptr<Module>> snapshots_;
};

} // namespace sim
