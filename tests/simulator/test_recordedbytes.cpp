// SPDX-License-Identifier: GPL-3.0-or-later
// The compact store of a recording's bytes: every byte, flag and time comes back as it went in, across
// blocks and chunks, with short and long gaps; commands are found forwards and backwards.
#include "recordedbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Gaps {
    const char* name;
    uint64_t (*next)(std::mt19937_64&); // the gap to the byte before
};

const Gaps kGaps[] = {
    {"one tick", [](std::mt19937_64&) -> uint64_t { return 1; }},
    {"none", [](std::mt19937_64&) -> uint64_t { return 0; }},
    {"up to 300", [](std::mt19937_64& r) -> uint64_t { return r() % 300; }},
    // A picosecond VCD: a microsecond a byte, now and then a pause of seconds.
    {"long pauses", [](std::mt19937_64& r) -> uint64_t { return r() % 50 == 0 ? r() % 10'000'000'000'000 : 1'000'000; }},
    {"any 64-bit", [](std::mt19937_64& r) -> uint64_t { return r(); }}, // wraps around: still exact
    // A femtosecond VCD: regular, on a grid of samples, and a byte now and then far off the rest.
    {"a microsecond in femtoseconds", [](std::mt19937_64&) -> uint64_t { return 1'000'000'000; }},
    {"two or three samples", [](std::mt19937_64& r) -> uint64_t { return (2 + r() % 2) * 10'000'000; }},
    {"jitter of 21 bits", [](std::mt19937_64& r) -> uint64_t { return 999'000'000 + r() % 2'000'000; }},
    {"any width", [](std::mt19937_64& r) -> uint64_t { return r() >> (r() % 64); }}, // widths and exceptions mixed
    {"few far off", [](std::mt19937_64& r) -> uint64_t { return r() % 20 == 0 ? 1'000'000 + r() % (1ull << 40) : 1'000'000; }},
};

class RecordedBytesTimes : public testing::TestWithParam<Gaps> {};

TEST_P(RecordedBytesTimes, GiveBackWhatWentIn)
{
    std::mt19937_64 rng(11);
    const size_t n = 3 * 65536 + 1000; // three whole chunks and a part
    sim::RecordedBytes bytes(sim::TimeBase::TicksPerSecond(24e6));
    std::vector<uint8_t> values;
    std::vector<bool> commands;
    std::vector<uint64_t> ticks;
    uint64_t t = rng();
    for (size_t i = 0; i < n; ++i) {
        t += GetParam().next(rng);
        values.push_back(static_cast<uint8_t>(rng()));
        commands.push_back(rng() % 7 == 0);
        ticks.push_back(t);
        bytes.Append(values.back(), commands.back(), t);
    }
    ASSERT_EQ(bytes.Size(), n);
    ASSERT_TRUE(bytes.HasTimes());
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bytes.Value(i), values[i]) << i;
        ASSERT_EQ(bytes.Command(i), commands[i]) << i;
        ASSERT_EQ(bytes.Tick(i), ticks[i]) << i;
    }
    EXPECT_EQ(bytes.Seconds(n - 1), static_cast<double>(ticks[n - 1]) / 24e6);
    // Everything in order, as the writers read it: the same values, A0 and times.
    size_t at = 0;
    bytes.ForEachTimed([&](uint8_t value, bool command, uint64_t tick) {
        ASSERT_LT(at, n);
        ASSERT_EQ(value, values[at]) << at;
        ASSERT_EQ(command, commands[at]) << at;
        ASSERT_EQ(tick, ticks[at]) << at;
        ++at;
    });
    EXPECT_EQ(at, n);
    sim::RecordedBytes copy = bytes;
    for (size_t i : {size_t{0}, size_t{63}, size_t{64}, size_t{65535}, size_t{65536}, n - 1})
        EXPECT_EQ(copy.Tick(i), ticks[i]) << i;
    // The copy goes on from the block being filled.
    for (size_t i = 0; i < 100; ++i)
        copy.Append(1, false, t += GetParam().next(rng)), ticks.push_back(t);
    for (size_t i = n - 50; i < n + 100; ++i)
        ASSERT_EQ(copy.Tick(i), ticks[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Gaps, RecordedBytesTimes, testing::ValuesIn(kGaps), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// What a capture costs: about 1.5 bytes a byte with regular times, whatever the time base, 1.1 without;
// a grid of samples, bursts and a few bytes far off cost little more; jitter costs its bits.
TEST(RecordedBytes, KeepsLittle)
{
    struct Row {
        const char* name;
        uint64_t (*gap)(size_t i);
        double most; // bytes a byte
    };
    const Row rows[] = {
        {"every tick", [](size_t) -> uint64_t { return 1; }, 1.6},
        {"24 ticks", [](size_t) -> uint64_t { return 24; }, 1.6},
        {"a microsecond in femtoseconds", [](size_t) -> uint64_t { return 1'000'000'000; }, 1.6},
        {"two or three samples", [](size_t i) -> uint64_t { return (2 + (i * 7 / 3) % 2) * 10'000'000; }, 1.7},
        {"pause of a second every 64", [](size_t i) -> uint64_t { return i % 64 == 5 ? 1'000'000'000'000'000 : 1'000'000'000; }, 1.7},
        {"one far off in 50", [](size_t i) -> uint64_t { return i % 50 == 0 ? 1'000'000'000'000 + i : 1'000'000; }, 1.9},
        {"jitter of 20 bits", [](size_t i) -> uint64_t { return 1'000'000'000 + (i * 2654435761u) % (1u << 20); }, 4.0},
    };
    const size_t n = 1'000'000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::RecordedBytes timed(sim::TimeBase::SecondsPerTick(1e-15));
        uint64_t t = 0;
        for (size_t i = 0; i < n; ++i)
            timed.Append(static_cast<uint8_t>(i), i % 9 == 0, t += row.gap(i));
        EXPECT_LT(static_cast<double>(timed.MemoryBytes()) / n, row.most);
        EXPECT_EQ(timed.Tick(n - 1), t);
    }
    sim::RecordedBytes plain;
    for (size_t i = 0; i < n; ++i)
        plain.Append(static_cast<uint8_t>(i), i % 9 == 0);
    EXPECT_LT(plain.MemoryBytes(), n * 6 / 5);
    EXPECT_FALSE(plain.HasTimes());
}

TEST(RecordedBytes, FindsCommandsBothWays)
{
    sim::RecordedBytes bytes;
    const std::vector<size_t> at = {0, 63, 64, 200, 65535, 65536, 140000};
    for (size_t i = 0; i <= 140001; ++i)
        bytes.Append(0, std::find(at.begin(), at.end(), i) != at.end());
    for (size_t k = 0; k < at.size(); ++k) {
        EXPECT_EQ(bytes.NextCommand(at[k]), at[k]);
        EXPECT_EQ(bytes.NextCommand(at[k] + 1), k + 1 < at.size() ? at[k + 1] : bytes.Size());
        EXPECT_EQ(bytes.PreviousCommand(at[k] + 1), at[k]);
        EXPECT_EQ(bytes.PreviousCommand(at[k]), k > 0 ? at[k - 1] : SIZE_MAX);
    }
    EXPECT_EQ(bytes.PreviousCommand(bytes.Size() + 5), 140000u);
}

} // namespace
