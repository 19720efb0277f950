// SPDX-License-Identifier: GPL-3.0-or-later
#include "random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Checks the random source behind the dithering: the range and evenness of its draws,
// repeatability from a seed, and that filling a block gives the same sequence as single draws. The
// base class's own Fill is tested through a small counting source. Seeds are fixed, so even the
// statistical checks give the same result on each run.
TEST(DitherRandom, StaysWithinRangeAndIsUniform)
{
    content::DitherRandom rnd(12345);
    constexpr int kPerValue = 4000;
    constexpr int kDraws = 255 * kPerValue;
    std::array<int, 256> counts{};
    std::vector<uint8_t> block(1000);
    for (int done = 0; done < kDraws;) {
        if (done % 3000 == 0) { // mix both ways of drawing
            ++counts[rnd.Next()];
            ++done;
            continue;
        }
        // The last block is shortened to end exactly at kDraws, so that each value's expected
        // count stays 4000.
        const int n = std::min<int>(static_cast<int>(block.size()), kDraws - done);
        rnd.Fill(block.data(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            ++counts[block[i]];
        done += n;
    }
    // The array has a place for 255 so that a draw out of range is counted here instead of written
    // past the end.
    EXPECT_EQ(counts[255], 0);
    double chi2 = 0;
    for (int v = 0; v < 255; ++v) {
        const double d = counts[v] - kPerValue;
        chi2 += d * d / kPerValue;
    }
    // 254 degrees of freedom: mean 254, standard deviation about 22.5.
    EXPECT_LT(chi2, 400.0);
    EXPECT_GT(chi2, 150.0); // too even would be suspicious as well
}

TEST(DitherRandom, SameSeedSameSequence)
{
    content::DitherRandom a(42), b(42), c(43);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint8_t x = a.Next();
        ASSERT_EQ(x, b.Next()) << "draw " << i;
        differences += x != c.Next();
    }
    // Even independent sequences agree about once in 255 draws, some 4 times in 1000.
    EXPECT_GT(differences, 900);
}

TEST(DitherRandom, FillGivesTheSequenceOfNext)
{
    content::DitherRandom single(7), blocks(7);
    std::vector<uint8_t> expected(20000);
    for (uint8_t& v : expected)
        v = single.Next();

    std::vector<uint8_t> got;
    // Odd sizes leave later blocks starting at changing positions in the sequence; the 0 must
    // consume nothing.
    const size_t sizes[] = {1, 3, 8, 0, 17, 320, 7, 9, 2048, 5};
    size_t k = 0;
    while (got.size() < expected.size()) {
        const size_t n = std::min(sizes[k++ % std::size(sizes)], expected.size() - got.size());
        std::vector<uint8_t> part(n);
        blocks.Fill(part.data(), n);
        got.insert(got.end(), part.begin(), part.end());
        // A single draw after every fourth block checks that Next continues where Fill stopped.
        // The size test keeps it from overshooting.
        if (k % 4 == 0 && got.size() < expected.size())
            got.push_back(blocks.Next());
    }
    EXPECT_EQ(got, expected);
}

TEST(DitherRandom, SeedZeroWorks)
{
    content::DitherRandom rnd(0);
    // Indexing relies on draws staying below 255.
    std::array<bool, 255> seen{};
    for (int i = 0; i < 20000; ++i)
        seen[rnd.Next()] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 255);
}

// The base class fills by calling Next.
class Counter : public content::RandomSource {
public:
    uint8_t Next() override { return static_cast<uint8_t>(n_++ % 255); }

private:
    int n_ = 0;
};

TEST(RandomSource, DefaultFillCallsNextInOrder)
{
    Counter c;
    std::vector<uint8_t> out(300);
    c.Fill(out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i % 255);
    // The value 45 proves that Fill called Next exactly 300 times.
    EXPECT_EQ(c.Next(), 300 % 255);
}

} // namespace
