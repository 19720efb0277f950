// SPDX-License-Identifier: GPL-3.0-or-later
// Software cost of one byte on the bus; a real port spends about 6 us on the six accesses.
#include "bus.h"
#include "tracesink.h"

#include <benchmark/benchmark.h>

namespace {

void BM_WriteDataIntoDroppingSink(benchmark::State& state)
{
    drv::NullSink null;
    drv::PortSink* sink = &null;
    benchmark::DoNotOptimize(sink); // keep the virtual call, as with a real back end
    uint16_t port = 0x378;
    drv::Bus bus(*sink, port);
    int value = 0;
    for (auto _ : state) {
        bus.WriteData(value++);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDataIntoDroppingSink);

void BM_WriteCommandIntoDroppingSink(benchmark::State& state)
{
    drv::NullSink null;
    drv::PortSink* sink = &null;
    benchmark::DoNotOptimize(sink); // keep the virtual call, as with a real back end
    uint16_t port = 0x378;
    drv::Bus bus(*sink, port);
    for (auto _ : state) {
        bus.WriteCommand(0x42);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteCommandIntoDroppingSink);

// --trace costs on every port write: one byte is six lines of the file (here /dev/null).
void BM_WriteDataIntoTrace(benchmark::State& state)
{
    drv::TraceSink trace("/dev/null");
    uint16_t port = 0x378;
    drv::Bus bus(trace, port);
    int value = 0;
    for (auto _ : state) {
        bus.WriteData(value++);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteDataIntoTrace);

} // namespace
