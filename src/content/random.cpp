// SPDX-License-Identifier: GPL-3.0-or-later
#include "random.h"

#include <bit>
#include <chrono>
#include <cstring>

namespace content {

RandomSource::~RandomSource() = default;

void RandomSource::Fill(uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = Next();
}

namespace {

uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// True when one of the eight bytes is 0xFF.
constexpr bool HasFullByte(uint64_t w)
{
    const uint64_t inv = ~w;
    return ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) != 0;
}

} // namespace

DitherRandom::DitherRandom(uint64_t seed)
{
    // Spreads any seed, 0 included, over the whole state; an all-zero state cannot come out.
    for (uint64_t& s : state_)
        s = SplitMix(seed);
}

DitherRandom DitherRandom::FromClock()
{
    const auto wall = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const auto mono = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return DitherRandom(wall ^ std::rotl(mono, 32));
}

uint64_t DitherRandom::NextWord()
{
    const uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
}

uint8_t DitherRandom::Next()
{
    for (;;) {
        if (bytesLeft_ == 0) {
            word_ = NextWord();
            bytesLeft_ = 8;
        }
        const auto b = static_cast<uint8_t>(word_);
        word_ >>= 8;
        --bytesLeft_;
        if (b != 255)
            return b;
    }
}

void DitherRandom::Fill(uint8_t* out, size_t count)
{
    size_t i = 0;
    // Use up what is left of the current word first, so Fill and Next give one sequence.
    while (i < count && bytesLeft_ > 0)
        out[i++] = Next();
    if constexpr (std::endian::native == std::endian::little) {
        // Whole words without a dropped byte go straight through (about 97 % of them).
        while (count - i >= 8) {
            const uint64_t w = NextWord();
            if (!HasFullByte(w)) {
                std::memcpy(out + i, &w, 8);
                i += 8;
                continue;
            }
            word_ = w;
            bytesLeft_ = 8;
            while (bytesLeft_ > 0 && i < count)
                out[i++] = Next();
        }
    }
    while (i < count)
        out[i++] = Next();
}

} // namespace content
