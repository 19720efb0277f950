// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A logic analyser through libsigrok, behind a small seam: tests put a fake in its place that hands out
// packets of samples as the library would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace capture {

// "DRIVER[:OPTION=VALUE…]" as sigrok's tools take it, e.g. "fx2lafw", "fx2lafw:conn=1.2".
struct AnalyserSpec {
    std::string driver;
    std::vector<std::pair<std::string, std::string>> options; // for the scan, e.g. conn
    uint64_t rate = 0; // "samplerate=12M": the rate asked for; 0: none
    std::string Text() const;
};
// False with a German `error` for an empty driver, an option without "=" or a rate not understood.
bool ParseAnalyserSpec(const std::string& text, AnalyserSpec& target, std::string& error);

struct FoundAnalyser {
    std::string driver;
    std::string conn;        // where it is attached; empty when the driver gives none
    std::string description; // vendor and model
    std::vector<std::string> channels; // logic channels by number
    std::vector<uint64_t> rates;       // the rates it offers, rising; empty when it offers a range
    uint64_t rateMin = 0, rateMax = 0; // the range, or the ends of the list
    // The target that finds this one again: the driver, and its conn where there is one.
    AnalyserSpec Spec() const;
};

// Where the samples go, on the thread that runs the session.
class SampleFeed {
public:
    virtual ~SampleFeed() = default;
    virtual void Logic(const uint8_t* data, size_t bytes, size_t unitsize) = 0;
    // True once the feed wants no more: a session not yet started is not started, a running one ends.
    virtual bool Stopping() const { return false; }
};

class AnalyserSeam {
public:
    virtual ~AnalyserSeam() = default;
    // The analysers of `target` (its driver and options), or of every driver when the driver is empty. A
    // German `error` when the library or the driver fails (nothing found is no error).
    virtual std::vector<FoundAnalyser> Scan(const AnalyserSpec& target, std::string& error) = 0;

    enum class Outcome { Ran, NotFound, Busy, RateRefused, StartFailed };
    struct RunResult {
        Outcome outcome = Outcome::Ran;
        std::string detail;     // the library's reason, for the message
        bool unplugged = false; // the library saw the device go away (libusb: no device)
    };
    // Opens the first analyser of `target`, sets the rate and captures until `feed` is Stopping() (Stop()
    // makes a running session look at once) or until the analyser ends; the samples go to `feed` on the
    // calling thread. Returns when the analyser is closed again.
    virtual RunResult Run(const AnalyserSpec& target, uint64_t rate, SampleFeed& feed) = 0;
    // From any thread, never waiting for the library: the running session is asked to end.
    virtual void Stop() = 0;
    // Whether the library knows the driver and the options of `target` (their names and value types): a
    // German message when not, else empty. Needs no device and does not wait for a capture.
    virtual std::string CheckTarget(const AnalyserSpec& target) { (void)target; return {}; }
    // The library's own (English) lines on standard error as they come; off: kept for the messages only.
    virtual void SetLibraryLog(bool on) { (void)on; }
};

// libsigrok's: one context for the program, made on first use.
std::unique_ptr<AnalyserSeam> MakeSigrokSeam();

// The rates to try, best first, when the user asked for none: those the analyser offers from 8 MHz
// upwards, highest first (an analyser may refuse its highest with many channels), then, if none reaches
// 8 MHz, its highest. A range gives 24 MHz or what of it the range allows.
inline constexpr uint64_t kLowestGoodRate = 8'000'000;
std::vector<uint64_t> DefaultRates(const FoundAnalyser& analyser);
// The rates listed, "20 kHz, 25 kHz, …, 12 MHz" (at most `most` of them, the highest kept).
std::string RateList(const std::vector<uint64_t>& rates, size_t most = 8);
// "16.000.000": a count as the messages give it.
std::string Count(uint64_t n);
// "12 MHz", "500 kHz", "2,5 MHz".
std::string RateText(uint64_t rate);
// "12M", "12 MHz", "500k", "8000000": samples per second; 0 when unreadable.
uint64_t ParseRate(const std::string& text);

} // namespace capture
