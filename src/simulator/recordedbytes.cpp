// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordedbytes.h"

#include <bit>
#include <cstring>
#include <numeric>

namespace sim {

// Stores a long run of bytes in chunks, each byte with a command flag and, when timed, a tick.
// Append puts values and flags straight into the last chunk, while ticks wait in open_ until their
// block is full and CloseBlock packs them. Tick and BlockTicks unpack a closed block, or read
// open_ for the block still being filled. NextCommand and PreviousCommand search the flags a
// 64-bit word at a time.
RecordedBytes::RecordedBytes(TimeBase base) : timed_(true), base_(base) {}

RecordedBytes::RecordedBytes(std::initializer_list<RecordedByte> bytes)
{
    for (const RecordedByte& b : bytes)
        Append(b);
}

// A deep copy, as each chunk has a single owner. open_ has to come along: the ticks of the
// unfinished block exist nowhere else.
RecordedBytes::RecordedBytes(const RecordedBytes& other)
    : size_(other.size_), timed_(other.timed_), base_(other.base_), open_(other.open_)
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
    // The copy is complete before this object changes, so a failed allocation leaves the old
    // contents in place.
    if (this != &other)
        *this = RecordedBytes(other);
    return *this;
}

RecordedBytes::~RecordedBytes() = default;

namespace {

// Seven bits per byte, lowest first; a set top bit means more follow. 300 becomes 0xAC 0x02.
void PutVarint(std::vector<uint8_t>& out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Moves `p` past the number. Only a byte below 0x80 ends the loop, so `p` must stand where
// PutVarint began.
uint64_t GetVarint(const uint8_t*& p)
{
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= uint64_t{b & 0x7Fu} << shift;
        if (b < 0x80)
            return v;
    }
}

// Bits packed least significant first.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint64_t v, unsigned bits)
    {
        // Up to 7 bits may still wait in acc_, so 64 more would not fit; 32 do. The low half goes
        // first, and Get relies on that order.
        if (bits > 32) {
            Put(v & 0xFFFFFFFFu, 32);
            v >>= 32;
            bits -= 32;
        }
        acc_ |= (v & ((uint64_t{1} << bits) - 1)) << used_;
        for (used_ += bits; used_ >= 8; used_ -= 8, acc_ >>= 8)
            out_.push_back(static_cast<uint8_t>(acc_));
    }
    // Writes out the last, partly filled byte, its unused upper bits 0. Without this call up to 7
    // bits would be lost.
    void Finish()
    {
        if (used_ > 0)
            out_.push_back(static_cast<uint8_t>(acc_));
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    unsigned used_ = 0;
};

class BitReader {
public:
    explicit BitReader(const uint8_t* p) : p_(p) {}
    uint64_t Get(unsigned bits)
    {
        if (bits > 32) {
            const uint64_t low = Get(32);
            return low | Get(bits - 32) << 32;
        }
        // Fetches a byte only when its bits are needed, so reading never runs past the packed bits
        // that were asked for.
        while (have_ < bits) {
            acc_ |= uint64_t{*p_++} << have_;
            have_ += 8;
        }
        const uint64_t v = acc_ & ((uint64_t{1} << bits) - 1);
        acc_ = bits < 64 ? acc_ >> bits : 0;
        have_ -= bits;
        return v;
    }

private:
    const uint8_t* p_;
    uint64_t acc_ = 0;
    unsigned have_ = 0;
};

// Length of PutVarint's output for a number of `bitWidth` bits: 7 bits take 1 byte, 8 take 2, and
// 0 still takes 1.
size_t VarintBytes(unsigned bitWidth) { return bitWidth <= 7 ? 1 : (bitWidth + 6) / 7; }

} // namespace

void RecordedBytes::Append(uint8_t value, bool command, uint64_t tick)
{
    const size_t k = size_ & kChunkMask;
    if (k == 0) {
        auto chunk = std::make_unique<Chunk>();
        // The flags are only ever OR-ed in below, so they must start at 0.
        chunk->commands.fill(0);
        if (timed_)
            chunk->times = std::make_unique<Times>();
        chunks_.push_back(std::move(chunk));
    }
    Chunk& c = *chunks_.back();
    c.values[k] = value;
    c.commands[k >> 6] |= uint64_t{command} << (k & 63);
    ++size_;
    if (timed_) {
        open_[k % kBlock] = tick;
        // The block's last tick has arrived: pack it now, before the next Append overwrites open_
        // from the start.
        if (k % kBlock == kBlock - 1)
            CloseBlock(*c.times, k / kBlock);
    }
}

