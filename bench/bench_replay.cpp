// SPDX-License-Identifier: GPL-3.0-or-later
// Replaying a recording: reading it (a large capture, hostile files, our own), playing it to its end, and
// moving to any position as the window's slider does (rebuild the state, render the panel, format the log).
#include "display.h"
#include "inchild.h"
#include "longsession.h"
#include "recording.h"
#include "tracesink.h"
#include "vcdwriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- reading large and hostile files: time and peak resident memory -------------------------------------

std::string BenchPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("bench_replay_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// A file written once and removed at exit.
class BenchFile {
public:
    BenchFile(const std::string& name, const std::function<void(std::FILE*)>& write) : path_(BenchPath(name))
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            std::abort();
        write(f);
        std::fclose(f);
        bytes_ = std::filesystem::file_size(path_);
    }
    // Made by `make` at the path given.
    BenchFile(const std::string& name, const std::function<void(const std::string&)>& make) : path_(BenchPath(name))
    {
        make(path_);
        bytes_ = std::filesystem::file_size(path_);
    }
    ~BenchFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }
    double MB() const { return static_cast<double>(bytes_) / 1e6; }

private:
    std::string path_;
    uintmax_t bytes_ = 0;
};

// A logic analyser's capture of a long run in sigrok's layout (D0-D7, /WR, A0, /CS and a clock; only the
// lines that change in a sample): 2.9 million bytes in about 174 MB.
constexpr size_t kLargeBytes = 2'900'000;

const BenchFile& LargeBusVcd()
{
    static const BenchFile file("large.vcd", [](std::FILE* f) {
        std::fputs("$date Fri Dec 25 2026 $end\n$version libsigrok 0.5.2 $end\n"
                   "$comment\n  Acquisition with 12/16 channels at 100 MHz\n$end\n$timescale 10 ns $end\n"
                   "$scope module libsigrok $end\n", f);
        const char* names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "/WR", "A0", "/CS", "CLK"};
        for (int i = 0; i < 12; ++i)
            std::fprintf(f, "$var wire 1 %c %s $end\n", '!' + i, names[i]);
        std::fputs("$upscope $end\n$enddefinitions $end\n#0 0! 0\" 0# 0$ 0% 0& 0' 0( 1) 0* 1+ 0,\n", f);
        std::mt19937 rng(5);
        unsigned data = 0, a0 = 0, clk = 0;
        uint64_t t = 0;
        for (size_t n = 0; n < kLargeBytes; ++n) {
            // Set-up: the new byte and A0, /CS low; then /WR low and back high, /CS high.
            const unsigned value = rng() & 0xFF, command = (rng() % 16) == 0;
            std::fprintf(f, "#%llu", static_cast<unsigned long long>(t += 7));
            for (int b = 0; b < 8; ++b)
                if (((value ^ data) >> b) & 1)
                    std::fprintf(f, " %u%c", (value >> b) & 1, '!' + b);
            if (command != a0)
                std::fprintf(f, " %u*", command);
            const auto low = static_cast<unsigned long long>(t += 2), high = static_cast<unsigned long long>(t += 3);
            std::fprintf(f, " 0+ %u,\n#%llu 0) %u,\n#%llu 1) 1+\n", clk, low, clk ^ 1, high);
            data = value;
            a0 = command;
        }
        std::fprintf(f, "#%llu\n", static_cast<unsigned long long>(t + 10));
    });
    return file;
}

// ReadRecording in a child process, so its peak resident memory is its own (from wait4).
struct ChildRead {
    double seconds = 0;
    double peakMB = 0;
    size_t bytes = 0;
    size_t kept = 0; // bytes the recording holds
    bool ok = false;
    char error[512] = {};
};

ChildRead ReadInChild(const std::string& path)
{
    long peakKB = 0;
    ChildRead in = benchsupport::InChild<ChildRead>([&] {
        const auto start = std::chrono::steady_clock::now();
        const sim::RecordingResult r = sim::ReadRecording(path);
        ChildRead out;
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.bytes = r.recording.bytes.Size();
        out.kept = r.recording.bytes.MemoryBytes();
        out.ok = r.Ok();
        std::snprintf(out.error, sizeof out.error, "%s", r.error.c_str());
        return out;
    }, peakKB);
    in.peakMB = static_cast<double>(peakKB) / 1024.0;
    return in;
}

void ReadFile(benchmark::State& state, const BenchFile& file, bool shouldRead)
{
    state.SetLabel("goal: <= 1000 ms, peak_resident_MB <= 100");
    ChildRead last;
    double peak = 0;
    for (auto _ : state) {
        last = ReadInChild(file.Path());
        if (last.ok != shouldRead) {
            state.SkipWithError((shouldRead ? std::string("the file was refused: ") + last.error : std::string("the file was read")).c_str());
            return;
        }
        peak = std::max(peak, last.peakMB);
        state.SetIterationTime(last.seconds);
    }
    state.counters["file_MB"] = file.MB();
    state.counters["bus_bytes"] = static_cast<double>(last.bytes);
    state.counters["peak_resident_MB"] = peak;
    if (last.bytes > 0)
        state.counters["kept_per_bus_byte"] = static_cast<double>(last.kept) / static_cast<double>(last.bytes);
}

void BM_ReadLargeBusVcd(benchmark::State& state) { ReadFile(state, LargeBusVcd(), true); }
BENCHMARK(BM_ReadLargeBusVcd)->UseManualTime()->Unit(benchmark::kMillisecond);

