// SPDX-License-Identifier: GPL-3.0-or-later
// The FT232H back end's own cost per module byte, side by side with a bare loop that builds the same MPSSE
// stream. Both hand their stream to the same fake chip, which does what a write to the device costs on the
// host short of USB: one write(2) of the whole buffer, here to /dev/null. A graphics page as the transfer
// sends it. Counters: ns per module byte of each and their ratio, stream bytes per module byte against the
// bound, USB transfers per page and the smallest that is not the last, the page time on real hardware
// estimated from the stream (USB 2.0) and from the chip's fastest conceivable pace.
#include "bus.h"
#include "buspage.h"
#include "ftdisink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using benchpage::BusByte;
using benchpage::GraphicsPage;
using benchpage::SendDirect;
using benchpage::SendThroughBus;

constexpr size_t kTransfer = 64 * 1024;

// With `copy`, each 64 KiB transfer costs what usbfs makes the host pay for it short of the bus: a system
// call that copies the transfer into the kernel (here a pwrite into a memfd). Without, the write is free
// and only the building of the stream is compared.
class NullChip final : public drv::FtdiChip {
public:
    explicit NullChip(bool copy) : fd_(copy ? memfd_create("ftdi-bench", MFD_CLOEXEC) : -1) {}
    ~NullChip() override
    {
        if (fd_ >= 0)
            close(fd_);
    }
    drv::FtdiFault Write(const uint8_t* data, size_t size, std::string&) override
    {
        if (fd_ >= 0)
            for (size_t at = 0; at < size; at += kTransfer)
                benchmark::DoNotOptimize(pwrite(fd_, data + at, std::min(kTransfer, size - at), 0));
        bytes += size;
        // libftdi cuts one write into transfers of its chunk size; only a write's last can be shorter.
        transfers += (size + kTransfer - 1) / kTransfer;
        if (size % kTransfer != 0)
            ++shortTransfers;
        return drv::FtdiFault::None;
    }
    void Reset() { bytes = transfers = shortTransfers = 0; }
    size_t bytes = 0;
    size_t transfers = 0;
    size_t shortTransfers = 0; // under 64 KiB: the goal is one per operation, its last

private:
    int fd_;
};

int A0Changes(const std::vector<BusByte>& page)
{
    int changes = 0;
    bool a0 = false;
    for (const BusByte& b : page) {
        changes += b.command != a0;
        a0 = b.command;
    }
    return changes + a0; // A0 back low at the end
}

// What a hand-written generator would do for the default pins (/WR C0, A0 C1, /RD C2, /CS C3, RES C4): D0-D7
// when they change, A0 when it changes, /WR low for `wrLow` commands, /WR high; one write at the end.
class BareLoop {
public:
    explicit BareLoop(int wrLow) : buffer_(4 * 1024 * 1024)
    {
        for (int a0 = 0; a0 < 2; ++a0) {
            high_[a0] = static_cast<uint8_t>(0x15 | (a0 << 1));
            for (int i = 0; i < wrLow; ++i)
                low_[a0].insert(low_[a0].end(), {0x82, static_cast<uint8_t>(high_[a0] & ~1), 0x1F});
            low_[a0].resize(low_[a0].size() + 16);
        }
        lowSize_ = 3 * static_cast<size_t>(wrLow);
    }
    void Send(drv::FtdiChip& chip, const std::vector<BusByte>& page)
    {
        uint8_t* out = buffer_.data();
        for (const BusByte& b : page) {
            if (b.value != data_) {
                *out++ = 0x80, *out++ = b.value, *out++ = 0xFF;
                data_ = b.value;
            }
            if (b.command != a0_) {
                a0_ = b.command;
                *out++ = 0x82, *out++ = high_[a0_], *out++ = 0x1F;
            }
            for (size_t i = 0; i < lowSize_; i += 16) // the sink's way: whole 16-byte pieces
                std::memcpy(out + i, low_[a0_].data() + i, 16);
            out += lowSize_;
            *out++ = 0x82, *out++ = high_[a0_], *out++ = 0x1F;
        }
        if (a0_) {
            a0_ = false;
            *out++ = 0x82, *out++ = high_[0], *out++ = 0x1F;
        }
        std::string detail;
        chip.Write(buffer_.data(), static_cast<size_t>(out - buffer_.data()), detail);
    }

private:
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> low_[2];
    size_t lowSize_ = 0;
    uint8_t high_[2] = {};
    uint8_t data_ = 0;
    bool a0_ = false;
};

