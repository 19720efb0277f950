// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual display's cost: decoding a whole graphics page from the port, and rendering one frame.
#include "display.h"
#include "module.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomPage(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> page(drv::kGraphicPageBytes);
    for (uint8_t& b : page)
        b = static_cast<uint8_t>(rng());
    return page;
}

// The port writes of one TransferGraphicPage: CSRW + MWRITE + 9,600 bytes, six writes each.
std::vector<drv::PortWrite> PageWrites()
{
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    const std::vector<uint8_t> page = RandomPage(1);
    drv::WriteMemory(bus, 0, page.data(), page.size());
    return rec.writes;
}

void BM_DecodeGraphicsPage(benchmark::State& state)
{
    const std::vector<drv::PortWrite> writes = PageWrites();
    sim::Module module;
    drv::PortSink* sink = &module;
    benchmark::DoNotOptimize(sink); // the virtual call, as through the fan-out
    for (auto _ : state) {
        for (const drv::PortWrite& w : writes)
            sink->PortWrite(w.address, w.value);
        benchmark::ClobberMemory();
    }
    state.counters["port_writes"] = static_cast<double>(writes.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(writes.size()));
}
BENCHMARK(BM_DecodeGraphicsPage)->Unit(benchmark::kMillisecond);

// A module set up like the program's organisation, pages filled with noise, cursor on.
void Prepare(sim::Module& module, uint8_t organisation, int graphic2Attr)
{
    uint16_t port = 0x378;
    drv::Bus bus(module, port);
    drv::AttributeControls c;
    c.CursorAttr = 1;
    c.Graphic2Attr = graphic2Attr;
    c.Overlay = 1;
    const drv::DisplayGeometry g = drv::SendSetup(bus, organisation, false, 8, 8, {}, c);
    const std::vector<uint8_t> page = RandomPage(2);
    if (organisation == drv::kTwoGraphics) {
        drv::WriteMemory(bus, g.GraphicStart1, page.data(), page.size());
        drv::WriteMemory(bus, g.GraphicStart2, page.data(), page.size());
    } else {
        std::vector<uint8_t> text(static_cast<size_t>(g.LinePitch * g.LineCount));
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<uint8_t>(0x20 + i % 96);
        drv::WriteMemory(bus, g.TextStart, text.data(), text.size());
        drv::WriteMemory(bus, g.GraphicStart1, page.data(), page.size());
    }
}

void BM_RenderFrame(benchmark::State& state)
{
    sim::Module module;
    Prepare(module, static_cast<uint8_t>(state.range(0)), 1);
    uint64_t n = 0;
    for (auto _ : state) {
        sim::Frame f = module.Render(n++);
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_RenderFrame)->Arg(drv::kTwoGraphics)->Arg(drv::kTextAndGraphics)->Unit(benchmark::kMicrosecond);

// What the window draws with a grey page: four frames averaged.
void BM_RenderSeenGrey(benchmark::State& state)
{
    sim::Module module;
    Prepare(module, drv::kTwoGraphics, 3);
    uint64_t n = 0;
    for (auto _ : state) {
        sim::Frame f = module.RenderSeen(n++);
        benchmark::DoNotOptimize(f.pixels.data());
    }
}
BENCHMARK(BM_RenderSeenGrey)->Unit(benchmark::kMicrosecond);

} // namespace
