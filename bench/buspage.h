// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the back-end benchmarks send: a graphics page as the transfer writes it, by hand to a sink's own
// PortWrite (no virtual call) or through drv::Bus.
#include "bus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace benchpage {

struct BusByte {
    bool command;
    uint8_t value;
};

// CSRW, address, MWRITE, 9,600 dithered bytes, the cursor put back.
inline std::vector<BusByte> GraphicsPage()
{
    std::vector<BusByte> bytes = {{true, 0x46}, {false, 0x00}, {false, 0x10}, {true, 0x42}};
    std::mt19937 random(1);
    for (int i = 0; i < 9600; ++i)
        bytes.push_back({false, static_cast<uint8_t>(random())});
    for (BusByte b : {BusByte {true, 0x46}, BusByte {false, 0}, BusByte {false, 0}})
        bytes.push_back(b);
    return bytes;
}

// The bus's six writes per byte, handed to the sink without the virtual call.
template <typename Sink>
void SendDirect(Sink& sink, const std::vector<BusByte>& page)
{
    for (const BusByte& b : page) {
        const uint8_t idle = b.command ? drv::kCtrlA0 : drv::kCtrlIdle;
        sink.Sink::PortWrite(0x378, b.value);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, idle | 1);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, drv::kCtrlIdle);
    }
    sink.Sink::Flush();
}

inline void SendThroughBus(drv::Bus& bus, const std::vector<BusByte>& page)
{
    for (const BusByte& b : page) {
        if (b.command)
            bus.WriteCommand(b.value);
        else
            bus.WriteData(b.value);
    }
    bus.Flush();
}

// Alternates page by page between the back end and the bare loop, so both see the same machine, and sets
// their ns per module byte and the ratio as counters.
template <typename Backend, typename Bare>
void AlternatePages(benchmark::State& state, size_t pageBytes, Backend backend, Bare bare)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration inBackend {};
    Clock::duration inBare {};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        backend();
        const auto t1 = Clock::now();
        bare();
        const auto t2 = Clock::now();
        inBackend += t1 - t0;
        inBare += t2 - t1;
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(pageBytes);
    const double backendNs = std::chrono::duration<double, std::nano>(inBackend).count() / bytes;
    const double bareNs = std::chrono::duration<double, std::nano>(inBare).count() / bytes;
    state.counters["backend_ns_per_byte"] = backendNs;
    state.counters["bare_ns_per_byte"] = bareNs;
    state.counters["ratio"] = backendNs / bareNs;
}

} // namespace benchpage