// One back end against its bare loop (benchpage::AlternatePages).
template <bool kThroughBus>
void BackEndAgainstBareLoop(benchmark::State& state)
{
    const int wrLow = static_cast<int>(state.range(0));
    const bool copy = state.range(1) != 0;
    const std::vector<BusByte> page = GraphicsPage();
    std::string error;
    drv::FtdiChoice choice = *drv::ParseFtdiChoice("i:0x0403:0x6014", "", std::to_string(wrLow), error);
    NullChip* chip = nullptr;
    drv::FtdiSink sink(
        choice,
        [&](const drv::FtdiDevice&) {
            drv::FtdiOpened opened;
            auto owned = std::make_unique<NullChip>(copy);
            chip = owned.get();
            opened.chip = std::move(owned);
            return opened;
        },
        [](int) {});
    uint16_t port = 0x378;
    drv::Bus bus(sink, port);
    NullChip bareChip(copy);
    BareLoop bare(wrLow);
    // Through the interface, as a call into the shared library would go through its PLT.
    drv::FtdiChip* volatile bareTarget = &bareChip;

    chip->Reset();
    benchpage::AlternatePages(
        state, page.size(),
        [&] {
            if constexpr (kThroughBus)
                SendThroughBus(bus, page);
            else
                SendDirect(sink, page);
        },
        [&] { bare.Send(*bareTarget, page); });
    const double pages = static_cast<double>(state.iterations());
    const double bytes = pages * static_cast<double>(page.size());
    const double streamPerByte = static_cast<double>(chip->bytes) / bytes;
    state.counters["stream_bytes_per_byte"] = streamPerByte;
    state.counters["stream_bound"] =
        9 + 3 * (wrLow - 1) + 3.0 * A0Changes(page) / static_cast<double>(page.size());
    state.counters["bare_stream_bytes_per_byte"] = static_cast<double>(bareChip.bytes) / bytes;
    state.counters["transfers_per_page"] = static_cast<double>(chip->transfers) / pages;
    state.counters["short_transfers_per_page"] = static_cast<double>(chip->shortTransfers) / pages;
    // Real hardware, estimated: the stream at USB 2.0's ~53 MB/s of bulk data, and the commands at one a
    // cycle of the 60 MHz engine (the pace the /WR count was chosen for); the slower of the two counts.
    const double streamPerPage = static_cast<double>(chip->bytes) / pages;
    const double usbMs = streamPerPage / 53e6 * 1e3;
    const double engineMs = streamPerPage / 3 / 60e6 * 1e3;
    state.counters["stream_kib_per_page"] = streamPerPage / 1024.0;
    state.counters["usb_ms_per_page"] = usbMs;
    state.counters["engine_ms_per_page"] = engineMs;
}

// The back end's own cost: the bus's six writes per byte handed to it directly. Goal: ratio <= 1.1.
// Arguments: the /WR count, and whether the transfers cost their host-side copy.
void BM_FtdiBackEndAgainstBareLoop(benchmark::State& state) { BackEndAgainstBareLoop<false>(state); }
BENCHMARK(BM_FtdiBackEndAgainstBareLoop)
    ->Args({drv::kFtdiDefaultWrLow, 1})
    ->Args({drv::kFtdiDefaultWrLow, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// The same through drv::Bus, whose six virtual port writes per byte every back end pays.
void BM_FtdiThroughBusAgainstBareLoop(benchmark::State& state) { BackEndAgainstBareLoop<true>(state); }
BENCHMARK(BM_FtdiThroughBusAgainstBareLoop)->Args({drv::kFtdiDefaultWrLow, 1})->Unit(benchmark::kMillisecond);

} // namespace
