// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Logic analyser samples to bus bytes: the rising edges of /WR, and D0-D7 and A0 as the controller latched
// them. One scanner serves a saved session (.sr) and a live capture alike; it keeps its state between
// pieces, so a sample, or an edge, split over two pieces counts as if it had come whole.
#include "recording.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

// Which bit of a sample carries which line of the bus; -1: none.
struct BusWiring {
    std::array<int, 8> data{-1, -1, -1, -1, -1, -1, -1, -1}; // bits of D0..D7
    int wr = -1, a0 = -1, cs = -1;
    bool portLines = false; // our own VCD's names: levels at the edge, as the port gave them
};

class BusScanner {
public:
    // `unitsize`: bytes per little-endian sample (1 to 8). The bytes are appended to `out`, which outlives
    // the scanner, each at the sample /WR rose at as its tick (counted from `firstSample`).
    BusScanner(const BusWiring& wiring, size_t unitsize, Recording& out, uint64_t firstSample = 0);

    // Any number of bytes; a sample cut off at the end is completed by the next call.
    void Feed(const uint8_t* p, size_t size);

    // kMaxRecordedBytes taken: the bytes after them are dropped. Overflowed(): one came after that.
    bool Full() const { return taken_ >= kMaxRecordedBytes; }
    bool Overflowed() const { return overflow_; }
    size_t Unit() const { return unit_; }
    uint64_t Samples() const { return index_ - first_; }
    uint64_t Taken() const { return taken_; }
    // Bytes of a sample not yet complete.
    size_t Pending() const { return partial_; }

private:
    void Whole(const uint8_t* p, size_t count);
    template <typename T>
    void Run(const uint8_t* p, size_t count);
    void Sample(uint64_t s);
    void Edge(uint64_t before, uint64_t now, uint64_t index);

    const BusWiring wiring_;
    const size_t unit_;
    Recording& rec_;
    const uint64_t wrMask_;
    bool identity_ = false;
    uint64_t prev_ = 0;
    const uint64_t first_;
    uint64_t index_;
    uint64_t taken_ = 0;
    bool overflow_ = false;
    std::array<uint8_t, 8> carry_{};
    size_t partial_ = 0;
};

} // namespace sim
