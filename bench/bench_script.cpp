// SPDX-License-Identifier: GPL-3.0-or-later
// Command scripts. Target: a script of 1,000,000 lines read in at most 1 s. Sending goes through the same
// bus as the windows' writes; measured into a sink that drops them, against the bus writing the same bytes
// alone, the runner must cost next to nothing beside a port write (about 1 µs each, six a byte).
#include "bus.h"
#include "module.h"
#include "runner.h"
#include "script.h"
#include "writer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kLines = 1'000'000;

// Takes every write, so neither way of sending can be optimised away.
class TakingSink : public drv::PortSink {
public:
    void PortWrite(uint16_t address, uint8_t value) override
    {
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(value);
    }
};

// What a saved session looks like: set-up, cursor moves, MWRITE data 16 bytes a line, texts, reads, pauses.
const std::string& MillionLines()
{
    static const std::string text = [] {
        std::string s;
        s.reserve(kLines * 52);
        int lines = 0;
        auto line = [&](const char* l) {
            if (lines < kLines) {
                s += l;
                s += '\n';
                ++lines;
            }
        };
        while (lines < kLines) {
            line("# Seite neu");
            line("SYSTEM SET 30 87 07 27 2F EF 28 00");
            line("SCROLL 00 00 F0 00 30 F0 00 60 00 00");
            line("CSRDIR +1");
            line("DISP ON 16");
            line("CSRW 1A00");
            line("MWRITE 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
            for (int i = 0; i < 80; ++i)
                line("D 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
            line("MWRITE \"Grüße vom Prüfstand\" 00");
            line("STATUS 4");
            line("PAUSE 10 ms");
        }
        return s;
    }();
    return text;
}

void BM_ScriptReadMillionLines(benchmark::State& state)
{
    const std::string& text = MillionLines();
    size_t bytes = 0;
    for (auto _ : state) {
        const script::Script s = script::ParseScript(text);
        if (!s.ok || s.lines != kLines)
            state.SkipWithError("the script was not read whole");
        bytes = s.bus.size();
        benchmark::DoNotOptimize(s.bus.data());
    }
    state.counters["lines"] = kLines;
    state.counters["bus_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScriptReadMillionLines)->Unit(benchmark::kMillisecond);

// The same script's bytes sent by the runner, and by the bus alone (the wire bound's own cost here).
void BM_ScriptSendRunner(benchmark::State& state)
{
    static const script::Script s = script::ParseScript(MillionLines());
    TakingSink sink;
    const uint16_t base = 0x378;
    drv::Bus bus(sink, base);
    sim::Module model;
    for (auto _ : state) {
        script::Runner run(s, {&bus, nullptr, &model, ""});
        while (run.Run(4096) != script::Runner::State::Done) {
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.bus.size()));
}
BENCHMARK(BM_ScriptSendRunner)->Unit(benchmark::kMillisecond);

void BM_ScriptSendBusAlone(benchmark::State& state)
{
    static const script::Script s = script::ParseScript(MillionLines());
    TakingSink sink;
    const uint16_t base = 0x378;
    drv::Bus bus(sink, base);
    for (auto _ : state) {
        for (uint16_t v : s.bus) {
            if (v & script::kCommand)
                bus.WriteCommand(v & 0xFF);
            else
                bus.WriteData(v);
        }
        bus.Flush();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.bus.size()));
}
BENCHMARK(BM_ScriptSendBusAlone)->Unit(benchmark::kMillisecond);

// A long recording written as a script (what --save-script does at the end).
void BM_ScriptWrite(benchmark::State& state)
{
    static const script::Script s = script::ParseScript(MillionLines());
    sim::RecordedBytes bytes;
    for (uint16_t v : s.bus)
        bytes.Append(static_cast<uint8_t>(v), (v & script::kCommand) != 0);
    size_t size = 0;
    for (auto _ : state) {
        const std::string text = script::ScriptText(bytes, "bench");
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bytes.Size()));
    state.counters["script_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ScriptWrite)->Unit(benchmark::kMillisecond);

} // namespace
