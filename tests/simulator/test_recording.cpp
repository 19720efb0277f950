// Recordings read back and replayed: our trace, our VCD, a logic analyser's VCD; bad files; the replay's
// positions.
#include "recording.h"
#include "recordingfiles.h"
#include "simrig.h"
#include "tracesink.h"
#include "vcdwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

using simtest::BytesOf;
using simtest::Channels;
using simtest::SigrokVcd;

namespace {

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("sim_rec_" + std::to_string(::getpid()) + "_" + name)).string();
}

// What the program's start-up writes, plus a text page and noise on the second page.
void BringUp(drv::Bus& bus)
{
    drv::AttributeControls c;
    c.CursorAttr = 1;
    const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTwoGraphics, false, 8, 8, {}, c);
    std::mt19937 rng(7);
    std::vector<uint8_t> page(drv::kGraphicPageBytes);
    for (uint8_t& b : page)
        b = static_cast<uint8_t>(rng());
    drv::WriteMemory(bus, g.GraphicStart1, page.data(), page.size());
    drv::WriteMemory(bus, g.GraphicStart2, page.data(), 4000);
    drv::SetCursorAddress(bus, drv::kTwoGraphics, g, 3, 5);
    bus.Flush();
}

void ExpectSamePanel(const sim::Module& replayed, const sim::Module& live)
{
    for (uint64_t frame : {0u, 17u, 40u})
        EXPECT_EQ(replayed.Render(frame).pixels, live.Render(frame).pixels) << "frame " << frame;
    EXPECT_EQ(replayed.Log(), live.Log());
    EXPECT_EQ(replayed.BytesReceived(), live.BytesReceived());
}

sim::Module ReplayToEnd(const sim::Recording& rec)
{
    sim::Replay replay(rec);
    replay.Seek(replay.Size());
    return replay.Model();
}

// The same run recorded with --trace and --vcd, on another port than the default.
TEST(RecordingOwnFiles, ReplayGivesTheLivePanel)
{
    const std::string tracePath = TempPath("run.txt"), vcdPath = TempPath("run.vcd");
    sim::Module live;
    live.SetPortAddress(0x278);
    {
        drv::TraceSink trace(tracePath);
        sim::VcdWriter vcd(vcdPath, 0x278);
        drv::PortFanout fanout;
        fanout.Add(&live);
        fanout.Add(&trace);
        fanout.Add(&vcd);
        uint16_t port = 0x278;
        drv::Bus bus(fanout, port);
        BringUp(bus);
    }
    for (const auto& [path, format] : {std::pair{tracePath, sim::RecordingFormat::Trace},
                                       std::pair{vcdPath, sim::RecordingFormat::PortVcd}}) {
        SCOPED_TRACE(path);
        const sim::RecordingResult r = sim::ReadRecording(path);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(r.recording.format, format);
        EXPECT_EQ(r.recording.bytes.size(), live.BytesReceived());
        ExpectSamePanel(ReplayToEnd(r.recording), live);
        std::remove(path.c_str());
    }
}

TEST(RecordingTrace, DecodedAsTheModuleDecodesThePort)
{
    // On $3BC: a command 46 while $378 gets writes of its own; a data byte whose level changes while /WR
    // is low (the level at the release counts); a strobe never released. Blank and CR-terminated lines.
    const char* text = "03BC 46\n03BE 04\n03BE 05\n0378 99\n037A 00\n03BE 04\n03BE 00\n"
                       "\n03bc 12\r\n03BE 01\r\n03BC 34\r\n03BE 00\r\n"
                       "03BC 56\n03BE 01\n";
    const sim::RecordingResult r = sim::ParseRecording(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.portAddress, 0x3BC);
    const std::vector<sim::RecordedByte> expected = {{0x46, true}, {0x34, false}};
    EXPECT_EQ(r.recording.bytes, expected);
    EXPECT_TRUE(r.recording.seconds.empty());
}

void TextHello(drv::Bus& bus)
{
    const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTextOnly, false, 8, 8, {}, {});
    const uint8_t hello[] = {'H', 'a', 'l', 'l', 'o'};
    drv::WriteMemory(bus, g.TextStart, hello, sizeof hello);
}

class RecordingSigrok : public testing::TestWithParam<Channels> {};

