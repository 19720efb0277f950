// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An analyser library in software: it finds what it is told, refuses the rates it is told, hands out its
// packets as libsigrok would and then, like a live analyser, waits for Stop() (or ends by itself).
#include "analyser.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace captest {

inline capture::FoundAnalyser Fx2lafw()
{
    capture::FoundAnalyser a;
    a.driver = "fx2lafw";
    a.conn = "1.5";
    a.description = "sigrok FX2 LA (16ch)";
    for (int i = 0; i < 16; ++i)
        a.channels.push_back("D" + std::to_string(i));
    a.rates = {20'000, 1'000'000, 4'000'000, 8'000'000, 12'000'000, 24'000'000, 48'000'000};
    a.rateMin = a.rates.front();
    a.rateMax = a.rates.back();
    return a;
}

class FakeSeam : public capture::AnalyserSeam {
public:
    std::vector<capture::FoundAnalyser> found{Fx2lafw()};
    std::string scanError;
    Outcome outcome = Outcome::Ran; // what Run() gives when it does not run
    std::set<uint64_t> refused;     // rates whose start fails
    std::vector<std::vector<uint8_t>> packets;
    size_t unitsize = 2;
    bool endsByItself = false;
    bool deaf = false; // Stop() does not reach it, until Release()
    bool unplugged = false; // says so when it ends by itself
    Outcome outcomeAtEnd = Outcome::Ran;

    std::vector<uint64_t> tried;
    std::string checkError; // what CheckTarget() says
    bool chatty = false;    // a deaf one goes on sending its packets until Release()

    std::string CheckTarget(const capture::AnalyserSpec&) override { return checkError; }

    std::vector<capture::FoundAnalyser> Scan(const capture::AnalyserSpec&, std::string& error) override
    {
        error = scanError;
        return found;
    }

    RunResult Run(const capture::AnalyserSpec&, uint64_t rate, capture::SampleFeed& feed) override
    {
        {
            std::lock_guard lock(mutex_);
            tried.push_back(rate);
            stopped_ = false;
            fed_ = false;
        }
        if (refused.count(rate))
            return {Outcome::StartFailed, "generic/unspecified error"};
        if (outcome != Outcome::Ran) {
            std::lock_guard lock(mutex_);
            fed_ = true; // nothing to hand out: a waiting test goes on
            changed_.notify_all();
            return {outcome, "LIBUSB_ERROR_BUSY"};
        }
        for (const std::vector<uint8_t>& p : packets)
            feed.Logic(p.data(), p.size(), unitsize);
        std::unique_lock lock(mutex_);
        fed_ = true;
        changed_.notify_all();
        // Like libsigrok: ends at Stop(), or when the feed asks for no more (a deaf one only at Release()).
        while (!endsByItself && !stopped_ && (deaf || !feed.Stopping())) {
            changed_.wait_for(lock, std::chrono::milliseconds(2));
            if (chatty && deaf && !stopped_) {
                lock.unlock();
                for (const std::vector<uint8_t>& p : packets)
                    feed.Logic(p.data(), p.size(), unitsize);
                lock.lock();
            }
        }
        return {outcomeAtEnd, {}, unplugged};
    }

    void Stop() override
    {
        std::lock_guard lock(mutex_);
        stopped_ = stopped_ || !deaf;
        ++stops;
        changed_.notify_all();
    }
    int stops = 0;

    void Release()
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // Waits until every packet has been handed out (false after 10 s: the capture never ran).
    bool WaitFed()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return fed_; });
    }

    // Samples cut into packets of `bytes` each (the last one shorter).
    void Packets(const std::vector<uint8_t>& samples, size_t bytes)
    {
        packets.clear();
        for (size_t at = 0; at < samples.size(); at += bytes)
            packets.emplace_back(samples.begin() + static_cast<long>(at),
                                 samples.begin() + static_cast<long>(std::min(samples.size(), at + bytes)));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    bool fed_ = false;
};

} // namespace captest
