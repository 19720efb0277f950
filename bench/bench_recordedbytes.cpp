// SPDX-License-Identifier: GPL-3.0-or-later
// What a recording's times cost, for spacings from every sample to sparse and irregular, in a 1 fs time base
// (a VCD's finest): the bytes kept and the peak a byte, in a forked child so the peak is the recording's own.
#include "inchild.h"
#include "recordedbytes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kBytes = 4'000'000;

struct Spacing {
    const char* name;
    uint64_t (*gap)(std::mt19937_64&); // in femtoseconds, to the byte before
};

const Spacing kSpacings[] = {
    {"every_fs", [](std::mt19937_64&) -> uint64_t { return 1; }},
    {"regular_1us", [](std::mt19937_64&) -> uint64_t { return 1'000'000'000; }},
    // A 100 MHz analyser's /WR edges: two or three samples apart.
    {"samples_2_or_3_at_100MHz", [](std::mt19937_64& r) -> uint64_t { return (2 + r() % 2) * 10'000'000; }},
    // 63 bytes a microsecond apart, then a second's pause.
    {"bursts_1us_pause_1s", [](std::mt19937_64& r) -> uint64_t {
         return r() % 64 == 0 ? 1'000'000'000'000'000 : 1'000'000'000;
     }},
    // A simulation's dump: a microsecond give or take a nanosecond, to the femtosecond.
    {"1us_jitter_1ns", [](std::mt19937_64& r) -> uint64_t { return 999'000'000 + r() % 2'000'000; }},
    // 0.5 to 1.5 µs, every femtosecond equally likely: 30 random bits a byte, which no coding saves.
    {"random_0.5_to_1.5us", [](std::mt19937_64& r) -> uint64_t { return 500'000'000 + r() % 1'000'000'000; }},
    // The worst a file can hold: up to 1.1 ms, every femtosecond equally likely (40 random bits a byte), as
    // 16 million bytes of it fill the 64 bits of a VCD's times.
    {"random_0_to_1.1ms", [](std::mt19937_64& r) -> uint64_t { return r() % (uint64_t{1} << 40); }},
};

struct ChildResult {
    double seconds = 0;
    size_t kept = 0;
};

// Peak resident kilobytes of a child that builds the recording (none when `spacing` is null).
long BuildInChild(const Spacing* spacing, ChildResult& result)
{
    long peakKB = 0;
    result = benchsupport::InChild<ChildResult>([&] {
        ChildResult out;
        if (spacing) {
            std::mt19937_64 rng(7);
            const auto start = std::chrono::steady_clock::now();
            sim::RecordedBytes bytes(sim::TimeBase::SecondsPerTick(1e-15));
            uint64_t t = 0;
            for (size_t i = 0; i < kBytes; ++i)
                bytes.Append(static_cast<uint8_t>(i), i % 16 == 0, t += spacing->gap(rng));
            out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out.kept = bytes.MemoryBytes();
            benchmark::DoNotOptimize(bytes.Tick(kBytes - 1));
        }
        return out;
    }, peakKB);
    return peakKB;
}

void BM_TimesKept(benchmark::State& state, const Spacing* spacing)
{
    state.SetLabel("goal: <= 5 B a byte for any spacing, regular about 1");
    ChildResult none, got;
    const long base = BuildInChild(nullptr, none);
    long peak = 0;
    for (auto _ : state) {
        peak = BuildInChild(spacing, got);
        state.SetIterationTime(got.seconds);
    }
    state.counters["bus_bytes"] = static_cast<double>(kBytes);
    state.counters["kept_per_bus_byte"] = static_cast<double>(got.kept) / static_cast<double>(kBytes);
    state.counters["peak_per_bus_byte"] = static_cast<double>(peak - base) * 1024.0 / static_cast<double>(kBytes);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const Spacing& s : kSpacings)
        benchmark::RegisterBenchmark((std::string("BM_TimesKept/") + s.name).c_str(), BM_TimesKept, &s)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    return true;
}();

} // namespace