// A block's gaps: the smallest gap `base`, the greatest common divisor `step` of what the others exceed it
// by, and those excesses in steps, `width` bits each; the few that need more bits than the rest keep their
// upper bits apart ("exceptions": index and varint). Gaps are unsigned: times that go back (never from our
// readers) still come out as they went in.
void RecordedBytes::CloseBlock(Times& t, size_t block)
{
    // A block has one gap fewer than ticks; its first tick is kept whole in blockTick.
    constexpr size_t n = kBlock - 1;
    std::array<uint64_t, n> q;
    uint64_t base = UINT64_MAX;
    for (size_t j = 0; j < n; ++j) {
        q[j] = open_[j + 1] - open_[j];
        base = std::min(base, q[j]);
    }
    uint64_t step = 0;
    // The subtraction must stay first in the condition, since every gap needs it even once step is
    // 1. Gaps 1000, 1006, 1015 give base 1000, excesses 0, 6, 15 and step 3, hence 0, 2, 5 in
    // steps. Equal gaps leave step at 0.
    for (uint64_t& x : q)
        if ((x -= base) != 0 && step != 1)
            step = std::gcd(step, x);
    std::array<unsigned, 65> count{};
    if (step > 1) {
        // Exact division: shift out the step's twos, multiply by the inverse of its odd part.
        const int twos = std::countr_zero(step);
        const uint64_t odd = step >> twos;
        uint64_t inverse = odd; // Newton's iteration, each step doubles the correct low bits
        // An odd number is its own inverse in the low 3 bits, so five rounds give 6, 12, 24, 48,
        // 96 correct bits, enough for 64; four would not be.
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - odd * inverse;
        // Exact because each excess is a multiple of step. With step 12, 60 is shifted to 15, and
        // times the inverse of 3 gives 5.
        for (uint64_t& x : q)
            x = (x >> twos) * inverse;
    }
    for (uint64_t x : q)
        ++count[static_cast<size_t>(std::bit_width(x))];
    // The width that costs least, exceptions included: one of the widths there are (or none).
    std::array<unsigned, 65> widths;
    size_t kinds = 0;
    for (unsigned b = 0; b <= 64; ++b)
        if (count[b] > 0)
            widths[kinds++] = b;
    unsigned width = widths[kinds - 1];
    size_t best = SIZE_MAX;
    for (size_t c = 0; c < kinds; ++c) {
        const unsigned w = widths[c];
        size_t bits = n * w;
        // Each wider value costs an index byte plus the varint of its upper bits: 10 bits at width
        // 3 cost 16 bits extra.
        for (size_t e = c + 1; e < kinds; ++e)
            bits += count[widths[e]] * 8 * (1 + VarintBytes(widths[e] - w));
        if (bits < best) {
            best = bits;
            width = w;
        }
    }
    std::vector<uint8_t>& out = t.gaps;
    t.blockTick[block] = open_[0];
    t.blockOffset[block] = static_cast<uint32_t>(out.size());
    PutVarint(out, base);
    PutVarint(out, step);
    out.push_back(static_cast<uint8_t>(width));
    // The count is filled in later through its index; a pointer could dangle when the vector
    // grows.
    const size_t exceptionsAt = out.size();
    out.push_back(0);
    if (width > 0) {
        BitWriter bits(out);
        for (uint64_t x : q)
            bits.Put(x, width);
        bits.Finish();
    }
    // The low `width` bits are already packed, so only the rest is added: 1000 at width 4 has 8
    // packed and 62 here.
    for (size_t j = 0; j < n; ++j)
        if (std::bit_width(q[j]) > width) {
            ++out[exceptionsAt];
            out.push_back(static_cast<uint8_t>(j));
            PutVarint(out, q[j] >> width);
        }
    if (block == kChunkBytes / kBlock - 1)
        out.shrink_to_fit(); // the chunk is full: no room kept for more
}

