// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordedbytes.h"

#include <bit>
#include <cstring>

namespace sim {

RecordedBytes::RecordedBytes(TimeBase base) : timed_(true), base_(base) {}

RecordedBytes::RecordedBytes(std::initializer_list<RecordedByte> bytes)
{
    for (const RecordedByte& b : bytes)
        Append(b);
}

// Deep copy: the chunks sit behind unique_ptr, so each is rebuilt by hand, with times only where
// the source has them.
RecordedBytes::RecordedBytes(const RecordedBytes& other)
    : size_(other.size_), timed_(other.timed_), base_(other.base_), lastTick_(other.lastTick_)
{
    chunks_.reserve(other.chunks_.size());
    for (const auto& c : other.chunks_) {
        auto copy = std::make_unique<Chunk>();
        copy->values = c->values;
        copy->commands = c->commands;
        if (c->times)
            copy->times = std::make_unique<Times>(*c->times);
        chunks_.push_back(std::move(copy));
    }
}

RecordedBytes& RecordedBytes::operator=(const RecordedBytes& other)
{
    // The copy is built in full before the move, so a failed allocation leaves the target as it
    // was.
    if (this != &other)
        *this = RecordedBytes(other);
    return *this;
}

RecordedBytes::~RecordedBytes() = default;

void RecordedBytes::Append(uint8_t value, bool command, uint64_t tick)
{
    // Zero at every multiple of 65536, the first byte included: the last chunk is full or there is
    // none yet, so a new one is due.
    const size_t k = size_ & kChunkMask;
    if (k == 0) {
        auto chunk = std::make_unique<Chunk>();
        // Bits are only ORed in below, so they have to start clear.
        chunk->commands.fill(0);
        if (timed_) {
            chunk->times = std::make_unique<Times>();
            chunk->times->deltas.reserve(kChunkBytes); // a byte a delta as a rule
        }
        chunks_.push_back(std::move(chunk));
    }
    Chunk& c = *chunks_.back();
    c.values[k] = value;
    c.commands[k >> 6] |= uint64_t{command} << (k & 63);
    if (timed_) {
        Times& t = *c.times;
        // The first byte of a block stores its full time and no delta, so Tick need not look
        // before the block.
        if (k % kBlock == 0) {
            t.blockTick[k / kBlock] = tick;
            t.blockOffset[k / kBlock] = static_cast<uint32_t>(t.deltas.size());
        } else {
            // Unsigned: times that go back (never from our readers) still come out as they went in.
            uint64_t d = tick - lastTick_;
            // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes
            // 0xAC, 0x02, which Tick reads as 44 + (2 << 7).
            while (d >= 0x80) {
                t.deltas.push_back(static_cast<uint8_t>(d | 0x80));
                d >>= 7;
            }
            t.deltas.push_back(static_cast<uint8_t>(d));
        }
        lastTick_ = tick;
    }
    ++size_;
}

uint64_t RecordedBytes::Tick(size_t i) const
{
    if (!timed_)
        return 0;
    const Times& t = *chunks_[i >> kChunkShift]->times;
    const size_t k = i & kChunkMask, block = k / kBlock;
    uint64_t tick = t.blockTick[block];
    const uint8_t* p = t.deltas.data() + t.blockOffset[block];
    // Adds up the deltas from the block's start to `i`, at most 63; byte 130 of a chunk is two
    // deltas into block 2.
    for (size_t n = k % kBlock; n > 0; --n) {
        uint64_t d = 0;
        for (unsigned shift = 0;; shift += 7) {
            const uint8_t b = *p++;
            d |= uint64_t{b & 0x7Fu} << shift;
            if (b < 0x80)
                break;
        }
        tick += d;
    }
    return tick;
}

size_t RecordedBytes::NextCommand(size_t from) const
{
    while (from < size_) {
        const Chunk& c = *chunks_[from >> kChunkShift];
        const size_t k = from & kChunkMask;
        uint64_t word = c.commands[k >> 6] >> (k & 63);
        if (word != 0) {
            const size_t at = from + static_cast<size_t>(std::countr_zero(word));
            return at < size_ ? at : size_;
        }
        // On to the next word's first bit: from 70, where k & 63 is 6, 58 more make 128.
        from += 64 - (k & 63);
    }
    return size_;
}

size_t RecordedBytes::PreviousCommand(size_t before) const
{
    if (before > size_)
        before = size_;
    while (before > 0) {
        const size_t last = before - 1;
        const Chunk& c = *chunks_[last >> kChunkShift];
        const size_t k = last & kChunkMask;
        const unsigned bit = static_cast<unsigned>(k & 63);
        // For `last` = 70 the shift is 57, which puts bit 6 on top, so countl_zero gives the
        // distance down from `last`.
        uint64_t word = c.commands[k >> 6] << (63 - bit); // bits above `last` dropped
        if (word != 0)
            return last - static_cast<size_t>(std::countl_zero(word));
        before = last - bit;
    }
    return SIZE_MAX;
}

size_t RecordedBytes::MemoryBytes() const
{
    size_t total = sizeof *this + chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& c : chunks_) {
        total += sizeof(Chunk);
        if (c->times)
            total += sizeof(Times) + c->times->deltas.capacity();
    }
    return total;
}

} // namespace sim
