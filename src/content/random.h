// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Random thresholds for the black-and-white conversion of the graphics pages.
#include <cstddef>
#include <cstdint>

namespace content {

// Whole numbers uniformly distributed over 0..254.
class RandomSource {
public:
    virtual ~RandomSource();
    virtual uint8_t Next() = 0;
    // `count` draws in order, the same sequence as that many calls of Next(); one call per line
    // keeps the per-pixel cost down.
    virtual void Fill(uint8_t* out, size_t count);
};

// xoshiro256** cut into bytes; a byte of 255 is dropped, which keeps 0..254 exactly uniform.
class DitherRandom final : public RandomSource {
public:
    explicit DitherRandom(uint64_t seed);
    // Seeded from the clock, as the program does once at start-up.
    static DitherRandom FromClock();

    uint8_t Next() override;
    void Fill(uint8_t* out, size_t count) override;

private:
    uint64_t NextWord();

    uint64_t state_[4];
    uint64_t word_ = 0; // unused bytes of the last word, lowest first
    int bytesLeft_ = 0;
};

} // namespace content
