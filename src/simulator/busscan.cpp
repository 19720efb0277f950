// SPDX-License-Identifier: GPL-3.0-or-later
#include "busscan.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sim {

BusScanner::BusScanner(const BusWiring& wiring, size_t unitsize, Recording& out, uint64_t firstSample)
    : wiring_(wiring), unit_(unitsize), rec_(out), wrMask_(uint64_t{1} << wiring.wr), first_(firstSample),
      index_(firstSample)
{
    identity_ = true;
    for (int b = 0; b < 8; ++b)
        identity_ = identity_ && wiring.data[static_cast<size_t>(b)] == b;
    prev_ = wrMask_; // no edge at the first sample: its level before is not known
}

void BusScanner::Feed(const uint8_t* p, size_t size)
{
    if (partial_ > 0) {
        const size_t n = std::min(size, unit_ - partial_);
        std::memcpy(carry_.data() + partial_, p, n);
        partial_ += n;
        p += n;
        size -= n;
        if (partial_ < unit_)
            return;
        Whole(carry_.data(), 1);
        partial_ = 0;
    }
    const size_t count = size / unit_;
    Whole(p, count);
    partial_ = size - count * unit_;
    std::memcpy(carry_.data(), p + count * unit_, partial_);
}

void BusScanner::Whole(const uint8_t* p, size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        switch (unit_) {
        case 1: Run<uint8_t>(p, count); return;
        case 2: Run<uint16_t>(p, count); return;
        case 4: Run<uint32_t>(p, count); return;
        case 8: Run<uint64_t>(p, count); return;
        default: break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        uint64_t s = 0;
        for (size_t k = 0; k < unit_; ++k)
            s |= uint64_t{p[i * unit_ + k]} << (8 * k);
        Sample(s);
    }
}

// Most samples hold no edge of /WR: the samples in a 64-bit word are tested at once against the ones
// before them, and only a word with an edge is gone through sample by sample.
template <typename T>
void BusScanner::Run(const uint8_t* p, size_t count)
{
    constexpr unsigned kBits = 8 * sizeof(T);
    constexpr size_t kPerWord = 8 / sizeof(T);
    constexpr uint64_t kLane = kBits == 64 ? ~uint64_t{0} : (uint64_t{1} << (kBits % 64)) - 1;
    uint64_t wr = 0;
    for (size_t k = 0; k < kPerWord; ++k)
        wr |= wrMask_ << (k * kBits);
    uint64_t prev = prev_;
    size_t i = 0;
    for (; i + kPerWord <= count; i += kPerWord) {
        uint64_t w;
        std::memcpy(&w, p + i * sizeof(T), sizeof w);
        uint64_t before = prev;
        if constexpr (kPerWord > 1)
            before |= w << kBits;
        if (w & ~before & wr) {
            for (size_t k = 0; k < kPerWord; ++k) {
                const uint64_t s = (w >> (k * kBits)) & kLane;
                if (s & ~prev & wrMask_)
                    Edge(prev, s, index_ + i + k);
                prev = s;
            }
        } else {
            prev = w >> ((kPerWord - 1) * kBits);
        }
    }
    for (; i < count; ++i) {
        T v;
        std::memcpy(&v, p + i * sizeof(T), sizeof v);
        if (v & ~prev & wrMask_)
            Edge(prev, v, index_ + i);
        prev = v;
    }
    prev_ = prev;
    index_ += count;
}

void BusScanner::Sample(uint64_t s)
{
    if (s & ~prev_ & wrMask_)
        Edge(prev_, s, index_);
    prev_ = s;
    ++index_;
}

// /WR has risen at sample `index`. A sampler may already show the next byte there, so the levels are
// taken from the sample before, while /WR was low; a session of our own port VCD has one port write per
// sample and is taken as the module takes the port: A0 as /WR returns.
void BusScanner::Edge(uint64_t before, uint64_t now, uint64_t index)
{
    if (wiring_.cs >= 0 && (before >> wiring_.cs & 1))
        return;
    if (Full()) {
        overflow_ = true; // one byte more than may be kept
        return;
    }
    const uint64_t at = wiring_.portLines ? now : before;
    uint8_t value;
    if (identity_) {
        value = static_cast<uint8_t>(at);
    } else {
        value = 0;
        for (int b = 0; b < 8; ++b)
            value = static_cast<uint8_t>(value | (at >> wiring_.data[static_cast<size_t>(b)] & 1) << b);
    }
    // The one place bytes join a recording from samples.
    rec_.bytes.Append(value, (at >> wiring_.a0 & 1) != 0, index);
    ++taken_;
}

} // namespace sim
