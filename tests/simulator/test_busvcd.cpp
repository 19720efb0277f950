// SPDX-License-Identifier: GPL-3.0-or-later
// A recording saved as a bus VCD reads back as the same bytes at the same times, here and in sigrok.
#include "busvcd.h"
#include "recording.h"
#include "recordingfiles.h"
#include "srfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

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

} // namespace
