// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO back end's own cost per byte, side by side with a bare loop that makes the same line requests.
// Both drive the same fake line setter, which does what libgpiod does per request: fill the values of a
// gpiohandle_data and make the set-values ioctl, here on /dev/null (a system call like the real one, with
// no chip driver behind it, so the real ratio is closer to 1). A graphics page as the transfer sends it.
// Counters: ns per byte of each, their ratio, and line requests per byte.
#include "bus.h"
#include "buspage.h"
#include "gpiosink.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <random>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using benchpage::BusByte;
using benchpage::GraphicsPage;
using benchpage::SendDirect;
using benchpage::SendThroughBus;

class IoctlChip final : public drv::GpioChip {
public:
    IoctlChip() : fd_(open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~IoctlChip() override { close(fd_); }
    std::string Name() const override { return "gpiochip0"; }
    unsigned LineCount() const override { return 54; }
    std::optional<std::string> Holder(unsigned) override { return std::nullopt; }
    int Request(const std::vector<unsigned>& offsets, const std::vector<int>&) override
    {
        sizes_.push_back(offsets.size());
        return static_cast<int>(sizes_.size() - 1);
    }
    void Release(int) override {}
    int Set(int group, const int* levels) override
    {
        gpiohandle_data data {};
        for (size_t i = 0; i < sizes_[group]; ++i)
            data.values[i] = static_cast<uint8_t>(levels[i]);
        benchmark::DoNotOptimize(ioctl(fd_, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data));
        ++requests;
        return 0;
    }
    long requests = 0;

private:
    int fd_;
    std::vector<size_t> sizes_;
};

// What a hand-written libgpiod loop would do: D0-D7 and A0 together when they change, then /WR low, high.
void SendBare(drv::GpioChip& chip, int busGroup, int wrGroup, const std::vector<BusByte>& page)
{
    int wanted[9];
    int shown[9] = {};
    static const int kLow = 0;
    static const int kHigh = 1;
    bool a0 = false;
    for (const BusByte& b : page) {
        for (int bit = 0; bit < 8; ++bit)
            wanted[bit] = (b.value >> bit) & 1;
        wanted[8] = b.command;
        if (!std::equal(wanted, wanted + 9, shown)) {
            chip.Set(busGroup, wanted);
            std::copy(wanted, wanted + 9, shown);
        }
        chip.Set(wrGroup, &kLow);
        chip.Set(wrGroup, &kHigh);
        a0 = b.command;
    }
    if (a0) {
        shown[8] = 0;
        chip.Set(busGroup, shown);
    }
}

// One back end against its bare loop (benchpage::AlternatePages).
template <bool kThroughBus>
void BackEndAgainstBareLoop(benchmark::State& state)
{
    const std::vector<BusByte> page = GraphicsPage();
    std::string error;
    drv::GpioChoice choice = *drv::ParseGpioChoice("gpiochip0:0,1,2,3,4,5,6,7,8,9", error);
    auto owned = std::make_unique<IoctlChip>();
    IoctlChip& chip = *owned;
    drv::GpioSink sink(std::move(owned), choice, [](int) {});
    uint16_t port = 0x378;
    drv::Bus bus(sink, port);
    // The sink requested /WR as group 0 and the bus lines as group 1.
    IoctlChip bare;
    const int bareWr = bare.Request({8}, {1});
    const int bareBus = bare.Request({0, 1, 2, 3, 4, 5, 6, 7, 9}, std::vector<int>(9, 0));

    // Through the interface, as a call into the shared library would go through its PLT.
    drv::GpioChip* bareChip = &bare;
    benchmark::DoNotOptimize(bareChip);
    benchpage::AlternatePages(
        state, page.size(),
        [&] {
            if constexpr (kThroughBus)
                SendThroughBus(bus, page);
            else
                SendDirect(sink, page);
        },
        [&] { SendBare(*bareChip, bareBus, bareWr, page); });
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(page.size());
    state.counters["requests_per_byte"] = static_cast<double>(chip.requests) / bytes;
    state.counters["bare_requests_per_byte"] = static_cast<double>(bare.requests) / bytes;
}
// The back end's own cost: the bus's six writes per byte handed to it directly. Goal: ratio <= 1.1.
void BM_GpioBackEndAgainstBareLoop(benchmark::State& state) { BackEndAgainstBareLoop<false>(state); }
BENCHMARK(BM_GpioBackEndAgainstBareLoop)->Unit(benchmark::kMillisecond);

// The same through drv::Bus, whose six virtual port writes per byte every back end pays.
void BM_GpioThroughBusAgainstBareLoop(benchmark::State& state) { BackEndAgainstBareLoop<true>(state); }
BENCHMARK(BM_GpioThroughBusAgainstBareLoop)->Unit(benchmark::kMillisecond);

} // namespace
