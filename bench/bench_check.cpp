// SPDX-License-Identifier: GPL-3.0-or-later
// The whole module check of a healthy 32 KB module, on the FT232H and on GPIO, each against the fake chip
// that carries the virtual display's model on its pins. What the check costs on the hardware is counted:
// USB round trips and bytes on the FT232H (goal: at most 2 s at USB 2.0, a round trip taken as 1 ms and
// bulk data at 53 MB/s), GPIO requests to the kernel (goal: at most 5 s), each of which also makes a real
// system call here (an ioctl on /dev/null), so the measured time holds the kernel entries.
#include "bus.h"
#include "modulecheck.h"
#include "modulefake.h"

#include <algorithm>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

uint16_t gBase = 0x378;

void BM_CheckOnFtdi(benchmark::State& state)
{
    uint64_t trips = 0, sent = 0, received = 0;
    for (auto _ : state) {
        testsupport::ModuleOnPins pins{testsupport::Wiring{}};
        drv::FtdiSink sink(
            drv::FtdiChoice{},
            [&](const drv::FtdiDevice&) {
                drv::FtdiOpened opened;
                opened.chip = std::make_unique<testsupport::ModuleFtdiChip>(pins);
                return opened;
            },
            [](int) {});
        const drv::FtdiSink::Traffic before = sink.Counted();
        drv::Bus bus(sink, gBase);
        drv::ModuleCheck check(bus, &sink, [] {});
        check.Run();
        if (check.ExitStatus() != 0)
            state.SkipWithError("the healthy module failed the check");
        trips += sink.Counted().trips - before.trips;
        sent += sink.Counted().sent - before.sent;
        received += sink.Counted().received - before.received;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["usb_round_trips"] = static_cast<double>(trips) / n;
    state.counters["bytes_to_chip"] = static_cast<double>(sent) / n;
    state.counters["bytes_from_chip"] = static_cast<double>(received) / n;
    state.counters["reads_per_round_trip"] = static_cast<double>(received) / static_cast<double>(trips);
    // Goal: <= 2 s.
    state.counters["usb2_seconds"] = (static_cast<double>(trips) * 1e-3 + static_cast<double>(sent) / 53e6) / n;
}
BENCHMARK(BM_CheckOnFtdi)->Unit(benchmark::kMillisecond);

// Every request to the chip also enters the kernel once, as libgpiod's ioctl does.
class SyscallModuleChip final : public testsupport::ModuleGpioChip {
public:
    explicit SyscallModuleChip(testsupport::ModuleOnPins& pins) : ModuleGpioChip(pins), fd_(open("/dev/null", O_RDWR)) {}
    ~SyscallModuleChip() override { close(fd_); }
    int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
    {
        Enter();
        return ModuleGpioChip::Request(offsets, levels);
    }
    int RequestInput(const std::vector<unsigned>& offsets) override
    {
        Enter();
        return ModuleGpioChip::RequestInput(offsets);
    }
    int Set(int group, const int* levels) override
    {
        Enter();
        return ModuleGpioChip::Set(group, levels);
    }
    int Get(int group, int* levels) override
    {
        Enter();
        return ModuleGpioChip::Get(group, levels);
    }
    void Release(int group) override
    {
        Enter();
        ModuleGpioChip::Release(group);
    }

private:
    void Enter()
    {
        gpiohandle_data data {};
        benchmark::DoNotOptimize(ioctl(fd_, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &data));
    }
    int fd_;
};

void BM_CheckOnGpio(benchmark::State& state)
{
    uint64_t ioctls = 0;
    uint64_t most = 0;
    for (auto _ : state) {
        testsupport::ModuleOnPins pins{testsupport::Wiring{}};
        auto owned = std::make_unique<SyscallModuleChip>(pins);
        SyscallModuleChip& chip = *owned;
        drv::GpioChoice choice;
        choice.chip = "gpiochip0";
        choice.lines = drv::DefaultGpioLines();
        drv::GpioSink sink(std::move(owned), choice, [](int) {});
        const uint64_t before = chip.ioctls;
        drv::Bus bus(sink, gBase);
        drv::ModuleCheck check(bus, &sink, [] {});
        // Piece by piece, as the dialog runs it on the window's thread.
        while (!check.Done()) {
            const uint64_t start = chip.ioctls;
            check.RunSome();
            most = std::max(most, chip.ioctls - start);
        }
        if (check.ExitStatus() != 0)
            state.SkipWithError("the healthy module failed the check");
        ioctls += chip.ioctls - before;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["gpio_requests"] = static_cast<double>(ioctls) / n;
    // The longest the window's thread waits for one piece, at 3 µs a request; goal: <= 0.05 s.
    state.counters["piece_seconds_at_3us"] = static_cast<double>(most) * 3e-6;
    // At 3 µs a request (a slow board's kernel and pin driver); goal: <= 5 s.
    state.counters["seconds_at_3us"] = static_cast<double>(ioctls) * 3e-6 / n;
}
BENCHMARK(BM_CheckOnGpio)->Unit(benchmark::kMillisecond);

} // namespace