TEST_P(RecordingSigrok, ReplayGivesThePanelOfTheSameCommands)
{
    sim::Module live;
    const std::vector<sim::RecordedByte> bytes = BytesOf(TextHello, &live);
    ASSERT_GT(bytes.size(), 30u);
    const sim::RecordingResult r = sim::ParseRecording(SigrokVcd(GetParam(), bytes));
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.format, sim::RecordingFormat::BusVcd);
    EXPECT_EQ(r.recording.bytes, bytes);
    ASSERT_EQ(r.recording.seconds.size(), bytes.size());
    EXPECT_DOUBLE_EQ(r.recording.seconds[0], 10e-6);

    ExpectSamePanel(ReplayToEnd(r.recording), live);
    EXPECT_GT(simtest::DarkCount(live.Render(0)), 20); // "Hallo" is on the panel
}

const std::vector<std::string> kD = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};

INSTANTIATE_TEST_SUITE_P(Names, RecordingSigrok,
                         testing::Values(Channels{kD, "/WR", "A0", ""}, Channels{kD, "WR", "RS", "/CS"},
                                         Channels{{"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"}, "nwr", "c/d", "cs#"},
                                         Channels{{"D[7:0]"}, "WR#", "a0", "nCS"},
                                         Channels{{"data"}, "nWR", "A0", ""},
                                         Channels{{"D[0]", "D[1]", "D[2]", "D[3]", "D[4]", "D[5]", "D[6]", "D[7]"},
                                                  "/WR", "A0", "CS"}));