// Hostile files are refused within the same bounds: a header of endless declarations, one enormous line.
void BM_RefuseEndlessDeclarations(benchmark::State& state)
{
    static const BenchFile file("declarations.vcd", [](std::FILE* f) {
        for (int i = 0; i < 4'000'000; ++i)
            std::fprintf(f, "$var wire 1 v%d D%d $end\n", i, i % 8);
    });
    ReadFile(state, file, false);
}
BENCHMARK(BM_RefuseEndlessDeclarations)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RefuseOneEnormousLine(benchmark::State& state)
{
    static const BenchFile file("line.vcd", [](std::FILE* f) {
        std::fputs("$var wire 8 ! D $end $var wire 1 w WR $end $var wire 1 a A0 $end $enddefinitions $end #0 b", f);
        const std::string ones(1 << 20, '1');
        for (int i = 0; i < 150; ++i)
            std::fputs(ones.c_str(), f);
        std::fputs(" !\n", f);
    });
    ReadFile(state, file, false);
}
BENCHMARK(BM_RefuseOneEnormousLine)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sessions of 5.1, 8.8 and 16 million bytes: what the recording kept costs at its peak.
void BM_ReadLongSession(benchmark::State& state)
{
    const auto bytes = static_cast<uint64_t>(state.range(0)) * 100'000;
    const BenchFile file("long" + std::to_string(bytes) + ".sr",
                         std::function<void(const std::string&)>([&](const std::string& path) {
                             if (!simtest::WriteLongSession(path, bytes, 1))
                                 std::abort();
                         }));
    ReadFile(state, file, true);
}
BENCHMARK(BM_ReadLongSession)->Arg(51)->Arg(88)->Arg(160)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- the program's replay of a long session: reading, the window's kept states, the slider ----------------

struct ChildReplay {
    double loadSeconds = 0;   // read, replayed to the end, the panel and the log as the window shows them
    double sliderSeconds = 0; // the slowest of the slider's moves
    double peakMB = 0;
    size_t bytes = 0;
    size_t interval = 0;
    bool ok = false;
};

// What "Aufzeichnung öffnen …" and --replay do with a file, in a child of its own: read it, build the
// replay on a module like the window's live one, show its end; then the slider to the positions that
// replay the most bytes (just before a kept state), back and forth, each drawn and its log formatted.
ChildReplay ReplayInChild(const std::string& path)
{
    long peakKB = 0;
    ChildReplay in = benchsupport::InChild<ChildReplay>([&] {
        ChildReplay out;
        const auto start = std::chrono::steady_clock::now();
        sim::RecordingResult r = sim::ReadRecording(path);
        out.ok = r.Ok();
        if (out.ok) {
            sim::Module live;
            sim::Module initial;
            initial.SetMemory64K(live.Memory64K());
            initial.SetOscillatorHz(live.OscillatorHz());
            sim::Replay replay(std::move(r.recording), initial);
            auto show = [&replay] {
                sim::Frame f = replay.Model().RenderSeen(0);
                std::vector<std::string> log = replay.Model().Log();
                benchmark::DoNotOptimize(f.pixels.data());
                benchmark::DoNotOptimize(log.data());
            };
            replay.Seek(replay.Size());
            show();
            out.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out.bytes = replay.Size();
            out.interval = replay.SnapshotInterval();
            const size_t k = replay.Size() / out.interval;
            for (size_t target : {k / 2, size_t{1}, k - 1, k / 3, k / 2 + 1, size_t{2}}) {
                const auto moved = std::chrono::steady_clock::now();
                replay.Seek(target * out.interval - 1);
                show();
                out.sliderSeconds = std::max(
                    out.sliderSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count());
            }
        }
        return out;
    }, peakKB);
    in.peakMB = static_cast<double>(peakKB) / 1024.0;
    return in;
}

// A session of 16 million bytes (the most a recording may hold) opened and moved through as the window does.
// The program's own windows and Qt add about 41 MB to the child's peak (measured: the program with a
// session of 1,000 bytes peaks at 44.5 MB).
void BM_ReplayLongSessionAsTheProgram(benchmark::State& state)
{
    state.SetLabel("goal: peak_resident_MB + 41 < 100, slider_worst_ms <= 20");
    const auto bytes = static_cast<uint64_t>(state.range(0)) * 100'000;
    const BenchFile file("replay" + std::to_string(bytes) + ".sr",
                         std::function<void(const std::string&)>([&](const std::string& path) {
                             if (!simtest::WriteLongSession(path, bytes, 1))
                                 std::abort();
                         }));
    ChildReplay last;
    for (auto _ : state) {
        last = ReplayInChild(file.Path());
        if (!last.ok) {
            state.SkipWithError("the session was refused");
            return;
        }
        state.SetIterationTime(last.loadSeconds);
    }
    state.counters["bus_bytes"] = static_cast<double>(last.bytes);
    state.counters["peak_resident_MB"] = last.peakMB;
    state.counters["slider_worst_ms"] = last.sliderSeconds * 1e3;
    state.counters["snapshot_interval"] = static_cast<double>(last.interval);
}
BENCHMARK(BM_ReplayLongSessionAsTheProgram)->Arg(40)->Arg(160)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- our own recordings ----------------------------------------------------------------------------------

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
        bytes = r.recording.bytes.Size();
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