// The time `n` gaps after the block's first byte (at `first`).
uint64_t RecordedBytes::TickInBlock(const uint8_t* p, uint64_t first, size_t n)
{
    const uint64_t base = GetVarint(p);
    const uint64_t step = GetVarint(p);
    const unsigned width = *p++;
    const unsigned exceptions = *p++;
    uint64_t sum = 0;
    if (width > 0) {
        BitReader bits(p);
        for (size_t j = 0; j < n; ++j)
            sum += bits.Get(width);
    }
    // Skips all the packed gaps, not just the `n` read, because the exceptions follow them.
    p += ((kBlock - 1) * width + 7) / 8;
    for (unsigned e = 0; e < exceptions; ++e) {
        const size_t j = *p++;
        const uint64_t high = GetVarint(p);
        // Later gaps don't count, but their varints must still be decoded to reach the next
        // exception.
        if (j < n)
            sum += high << width;
    }
    return first + base * n + step * sum;
}

void RecordedBytes::BlockTicks(size_t first, size_t n, uint64_t* out) const
{
    // `first` must be the first index of a block in a timed recording, and `n` at least 1. When
    // size_ is a multiple of kBlock, the last full block is already packed and takes the path
    // below.
    if (first / kBlock == size_ / kBlock) { // the block being filled
        std::copy_n(open_.begin(), n, out);
        return;
    }
    const Times& t = *chunks_[first >> kChunkShift]->times;
    const size_t block = (first & kChunkMask) / kBlock;
    const uint8_t* p = t.gaps.data() + t.blockOffset[block];
    const uint64_t base = GetVarint(p);
    const uint64_t step = GetVarint(p);
    const unsigned width = *p++;
    const unsigned exceptions = *p++;
    std::array<uint64_t, kBlock - 1> q{};
    if (width > 0) {
        BitReader bits(p);
        for (uint64_t& x : q)
            x = bits.Get(width);
    }
    p += ((kBlock - 1) * width + 7) / 8;
    for (unsigned e = 0; e < exceptions; ++e) {
        const size_t j = *p++;
        q[j] += GetVarint(p) << width;
    }
    out[0] = t.blockTick[block];
    for (size_t j = 1; j < n; ++j)
        out[j] = out[j - 1] + base + step * q[j - 1];
}

uint64_t RecordedBytes::Tick(size_t i) const
{
    if (!timed_)
        return 0;
    if (i / kBlock == size_ / kBlock)
        return open_[i % kBlock]; // the block being filled
    const Times& t = *chunks_[i >> kChunkShift]->times;
    const size_t k = i & kChunkMask, block = k / kBlock;
    return TickInBlock(t.gaps.data() + t.blockOffset[block], t.blockTick[block], k % kBlock);
}

size_t RecordedBytes::NextCommand(size_t from) const
{
    while (from < size_) {
        const Chunk& c = *chunks_[from >> kChunkShift];
        const size_t k = from & kChunkMask;
        // Drops the flags before `from`. From 70, a flag at 73 leaves 3 trailing zeros, and 70 + 3
        // is returned.
        uint64_t word = c.commands[k >> 6] >> (k & 63);
        if (word != 0) {
            const size_t at = from + static_cast<size_t>(std::countr_zero(word));
            return at < size_ ? at : size_;
        }
        // On to the next word's first flag: from 70 to 128.
        from += 64 - (k & 63);
    }
    return size_;
}

size_t RecordedBytes::PreviousCommand(size_t before) const
{
    // Lets a caller pass any large value to search from the end.
    if (before > size_)
        before = size_;
    while (before > 0) {
        const size_t last = before - 1;
        const Chunk& c = *chunks_[last >> kChunkShift];
        const size_t k = last & kChunkMask;
        const unsigned bit = static_cast<unsigned>(k & 63);
        // With `last` 70 and a flag at 66, the shift by 57 leaves 4 leading zeros, and 70 - 4 is
        // returned.
        uint64_t word = c.commands[k >> 6] << (63 - bit); // bits above `last` dropped
        if (word != 0)
            return last - static_cast<size_t>(std::countl_zero(word));
        before = last - bit;
    }
    return SIZE_MAX;
}

size_t RecordedBytes::MemoryBytes() const
{
    // Counts capacities rather than sizes, so room reserved but not yet used is included.
    size_t total = sizeof *this + chunks_.capacity() * sizeof(chunks_[0]);
    for (const auto& c : chunks_) {
        total += sizeof(Chunk);
        if (c->times)
            total += sizeof(Times) + c->times->gaps.capacity();
    }
    return total;
}

} // namespace sim
