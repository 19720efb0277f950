// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A live capture: the analyser's session on a thread of its own, its samples scanned for the bytes the
// controller latched as they come, handed to the owner's thread in batches. What goes wrong is told in
// German, naming the "Logikanalysator"; nothing here ever ends the program or waits for the analyser.
#include "analyser.h"
#include "analysersettings.h"
#include "busscan.h"
#include "channelmap.h"
#include "module.h"
#include "recording.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capture {

// A capture whose samples stop for this long has ended, whatever the library says.
inline constexpr std::chrono::seconds kSilence{5};
// An analyser may take this long to its first samples (fx2lafw loads its firmware first).
inline constexpr std::chrono::seconds kFirstSamples{15};
// The owner shows the capture at most this often, and gives its model at most this many bytes a time:
// the rest follows at the next tick, so the owner's thread stays responsive whatever arrives (the
// benchmark measures the longest tick).
inline constexpr int kTickMs = 33;
inline constexpr size_t kBytesPerTick = 400'000;
// So many seconds of samples without a rising /WR: the wiring or the rate is wrong, and that is said.
inline constexpr double kNoEdgeSeconds = 3.0;

struct CaptureRequest {
    AnalyserSpec target;
    uint64_t rate = 0; // 0: the analyser's best (DefaultRates)
    ChannelMap channels;
};


// The kept choice (settings file, section ANALYSER) as a request: what is missing or not understood is
// left at its default (D0-D7 on 0-7, /WR on 8, A0 on 9, no /CS, the analyser's best rate), with a German
// `problem` saying what was passed over.
CaptureRequest RequestFromChoice(const settings::AnalyserChoiceText& choice, std::string& problem);
settings::AnalyserChoiceText ChoiceFromRequest(const CaptureRequest& request);

class LiveCapture final : private SampleFeed {
public:
    using Clock = std::chrono::steady_clock;

    explicit LiveCapture(AnalyserSeam& seam);
    ~LiveCapture() override; // stops and waits

    // Starts a capture on its own thread; an earlier one is stopped and waited for first.
    void Start(const CaptureRequest& request);
    // Asks the capture to end, without waiting: no sample is taken after it. Wait() waits for the analyser
    // to be closed.
    void Stop();
    void Wait();
    // Waits at most `limit`; false when the analyser's library has not let go by then. The capture is then
    // given up (Abandon()).
    bool WaitFor(std::chrono::milliseconds limit);
    // Gives the capture up: its thread is left to itself (with the library, which must stay, and this
    // object, which must too), takes nothing more and touches nothing the owner uses; the recording is kept.
    void Abandon();
    bool Abandoned() const { return abandoned_; }
    // The thread has not ended yet.
    bool Running() const { return running_.load(); }

    struct Status {
        bool running = false;
        std::string analyser; // the target as given
        uint64_t rate = 0;    // 0 until the analyser runs
        uint64_t samples = 0;
        uint64_t bytes = 0;
        double Seconds() const { return rate ? static_cast<double>(samples) / static_cast<double>(rate) : 0; }
    };
    Status Now() const;

    // Gives `model` the bytes latched from `from` on, at most `most`; the count given. The capture waits
    // meanwhile, so `most` keeps the owner's turn short.
    size_t Feed(sim::Module& model, size_t from, size_t most) const;
    // What came, once the capture has ended (Wait()); the capture is empty afterwards.
    sim::Recording TakeRecording();
    // Messages since the last call, each whole; the owner shows them.
    std::vector<std::string> TakeMessages();
    // Called now and then: a capture whose samples have stopped coming has ended early.
    void Watch(Clock::time_point now);

private:
    void Logic(const uint8_t* data, size_t bytes, size_t unitsize) override;
    bool Stopping() const override { return stopAsked_ || limitReached_ || abandoned_; }
    // Samples wider than 8 bytes: their first 8 (channels 0-63, all a mapping can name), whole.
    void Narrow(const uint8_t* data, size_t bytes, size_t unitsize);
    void Take(const uint8_t* data, size_t bytes, size_t unitsize);
    void Work(CaptureRequest request);
    void Say(std::string message);
    void End();
    // What Now() reads, set from the scanners' counts (mutex_ held).
    void Publish();
    // The owner's hold on mutex_: the capture thread, which takes it again packet after packet, lets the
    // owner have it first, so the owner's thread waits at most for one packet.
    class OwnerTurn;
    void CaptureTurn() const;

    AnalyserSeam& seam_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> limitReached_{false}; // the recording is full: the owner's Watch() stops the library
    std::atomic<bool> abandoned_{false};
    std::mutex endMutex_;
    std::condition_variable ended_;

    // Read by the owner without a lock, so the status line and Watch() never wait for the capture thread.
    std::string name_; // set by Start() before the thread runs
    std::atomic<uint64_t> rate_{0}, samplesNow_{0}, bytesNow_{0};
    std::atomic<Clock::rep> started_{0}, lastSamples_{0};
    std::atomic<bool> gotSamples_{false}, endedEarly_{false};
    mutable std::atomic<int> ownerWaiting_{0};

    mutable std::mutex messageMutex_;
    std::vector<std::string> messages_;

    mutable std::mutex mutex_; // everything below
    sim::BusWiring wiring_;
    sim::Recording rec_;
    std::unique_ptr<sim::BusScanner> scanner_;
    uint64_t samples_ = 0, bytes_ = 0; // of scanners before this one (a new unit size)
    bool sawEdge_ = false, warnedNoEdge_ = false;
    std::vector<uint8_t> wide_, narrow_; // a wide sample cut off at a packet's end; the narrowed samples
};

// The owner's side: a model of the module shown while the capture runs, fed a batch at a time.
class CaptureShow {
public:
    // `initial`: the module before the first byte (its memory size and oscillator).
    void Reset(const sim::Module& initial);
    // Feeds the model at most `most` of the bytes latched since the last call; the rest waits for the next,
    // so the owner's thread is never held up long. The bytes fed.
    size_t Step(const LiveCapture& capture, size_t most);
    size_t Fed() const { return fed_; }
    const sim::Module& Model() const { return model_; }

private:
    sim::Module model_;
    size_t fed_ = 0;
};

} // namespace capture
