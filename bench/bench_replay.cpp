// Replaying a recording: reading it, playing it to its end, and moving to any position as the window's
// slider does (rebuild the state, render the panel, format the log).
#include "display.h"
#include "recording.h"
#include "tracesink.h"
#include "vcdwriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kInitialisations = 10;

// The program's initialisation for two graphics pages, both pages full of noise, ten times over; written
// through `sink` as the program writes it to the port.
void TenInitialisations(drv::PortSink& sink)
{
    uint16_t port = 0x378;
    drv::Bus bus(sink, port);
    std::mt19937 rng(3);
    std::vector<uint8_t> page(drv::kGraphicPageBytes);
    for (int i = 0; i < kInitialisations; ++i) {
        const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTwoGraphics, false, 8, 8, {}, {});
        for (int start : {g.GraphicStart1, g.GraphicStart2}) {
            for (uint8_t& b : page)
                b = static_cast<uint8_t>(rng());
            drv::WriteMemory(bus, start, page.data(), page.size());
        }
        drv::SetCursorAddress(bus, drv::kTwoGraphics, g, 0, 0);
        bus.Flush();
    }
}

// The recording as a file's text: a trace or our VCD.
template <typename Sink>
std::string RecordedText()
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_replay_" + std::to_string(::getpid()) + ".rec")).string();
    {
        Sink sink(path);
        TenInitialisations(sink);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

const std::string& TraceText()
{
    static const std::string text = RecordedText<drv::TraceSink>();
    return text;
}

void Read(benchmark::State& state, const std::string& text)
{
    size_t bytes = 0;
    for (auto _ : state) {
        const sim::RecordingResult r = sim::ParseRecording(text);
        bytes = r.recording.bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bus_bytes"] = static_cast<double>(bytes);
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_ReadTrace(benchmark::State& state)
{
    Read(state, TraceText());
    state.counters["port_writes"] = static_cast<double>(TraceText().size() / 8);
}
BENCHMARK(BM_ReadTrace)->Unit(benchmark::kMillisecond);

void BM_ReadPortVcd(benchmark::State& state)
{
    static const std::string text = RecordedText<sim::VcdWriter>();
    Read(state, text);
}
BENCHMARK(BM_ReadPortVcd)->Unit(benchmark::kMillisecond);

// From the file's text to the panel after the last byte: what --replay and the open button do.
void BM_ReplayTraceToEnd(benchmark::State& state)
{
    for (auto _ : state) {
        sim::RecordingResult r = sim::ParseRecording(TraceText());
        sim::Replay replay(std::move(r.recording));
        replay.Seek(replay.Size());
        sim::Frame f = replay.Model().RenderSeen(0);
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_ReplayTraceToEnd)->Unit(benchmark::kMillisecond);

// The slider moved to a position just before a kept state, back and forth: the most bytes replayed.
void BM_MoveSliderWorstCase(benchmark::State& state)
{
    sim::RecordingResult r = sim::ParseRecording(TraceText());
    sim::Replay replay(std::move(r.recording));
    replay.Seek(replay.Size());
    const size_t k = replay.SnapshotInterval();
    const size_t targets[2] = {6 * k - 1, 30 * k - 1};
    int i = 0;
    for (auto _ : state) {
        replay.Seek(targets[i++ & 1]);
        sim::Frame f = replay.Model().RenderSeen(0);
        std::vector<std::string> log = replay.Model().Log();
        benchmark::DoNotOptimize(f.pixels.data());
        benchmark::DoNotOptimize(log.data());
    }
    state.counters["bus_bytes"] = static_cast<double>(replay.Size());
    state.counters["snapshot_interval"] = static_cast<double>(k);
}
BENCHMARK(BM_MoveSliderWorstCase)->Unit(benchmark::kMillisecond);

} // namespace