// Written by hand: the edge decides, /CS gates, data is taken from while /WR was low.
TEST(RecordingVcd, RisingEdgeOfWrWhileCsLow)
{
    const char* text = "$timescale 10 ns $end\n"
                       "$scope module top $end\n"
                       "$var wire 8 # D [7:0] $end\n$var wire 1 w /WR $end\n$var wire 1 a A0 $end\n"
                       "$var wire 1 c /CS $end\n$upscope $end\n$enddefinitions $end\n"
                       "#0\n$dumpvars\nb0 #\n1w\n1a\n1c\n$end\n"
                       "#10\nb1000000 #\n0w\n"     // /CS high: not for us
                       "#20\n1w\n"
                       "#30\n0c\n0w\n"            // 0x40 with A0 = 1
                       "#35\nb1 #\n"              // the data changes while /WR is low: the last level counts
                       "#40\n1w\nb11111111 #\n0a\n" // edge: the new data and A0 in the same sample do not
                       "#50\n0w\n#60\nx#\n1w\n"   // a data byte of 0x00 (x reads as 0)
                       "#70\nxw\n#80\n1w\n"       // from unknown to high: no edge
                       "#90\n";
    const sim::RecordingResult r = sim::ParseRecording(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    const std::vector<sim::RecordedByte> expected = {{0x01, true}, {0xFF, false}};
    EXPECT_EQ(r.recording.bytes, expected);
    EXPECT_EQ(r.recording.seconds, (std::vector<double>{40 * 10e-9, 60 * 10e-9}));
}

struct BadCase {
    const char* name;
    std::string text;
    std::vector<std::string> message; // parts the message must contain
};

const std::string kHead = "$timescale 1us $end\n$var wire 8 ! D[7:0] $end\n$var wire 1 w WR $end\n"
                          "$var wire 1 a A0 $end\n$enddefinitions $end\n";

class RecordingBad : public testing::TestWithParam<BadCase> {};

TEST_P(RecordingBad, ClearMessage)
{
    const sim::RecordingResult r = sim::ParseRecording(GetParam().text);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.recording.bytes.empty());
    for (const std::string& part : GetParam().message)
        EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingBad,
    testing::Values(
        BadCase{"Empty", " \n\n", {"leer"}},
        BadCase{"NeitherForm", "Hallo Welt\n0378 40\n", {"keine Aufzeichnung", "AAAA VV", "VCD"}},
        BadCase{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), {"keine Aufzeichnung"}},
        BadCase{"TraceLine", "0378 40\n037A 04\n037A 4\n", {"Zeile 3", "„037A 4“", "AAAA VV"}},
        BadCase{"TraceGarbageLine", "0378 40\n\n037A 0G\n", {"Zeile 3"}},
        BadCase{"TraceWithoutStrobe", "0378 40\n037A 04\n0379 01\n", {"kein Byte", "$0378"}},
        BadCase{"MissingChannels",
                "$var wire 1 ! D0 $end\n$var wire 1 \" d1 $end\n$var wire 1 # CLK $end\n$var wire 1 $ RS $end\n"
                "$enddefinitions $end\n",
                {"fehlen", "D2, D3, D4, D5, D6, D7, /WR (oder WR, nWR, WR#)", "CLK"}},
        BadCase{"MissingA0", "$var wire 8 ! D $end\n$var wire 1 w /wr $end\n$enddefinitions $end\n",
                {"fehlen Kanäle des Displaybusses: A0 (oder RS, C/D)."}},
        BadCase{"TruncatedHeader", "$timescale 1us $end\n$var wire 8 ! D[7:0] $end\n$var wire 1", {"Zeile 3", "$var", "abgeschnitten"}},
        BadCase{"NoEnddefinitions", "$timescale 1us $end\n$var wire 8 ! D[7:0] $end\n", {"$enddefinitions"}},
        BadCase{"TruncatedVector", kHead + "#0\n1w\nb1010", {"Zeile 8", "abgeschnitten"}},
        BadCase{"UnknownTimescale", "$comment x $end\n$timescale 3 us $end\n", {"Zeile 2", "Zeitbasis", "„3us“"}},
        BadCase{"UnknownUnit", "$timescale 1 min $end\n", {"Zeile 1", "Zeitbasis"}},
        BadCase{"TimeGoesBack", kHead + "#0\n0w\n#20\n1w\n#10\n0w\n", {"Zeile 10", "#10", "#20"}},
        BadCase{"UndeclaredId", kHead + "#0\n0w\n#5\n1q\n", {"Zeile 9", "„q“", "nicht deklariert"}},
        BadCase{"BadTime", kHead + "#1x\n", {"Zeile 6", "Zeitpunkt"}},
        BadCase{"BadValue", kHead + "#0\nb102 !\n", {"Zeile 7", "„b102“"}},
        BadCase{"NoEdge", kHead + "#0\n1w\n#5\n1a\n", {"kein Byte", "steigende Flanke"}},
        BadCase{"CsNeverLow",
                "$var wire 8 ! D $end\n$var wire 1 w /WR $end\n$var wire 1 a A0 $end\n$var wire 1 c CS $end\n"
                "$enddefinitions $end\n#0 1c 0w\n#1 1w\n",
                {"kein Byte", "/CS"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingFile, MissingFile)
{
    const sim::RecordingResult r = sim::ReadRecording("/nonexistent-dir/none.vcd");
    EXPECT_FALSE(r.Ok());
    EXPECT_NE(r.error.find("nicht geöffnet"), std::string::npos) << r.error;
}

// Positions: the same state as a fresh module that got the first N bytes, forwards, backwards and across
// the kept states.
TEST(Replay, AnyPositionEqualsAFreshReplay)
{
    sim::Module live;
    sim::Recording rec;
    rec.bytes = BytesOf([](drv::Bus& bus) { BringUp(bus); BringUp(bus); }, &live);
    sim::Replay replay(rec);
    const size_t k = replay.SnapshotInterval();
    ASSERT_GT(replay.Size(), 3 * k);
    for (size_t n : {replay.Size(), size_t{0}, 2 * k + 5, k - 1, k, 3 * k + 1, size_t{1}, 2 * k, replay.Size() - 1,
                     replay.Size() + 100}) {
        SCOPED_TRACE(n);
        replay.Seek(n);
        sim::Module fresh;
        const size_t upto = std::min(n, replay.Size());
        for (size_t i = 0; i < upto; ++i)
            fresh.Receive(rec.bytes[i].command, rec.bytes[i].value);
        EXPECT_EQ(replay.Position(), upto);
        ExpectSamePanel(replay.Model(), fresh);
    }
    replay.Seek(replay.Size());
    ExpectSamePanel(replay.Model(), live);
}

TEST(Replay, StepsCommandByCommand)
{
    sim::Recording rec;
    // CSRW 00 10, MWRITE 3 bytes, DISP ON 14
    rec.bytes = {{0x46, true}, {0x00, false}, {0x10, false}, {0x42, true}, {1, false},
                 {2, false},   {3, false},    {0x59, true},  {0x14, false}};
    sim::Replay replay(rec);
    std::vector<size_t> forward;
    while (replay.Position() < replay.Size()) {
        replay.Seek(replay.NextCommand());
        forward.push_back(replay.Position());
    }
    EXPECT_EQ(forward, (std::vector<size_t>{3, 7, 9}));
    EXPECT_EQ(replay.Model().Log().back(), "DISP ON 14");
    std::vector<size_t> back;
    while (replay.Position() > 0) {
        replay.Seek(replay.PreviousCommand());
        back.push_back(replay.Position());
    }
    EXPECT_EQ(back, (std::vector<size_t>{7, 3, 0}));
    replay.Seek(5); // in the middle of MWRITE: back to before it, on to the next command
    EXPECT_EQ(replay.PreviousCommand(), 3u);
    EXPECT_EQ(replay.NextCommand(), 7u);
}

} // namespace
