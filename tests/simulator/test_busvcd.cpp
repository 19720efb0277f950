// SPDX-License-Identifier: GPL-3.0-or-later
// A recording saved as a bus VCD reads back as the same bytes at the same times, here and in sigrok.
#include "busvcd.h"
#include "recording.h"
#include "recordingfiles.h"
#include "srfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

std::string Temp(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("busvcd_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Bytes as an analyser at `rate` took them: some back to back (a rise every other sample), some far apart.
sim::Recording Captured(double rate)
{
    sim::Recording rec;
    rec.format = sim::RecordingFormat::Analyser;
    rec.bytes = sim::RecordedBytes(sim::TimeBase::TicksPerSecond(rate));
    uint64_t sample = 5;
    for (int i = 0; i < 300; ++i) {
        rec.bytes.Append(static_cast<uint8_t>(i * 37), i % 7 == 0, sample);
        sample += i % 3 == 0 ? 2 : 1000 + static_cast<uint64_t>(i);
    }
    return rec;
}

struct Rate {
    uint64_t rate;
    double step; // the VCD's time step
};

class BusVcdRoundTrip : public testing::TestWithParam<Rate> {};

TEST_P(BusVcdRoundTrip, ReadsBackAsTheSameBytesAndTimes)
{
    const sim::Recording rec = Captured(static_cast<double>(GetParam().rate));
    const std::string path = Temp("round.vcd");
    {
        drv::OutputFile file(path);
        sim::WriteBusVcd(rec, file);
        ASSERT_TRUE(file.Close());
    }
    const sim::RecordingResult back = sim::ReadRecording(path);
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(back.recording.format, sim::RecordingFormat::BusVcd);
    EXPECT_EQ(simtest::Bytes(back.recording), simtest::Bytes(rec));
    ASSERT_TRUE(back.recording.bytes.HasTimes());
    for (size_t i = 0; i < rec.bytes.Size(); ++i)
        ASSERT_NEAR(back.recording.bytes.Seconds(i), rec.bytes.Seconds(i), GetParam().step / 2 + 1e-12) << "byte " << i;

    // sigrok reads it too: its session of the file gives the same bytes.
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") == 0) {
        const std::string sr = Temp("round.sr");
        const std::string command = "sigrok-cli -I vcd -i '" + path + "' -o '" + sr + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const sim::RecordingResult session = sim::ReadSigrokSession(sr);
        ASSERT_TRUE(session.Ok()) << session.error;
        EXPECT_EQ(simtest::Bytes(session.recording), simtest::Bytes(rec));
        std::remove(sr.c_str());
    }
    std::remove(path.c_str());
}

// 12 MHz in steps of 10 ns, 1 MHz in 1 us steps, 200 MHz in 1 ns.
INSTANTIATE_TEST_SUITE_P(Rates, BusVcdRoundTrip,
                         testing::Values(Rate{12'000'000, 10e-9}, Rate{1'000'000, 1e-6}, Rate{200'000'000, 1e-9}),
                         [](const auto& info) { return std::to_string(info.param.rate) + "Hz"; });

TEST(BusVcd, RecordingWithoutTimesGetsAMicrosecondEach)
{
    sim::Recording rec;
    rec.bytes = {{0x40, true}, {0x30, false}, {0x30, false}};
    const std::string path = Temp("trace.vcd");
    {
        drv::OutputFile file(path);
        sim::WriteBusVcd(rec, file);
        ASSERT_TRUE(file.Close());
    }
    const sim::RecordingResult back = sim::ReadRecording(path);
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(simtest::Bytes(back.recording), simtest::Bytes(rec));
    ASSERT_TRUE(back.recording.bytes.HasTimes());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(back.recording.bytes.Seconds(i), static_cast<double>(i + 1) * 1e-6, 1e-12) << "byte " << i;
    std::remove(path.c_str());
}

// Times far out (an analyser left running for years, a crafted VCD) come back exact, tick for tick: the
// VCD's steps are reckoned from the ticks in whole numbers, not through seconds in double.
struct FarTimes {
    const char* name;
    sim::TimeBase base;
    std::vector<uint64_t> ticks;
    std::vector<uint64_t> steps; // what the saved file reads back as, in its own steps
};

class BusVcdFarTimes : public testing::TestWithParam<FarTimes> {};

TEST_P(BusVcdFarTimes, ReadBackExact)
{
    sim::Recording rec;
    rec.bytes = sim::RecordedBytes(GetParam().base);
    for (size_t i = 0; i < GetParam().ticks.size(); ++i)
        rec.bytes.Append(static_cast<uint8_t>(0x41 + i), i == 0, GetParam().ticks[i]);
    const std::string path = Temp("far.vcd");
    ASSERT_EQ(sim::SaveBusVcd(rec, path), 0);
    const sim::RecordingResult back = sim::ReadRecording(path);
    std::remove(path.c_str());
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(simtest::Bytes(back.recording), simtest::Bytes(rec));
    std::vector<uint64_t> steps;
    for (size_t i = 0; i < back.recording.bytes.Size(); ++i)
        steps.push_back(back.recording.bytes.Tick(i));
    EXPECT_EQ(steps, GetParam().steps);
}

constexpr uint64_t k2p63 = uint64_t{1} << 63, k2p60 = uint64_t{1} << 60, k2p58 = uint64_t{1} << 58;
constexpr uint64_t k4e18 = 4'000'000'000'000'000'000;

// 24 MHz in steps of 10 ns: 25/6 step a sample, halves up (4e18 + 5 samples is 1.6666…e19 + 2.5 steps).
INSTANTIATE_TEST_SUITE_P(
    Bases, BusVcdFarTimes,
    testing::Values(
        FarTimes{"Ns2p63", sim::TimeBase::SecondsPerTick(1e-9), {k2p63, k2p63 + 70, k2p63 + 300}, {k2p63, k2p63 + 70, k2p63 + 300}},
        FarTimes{"Ns2p60", sim::TimeBase::SecondsPerTick(1e-9), {k2p60, k2p60 + 70, k2p60 + 300}, {k2p60, k2p60 + 70, k2p60 + 300}},
        FarTimes{"Rate24MHz2p58",
                 sim::TimeBase::TicksPerSecond(24e6),
                 {k2p58, k2p58 + 1, k2p58 + 3, k2p58 + 1000},
                 {1'200'959'900'632'132'267, 1'200'959'900'632'132'271, 1'200'959'900'632'132'279,
                  1'200'959'900'632'136'433}},
        FarTimes{"Rate24MHz4e18",
                 sim::TimeBase::TicksPerSecond(24e6),
                 {k4e18, k4e18 + 5, k4e18 + 6, k4e18 + 240'000'001},
                 {16'666'666'666'666'666'667u, 16'666'666'666'666'666'688u, 16'666'666'666'666'666'692u,
                  16'666'666'667'666'666'671u}}),
    [](const auto& info) { return std::string(info.param.name); });

// A time the file's 64-bit steps cannot hold (with the 100 ns of the last pulse after it) is refused with
// the byte and its time named, and the file named is left as it was.
struct TooLate {
    const char* name;
    sim::TimeBase base;
    uint64_t tick;
    const char* error; // empty: saved
};

class BusVcdTooLate : public testing::TestWithParam<TooLate> {};

TEST_P(BusVcdTooLate, RefusedWithTheTime)
{
    sim::Recording rec;
    rec.bytes = sim::RecordedBytes(GetParam().base);
    rec.bytes.Append(0x40, true, 1000);
    rec.bytes.Append(0x30, false, GetParam().tick);
    const std::string path = Temp("late.vcd");
    {
        std::ofstream old(path);
        old << "old\n";
    }
    const int error = sim::SaveBusVcd(rec, path);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    if (*GetParam().error == 0) {
        EXPECT_EQ(error, 0);
        EXPECT_NE(text, "old\n");
        return;
    }
    EXPECT_EQ(error, EOVERFLOW);
    EXPECT_EQ(text, "old\n");
    EXPECT_EQ(sim::BusVcdErrorText(rec, error), GetParam().error);
}

constexpr uint64_t kMax = UINT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Limits, BusVcdTooLate,
    testing::Values(
        TooLate{"NsLastFits", sim::TimeBase::SecondsPerTick(1e-9), kMax - 100, ""},
        TooLate{"NsOnePast", sim::TimeBase::SecondsPerTick(1e-9), kMax - 99,
                "Byte 2 der Aufzeichnung liegt bei 18.446.744.073,709551516 s; eine VCD-Datei in Schritten zu 1 ns "
                "reicht nur bis 18.446.744.073,709551515 s"},
        TooLate{"Rate24MHz", sim::TimeBase::TicksPerSecond(24e6), k2p63,
                "Byte 2 der Aufzeichnung liegt bei 384.307.168.202,28232533 s; eine VCD-Datei in Schritten zu 10 ns "
                "reicht nur bis 184.467.440.737,09551605 s"},
        // A base of no VCD scale: still reckoned in double, still refused.
        TooLate{"ThreeNs", sim::TimeBase::SecondsPerTick(3e-9), k2p63,
                "Byte 2 der Aufzeichnung liegt bei 27.670.116.110,564327424 s; eine VCD-Datei in Schritten zu 1 ns "
                "reicht nur bis 18.446.744.073,709551515 s"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
