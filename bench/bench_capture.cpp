// SPDX-License-Identifier: GPL-3.0-or-later
// The live capture: the decoder against 16 channels at 12 MHz (24 MB/s of samples), which it must beat ten
// times on one core; the owner's (the window's) longest tick while the samples arrive in real time with
// the module written at its full rate; the window's thread on Stop after a full capture (loading the
// recording), ten quick Start/Stop pairs, closing the window during a capture and Suchen with a slow
// library: each must keep it busy under 50 ms at a time. And saving a full capture as a bus VCD.
#include "busvcd.h"
#include "livecapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef DT_BENCH_WINDOW
#include "analyserdialog.h"
#include "simwindow.h"
#include "ui_analyserdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#endif

namespace {

constexpr double kRate = 12e6;
constexpr double kSampleBytesPerSecond = 2 * kRate; // 16 channels
constexpr size_t kPacketBytes = 65520;              // about fx2lafw's transfers; whole writes of 12 samples

// A write every 12 samples (a byte a microsecond, the module's full rate): /WR low for 4 of them. D0-D7
// on bits 0-7, /WR 8, A0 9; the data changes with every byte, A0 every 64th.
std::vector<uint8_t> BusPacket(uint64_t packet)
{
    std::vector<uint8_t> p(kPacketBytes);
    for (size_t i = 0; i < kPacketBytes / 2; ++i) {
        const uint64_t sample = packet * kPacketBytes / 2 + i, byte = sample / 12, phase = sample % 12;
        uint16_t s = static_cast<uint16_t>((byte * 37) & 0xFF);
        if (byte % 64 == 0)
            s |= 0x200;
        if (phase >= 4)
            s |= 0x100;
        p[2 * i] = static_cast<uint8_t>(s);
        p[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
    return p;
}

// Packets as fast as they are taken, or paced at 12 MHz; like a live analyser, it waits for Stop().
class BenchSeam : public capture::AnalyserSeam {
public:
    std::vector<std::vector<uint8_t>> packets;
    size_t rounds = 1;
    bool paced = false;
    std::atomic<bool> fed{false};

    std::chrono::milliseconds scanTime{0}; // a slow library

    std::vector<capture::FoundAnalyser> Scan(const capture::AnalyserSpec&, std::string&) override
    {
        std::this_thread::sleep_for(scanTime);
        capture::FoundAnalyser a;
        a.driver = "bench";
        a.channels.assign(16, "D");
        a.rates = {12'000'000};
        return {a};
    }
    RunResult Run(const capture::AnalyserSpec&, uint64_t, capture::SampleFeed& feed) override
    {
        stop_ = false; // a Stop() before this run was for the one before
        const auto start = std::chrono::steady_clock::now();
        double sent = 0;
        for (size_t r = 0; r < rounds && !stop_ && !feed.Stopping(); ++r)
            for (const std::vector<uint8_t>& p : packets) {
                if (stop_ || feed.Stopping())
                    break;
                if (paced)
                    std::this_thread::sleep_until(start + std::chrono::duration<double>(sent / kSampleBytesPerSecond));
                feed.Logic(p.data(), p.size(), 2);
                sent += static_cast<double>(p.size());
            }
        fed = true;
        while (!stop_ && !feed.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop_ = false;
        return {};
    }
    void Stop() override { stop_ = true; }

private:
    std::atomic<bool> stop_{false};
};

capture::CaptureRequest Request()
{
    capture::CaptureRequest r;
    r.target.driver = "bench";
    r.rate = 12'000'000;
    return r;
}

// The live path from the library's packets to the recording, on the capture's thread: 335 MB of samples per
// iteration (5 rounds of 1024 packets, 14 million bytes latched: within what a recording holds).
void BM_LiveDecode16Channels(benchmark::State& state)
{
    BenchSeam seam;
    for (uint64_t k = 0; k < 1024; ++k)
        seam.packets.push_back(BusPacket(k));
    seam.rounds = 5;
    const double bytes = static_cast<double>(seam.rounds * seam.packets.size() * kPacketBytes);
    double seconds = 0;
    for (auto _ : state) {
        capture::LiveCapture live(seam);
        const auto start = std::chrono::steady_clock::now();
        seam.fed = false;
        live.Start(Request());
        while (!seam.fed)
            std::this_thread::yield();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        live.Stop();
        live.Wait();
        if (live.Now().bytes != seam.rounds * seam.packets.size() * kPacketBytes / 2 / 12)
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * static_cast<int64_t>(state.iterations()));
    state.counters["times_12MHz_16ch"] =
        bytes * static_cast<double>(state.iterations()) / seconds / kSampleBytesPerSecond;
}
BENCHMARK(BM_LiveDecode16Channels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Samples arriving in real time at 12 MHz for 2 s; the owner ticks every 33 ms as the window does: feeds
// its model what came (at most kBytesPerTick) and renders the panel. The longest tick is the figure.
void BM_OwnerTickWhileCapturing(benchmark::State& state)
{
    BenchSeam seam;
    seam.paced = true;
    const size_t packets = static_cast<size_t>(2 * kSampleBytesPerSecond / kPacketBytes);
    for (uint64_t k = 0; k < packets; ++k)
        seam.packets.push_back(BusPacket(k));
    double longest = 0, total = 0;
    size_t ticks = 0, fed = 0;
    for (auto _ : state) {
        capture::LiveCapture live(seam);
        capture::CaptureShow show;
        show.Reset(sim::Module());
        seam.fed = false;
        live.Start(Request());
        auto next = std::chrono::steady_clock::now();
        while (!seam.fed || show.Fed() < live.Now().bytes) {
            next += std::chrono::milliseconds(capture::kTickMs);
            std::this_thread::sleep_until(next);
            const auto start = std::chrono::steady_clock::now();
            fed += show.Step(live, capture::kBytesPerTick);
            benchmark::DoNotOptimize(show.Model().RenderSeen(0));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            longest = std::max(longest, ms);
            total += ms;
            ++ticks;
        }
        live.Stop();
        live.Wait();
    }
    state.counters["longest_tick_ms"] = longest;
    state.counters["mean_tick_ms"] = total / static_cast<double>(ticks);
    state.counters["bytes_per_s"] = static_cast<double>(fed) / (2.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OwnerTickWhileCapturing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The longest a tick can be: a full kBytesPerTick waiting (the owner was held up) and the panel rendered.
void BM_OwnerTickFullBatch(benchmark::State& state)
{
    BenchSeam seam;
    for (uint64_t k = 0; k < 256; ++k)
        seam.packets.push_back(BusPacket(k));
    capture::LiveCapture live(seam);
    live.Start(Request());
    while (!seam.fed)
        std::this_thread::yield();
    capture::CaptureShow show;
    show.Reset(sim::Module());
    double longest = 0;
    for (auto _ : state) {
        if (show.Fed() + capture::kBytesPerTick > live.Now().bytes) {
            state.PauseTiming();
            show.Reset(sim::Module());
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        show.Step(live, capture::kBytesPerTick);
        benchmark::DoNotOptimize(show.Model().RenderSeen(0));
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_tick_ms"] = longest;
    live.Stop();
    live.Wait();
}
BENCHMARK(BM_OwnerTickFullBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A full capture (the recording's 16,000,000 bytes, 12 MHz) saved as a bus VCD, as the program's end does
// with --save-capture; into a RAM file system where there is one, so the figure is the program's and not
// the disk's.
void BM_SaveFullCapture(benchmark::State& state)
{
    sim::Recording rec;
    rec.bytes = sim::RecordedBytes(sim::TimeBase::TicksPerSecond(12e6));
    for (uint64_t i = 0; i < sim::kMaxRecordedBytes; ++i)
        rec.bytes.Append(static_cast<uint8_t>(i * 37), i % 64 == 0, 12 * i + 12);
    char shm[] = "/dev/shm/bench-capture-XXXXXX", tmp[] = "/tmp/bench-capture-XXXXXX";
    char* path = ::access("/dev/shm", W_OK) == 0 ? shm : tmp;
    const int fd = ::mkstemp(path);
    ::close(fd);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (sim::SaveBusVcd(rec, path) != 0)
            state.SkipWithError("not written");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    FILE* f = std::fopen(path, "rb");
    std::fseek(f, 0, SEEK_END);
    const double size = static_cast<double>(std::ftell(f));
    std::fclose(f);
    std::remove(path);
    state.counters["file_MB"] = size / 1e6;
    state.counters["bytes_per_byte"] = size / static_cast<double>(sim::kMaxRecordedBytes);
    state.counters["MB_per_s"] = size * static_cast<double>(state.iterations()) / seconds / 1e6;
}
BENCHMARK(BM_SaveFullCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same written to /dev/null: the formatting alone, without the disk.
void BM_FormatFullCapture(benchmark::State& state)
{
    sim::Recording rec;
    rec.bytes = sim::RecordedBytes(sim::TimeBase::TicksPerSecond(12e6));
    for (uint64_t i = 0; i < sim::kMaxRecordedBytes; ++i)
        rec.bytes.Append(static_cast<uint8_t>(i * 37), i % 64 == 0, 12 * i + 12);
    for (auto _ : state)
        if (sim::SaveBusVcd(rec, "/dev/null") != 0)
            state.SkipWithError("not written");
}
BENCHMARK(BM_FormatFullCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef DT_BENCH_WINDOW

// How long the window's thread is kept from its events at a time: a timer that fires whenever the loop is
// free, the longest gap between two firings.
class Stalls {
public:
    Stalls()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, static_cast<double>(clock_.nsecsElapsed()) / 1e6);
            clock_.restart();
        });
    }
    void Start()
    {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    // Lets the loop run until `done` (at most 60 s); the longest stall so far, including the call that
    // started it (`begin`).
    template <typename F>
    void Until(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The last stretch too: the event that made `done` true ran on the window's thread.
        longest_ = std::max(longest_, static_cast<double>(clock_.nsecsElapsed()) / 1e6);
    }
    // A call made on the window's thread counts as a stall too.
    template <typename F>
    void Call(F f)
    {
        QApplication::processEvents();
        f();
        longest_ = std::max(longest_, static_cast<double>(clock_.nsecsElapsed()) / 1e6);
        clock_.restart();
    }
    double Longest() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ = 0;
};

struct Window {
    sim::Module module;
    BenchSeam seam;
    SimulationWindow window{module};
    Window()
    {
        for (uint64_t k = 0; k < 1024; ++k)
            seam.packets.push_back(BusPacket(k));
        window.SetAnalyserSeam(&seam);
        window.SetCaptureReport([](const std::string&) {});
        window.show();
        // Its first paint (fonts, the panel's pixmap) is no part of what is measured.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

// A capture filled to the recording's limit, ended there, and loaded as the recording.
void BM_WindowFullCaptureStopAndLoad(benchmark::State& state)
{
    for (auto _ : state) {
        Window w;
        w.seam.rounds = 6; // 16.8 million bytes: past the limit
        Stalls stalls;
        stalls.Start();
        w.seam.fed = false;
        stalls.Call([&] { w.window.StartCapture(Request()); });
        stalls.Until([&] {
            return w.window.CaptureStatus().bytes >= sim::kMaxRecordedBytes || w.window.CaptureEnding() ||
                   !w.window.Capturing();
        });
        stalls.Call([&] { w.window.StopCapture(); });
        stalls.Until([&] { return !w.window.Capturing(); });
        if (w.window.RecordingPosition() != sim::kMaxRecordedBytes)
            state.SkipWithError("recording not loaded");
        state.counters["longest_stall_ms"] = stalls.Longest();
    }
}
BENCHMARK(BM_WindowFullCaptureStopAndLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Ten quick Start/Stop pairs, samples in real time.
void BM_WindowStartStopPairs(benchmark::State& state)
{
    for (auto _ : state) {
        Window w;
        w.seam.paced = true;
        Stalls stalls;
        stalls.Start();
        for (int i = 0; i < 10; ++i) {
            stalls.Call([&] { w.window.StartCapture(Request()); });
            QElapsedTimer t;
            t.start();
            stalls.Until([&] { return t.elapsed() >= 50; });
            stalls.Call([&] { w.window.StopCapture(); });
            stalls.Until([&] { return !w.window.Capturing(); });
        }
        state.counters["longest_stall_ms"] = stalls.Longest();
    }
}
BENCHMARK(BM_WindowStartStopPairs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The window closed 1 s into a capture in real time; the capture ends and is loaded meanwhile.
void BM_WindowCloseDuringCapture(benchmark::State& state)
{
    for (auto _ : state) {
        Window w;
        w.seam.paced = true;
        Stalls stalls;
        stalls.Start();
        stalls.Call([&] { w.window.StartCapture(Request()); });
        QElapsedTimer t;
        t.start();
        stalls.Until([&] { return t.elapsed() >= 1000; });
        stalls.Call([&] { w.window.close(); });
        stalls.Until([&] { return !w.window.Capturing(); });
        state.counters["longest_stall_ms"] = stalls.Longest();
        state.counters["bytes"] = static_cast<double>(w.window.RecordingPosition());
    }
}
BENCHMARK(BM_WindowCloseDuringCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Suchen in the dialog with a library that takes 300 ms to answer.
void BM_DialogScan(benchmark::State& state)
{
    for (auto _ : state) {
        Window w;
        w.seam.scanTime = std::chrono::milliseconds(300);
        w.window.OpenAnalyserDialog();
        Stalls stalls;
        stalls.Start();
        stalls.Call([&] { w.window.Dialog()->Controls().scanButton->click(); });
        stalls.Until([&] { return !w.window.Dialog()->Scanning(); });
        state.counters["longest_stall_ms"] = stalls.Longest();
    }
}
BENCHMARK(BM_DialogScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#endif

} // namespace

#ifdef DT_BENCH_WINDOW
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#endif
