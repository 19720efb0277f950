// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes of a recording, kept compact: a long capture holds up to 16 million of them, and a live capture
// appends them as they arrive. Each byte costs 1 byte for its value and 1 bit for A0. With times, every 64
// bytes form a block: the first byte's full time, then the gaps to the bytes before as a common part plus
// packed remainders in steps of their greatest common divisor, a few gaps that stand out apart. Regular
// spacing costs about 0.3 byte a byte whatever the time base; jitter costs its own bits. Storage grows in
// chunks of fixed size: growing copies at most the chunk being filled, never what came before.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace sim {

struct RecordedByte {
    uint8_t value = 0;
    bool command = false; // A0 = 1
    bool operator==(const RecordedByte&) const = default;
};

// What a tick of a recording's times is: seconds = ticks * multiply / divide. A VCD's time scale multiplies,
// a sample rate divides, so the seconds come out exactly as computed from either.
struct TimeBase {
    double multiply = 1;
    double divide = 1;
    static TimeBase SecondsPerTick(double seconds) { return {seconds, 1}; }
    static TimeBase TicksPerSecond(double hertz) { return {1, hertz}; }
    double Seconds(uint64_t ticks) const { return static_cast<double>(ticks) * multiply / divide; }
};

class RecordedBytes {
public:
    RecordedBytes() = default;                  // bytes without times (a trace)
    explicit RecordedBytes(TimeBase base);      // bytes with times in ticks of `base`
    RecordedBytes(std::initializer_list<RecordedByte> bytes);
    RecordedBytes(const RecordedBytes& other);
    RecordedBytes& operator=(const RecordedBytes& other);
    RecordedBytes(RecordedBytes&&) noexcept = default;
    RecordedBytes& operator=(RecordedBytes&&) noexcept = default;
    ~RecordedBytes();

    // One more byte. `tick`: when it was latched, in ticks of the time base; ignored without times.
    void Append(uint8_t value, bool command, uint64_t tick = 0);
    void Append(RecordedByte b, uint64_t tick = 0) { Append(b.value, b.command, tick); }

    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    uint8_t Value(size_t i) const { return chunks_[i >> kChunkShift]->values[i & kChunkMask]; }
    bool Command(size_t i) const
    {
        const size_t k = i & kChunkMask;
        return (chunks_[i >> kChunkShift]->commands[k >> 6] >> (k & 63) & 1) != 0;
    }
    RecordedByte operator[](size_t i) const { return {Value(i), Command(i)}; }

    bool HasTimes() const { return timed_; }
    const TimeBase& Base() const { return base_; }
    uint64_t Tick(size_t i) const;
    double Seconds(size_t i) const { return base_.Seconds(Tick(i)); }

    // The index of the first byte from `from` on (before `from`, searching down) whose A0 is 1; Size() (or
    // SIZE_MAX) when there is none.
    size_t NextCommand(size_t from) const;
    size_t PreviousCommand(size_t before) const;

    // f(value, command) for each byte from `from` up to `to`, in order: faster than one at a time.
    template <typename F>
    void ForEach(size_t from, size_t to, F&& f) const
    {
        while (from < to) {
            const Chunk& c = *chunks_[from >> kChunkShift];
            size_t k = from & kChunkMask;
            const size_t end = std::min(kChunkBytes, k + (to - from));
            from += end - k;
            for (; k < end; ++k)
                f(c.values[k], (c.commands[k >> 6] >> (k & 63) & 1) != 0);
        }
    }

    // f(value, command, tick) for every byte in order, each block's ticks decoded once (Tick() of each
    // would unpack its block anew); ticks are 0 without times.
    template <typename F>
    void ForEachTimed(F&& f) const
    {
        std::array<uint64_t, kBlock> ticks{};
        for (size_t i = 0; i < size_; i += kBlock) {
            const size_t n = std::min(kBlock, size_ - i);
            if (timed_)
                BlockTicks(i, n, ticks.data());
            const Chunk& c = *chunks_[i >> kChunkShift];
            const size_t first = i & kChunkMask; // a block never spans two chunks
            for (size_t j = 0; j < n; ++j) {
                const size_t k = first + j;
                f(c.values[k], (c.commands[k >> 6] >> (k & 63) & 1) != 0, ticks[j]);
            }
        }
    }

    // What the bytes hold in memory.
    size_t MemoryBytes() const;

private:
    static constexpr unsigned kChunkShift = 16;
    static constexpr size_t kChunkBytes = size_t{1} << kChunkShift;
    static constexpr size_t kChunkMask = kChunkBytes - 1;
    static constexpr size_t kBlock = 64; // bytes between two full times

    struct Times {
        std::array<uint64_t, kChunkBytes / kBlock> blockTick;   // of the first byte of each block
        std::array<uint32_t, kChunkBytes / kBlock> blockOffset; // where its gaps start in `gaps`
        std::vector<uint8_t> gaps;                              // the closed blocks' gaps, packed
    };
    struct Chunk {
        std::array<uint8_t, kChunkBytes> values;
        std::array<uint64_t, kChunkBytes / 64> commands;
        std::unique_ptr<Times> times;
    };

    // Packs the gaps of the block just filled; its times were kept one by one until then.
    void CloseBlock(Times& t, size_t block);
    static uint64_t TickInBlock(const uint8_t* gaps, uint64_t first, size_t n);
    // The ticks of the `n` bytes of the block starting at byte `first` (a multiple of kBlock).
    void BlockTicks(size_t first, size_t n, uint64_t* out) const;

    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t size_ = 0;
    bool timed_ = false;
    TimeBase base_;
    std::array<uint64_t, kBlock> open_{}; // the times of the block being filled
};

} // namespace sim
