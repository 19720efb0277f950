// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings read back and replayed: our trace, our VCD, a logic analyser's VCD; bad files; the replay's
// positions.
#include "recording.h"
#include "longsession.h"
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
#include <sys/stat.h>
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

// The same run recorded with --trace and --vcd, on other ports than the default, with the port changed
// in the dialog between bring-ups as the program follows it (the live model, the dump and the bus).
class RecordingOwnFiles : public testing::TestWithParam<std::vector<uint16_t>> {};

TEST_P(RecordingOwnFiles, ReplayGivesTheLivePanel)
{
    const std::vector<uint16_t>& ports = GetParam();
    const std::string tracePath = TempPath("run.txt"), vcdPath = TempPath("run.vcd");
    sim::Module live;
    live.SetPortAddress(ports[0]);
    {
        drv::TraceSink trace(tracePath);
        sim::VcdWriter vcd(vcdPath, ports[0]);
        drv::PortFanout fanout;
        fanout.Add(&live);
        fanout.Add(&trace);
        fanout.Add(&vcd);
        uint16_t port = ports[0];
        drv::Bus bus(fanout, port);
        for (uint16_t next : ports) {
            port = next;
            live.SetPortAddress(next);
            vcd.SetPortAddress(next);
            BringUp(bus);
        }
    }
    for (const auto& [path, format] : {std::pair{tracePath, sim::RecordingFormat::Trace},
                                       std::pair{vcdPath, sim::RecordingFormat::PortVcd}}) {
        SCOPED_TRACE(path);
        const sim::RecordingResult r = sim::ReadRecording(path);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(r.recording.format, format);
        EXPECT_EQ(r.recording.bytes.Size(), live.BytesReceived());
        EXPECT_EQ(r.recording.skippedLines, 0u);
        ExpectSamePanel(ReplayToEnd(r.recording), live);
        std::remove(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, RecordingOwnFiles,
                         testing::Values(std::vector<uint16_t>{0x278}, std::vector<uint16_t>{0x378, 0x278},
                                         std::vector<uint16_t>{0x3BC, 0x278, 0x3BC}),
                         [](const auto& info) {
                             std::string name = "Ports";
                             char port[8];
                             for (const uint16_t p : info.param) {
                                 std::snprintf(port, sizeof port, "_%X", static_cast<unsigned>(p));
                                 name += port;
                             }
                             return name;
                         });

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
    EXPECT_EQ(simtest::Bytes(r.recording), expected);
    EXPECT_EQ(r.recording.skippedLines, 2u); // the writes to $378: no whole byte there
    EXPECT_TRUE(simtest::Seconds(r.recording).empty());
}

// The base moves with a data write and a whole /WR pulse beside it, as the program writes after a port
// change; the data there is the new base's, not the old latch's. Writes elsewhere are counted.
TEST(RecordingTrace, FollowsTheBaseAsTheProgramMovesIt)
{
    const char* text = "0378 11\n037A 00\n037A 01\n037A 00\n" // 0x11 on $378
                       "0278 22\n027A 00\n027A 01\n027A 00\n" // moved to $278
                       "037A 01\n037A 00\n"                   // the old control register: passed over
                       "0279 00\n"                             // the status register: passed over
                       "027A 05\n027A 04\n"                   // a command from the latch of $278
                       "0378 33\n027A 01\n027A 00\n";        // data elsewhere, strobe here: 0x22 again
    const sim::RecordingResult r = sim::ParseRecording(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.portAddress, 0x378);
    const std::vector<sim::RecordedByte> expected = {{0x11, false}, {0x22, false}, {0x22, true}, {0x22, false}};
    EXPECT_EQ(simtest::Bytes(r.recording), expected);
    EXPECT_EQ(r.recording.skippedLines, 4u);
    EXPECT_EQ(r.recording.lastPortAddress, 0x278);
}

// Another thread follows the reading (bytes of the file) and can stop it, for a text file and a session alike.
TEST(RecordingRead, CountsAndStops)
{
    const std::string trace = TempPath("count.txt"), session = TempPath("count.sr");
    std::ofstream(trace) << "0378 40\n037A 01\n037A 00\n";
    ASSERT_TRUE(simtest::WriteLongSession(session, 1000, 1));
    for (const std::string& path : {trace, session}) {
        SCOPED_TRACE(path);
        sim::ReadControl follow;
        const sim::RecordingResult read = sim::ReadRecording(path, &follow);
        ASSERT_TRUE(read.Ok()) << read.error;
        EXPECT_GT(follow.total, 0u);
        EXPECT_EQ(follow.done, follow.total);
        sim::ReadControl stop;
        stop.cancel = true;
        const sim::RecordingResult stopped = sim::ReadRecording(path, &stop);
        EXPECT_TRUE(stopped.cancelled);
        EXPECT_EQ(stopped.error, sim::kReadCancelled);
        EXPECT_TRUE(stopped.recording.bytes.Empty());
        std::remove(path.c_str());
    }
}

// A hand-made trace whose last line has no line feed: that line counts, here the byte's /WR release.
TEST(RecordingTrace, LastLineWithoutLineFeed)
{
    for (const char* text : {"0378 40\n037A 01\n037A 00", "0378 40\r\n037A 01\r\n037A 00\r", "0378 40\n037A 01\n037A 00 \t"}) {
        SCOPED_TRACE(text);
        const sim::RecordingResult r = sim::ParseRecording(text);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x40, false}}));
    }
}

// Blanks and tabs around and between the fields, the first line too: the same in telling the form and in
// reading it.
TEST(RecordingTrace, BlanksAndTabsAroundFields)
{
    for (const char* first : {"0378 40 \n", "\t0378 40\n", " 0378\t 40\t\r\n", "0378  40\n",
                              "\xEF\xBB\xBF" "0378 40\n"}) { // the byte-order mark some editors write
        SCOPED_TRACE(first);
        const sim::RecordingResult r = sim::ParseRecording(std::string(first) + "037A 01\n 037A\t00 \n");
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x40, false}}));
    }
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
    EXPECT_EQ(simtest::Bytes(r.recording), bytes);
    ASSERT_EQ(simtest::Seconds(r.recording).size(), bytes.size());
    EXPECT_DOUBLE_EQ(simtest::Seconds(r.recording)[0], 10 * GetParam().unitSeconds);
    EXPECT_DOUBLE_EQ(simtest::Seconds(r.recording)[1], 20 * GetParam().unitSeconds);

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
                                                  "/WR", "A0", "CS"},
                                         Channels{{"DB0", "DB1", "DB2", "DB3", "DB4", "DB5", "DB6", "DB7"}, "/WR", "A0", ""},
                                         Channels{{"D[0:7]"}, "/WR", "A0", ""},
                                         Channels{kD, "/WR", "A0", "", "\xEF\xBB\xBF"}, // byte-order mark
                                         // sigrok-cli's own VCD output starts with such lines
                                         Channels{kD, "/WR", "A0", "", "META samplerate: 1000000\n"},
                                         Channels{kD, "/WR", "A0", "", "", "100 ns", 100e-9},
                                         Channels{{"D[7:0]"}, "/WR", "A0", "", "", "100ps", 100e-12},
                                         Channels{kD, "/WR", "A0", "", "", "10 ns", 10e-9}));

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
    EXPECT_EQ(simtest::Bytes(r.recording), expected);
    EXPECT_EQ(simtest::Seconds(r.recording), (std::vector<double>{40 * 10e-9, 60 * 10e-9}));
}

// The module's bus in one scope, a second data bus or /WR in another: only the scope that has the whole
// set is taken, whichever comes first.
TEST(RecordingVcd, BusTakenFromTheScopeThatHasAllOfIt)
{
    const std::string other = "$scope module cpu $end\n$var wire 8 % D[7:0] $end\n$var wire 1 v /WR $end\n"
                              "$scope module port $end\n$var wire 1 q A0 $end\n$upscope $end\n$upscope $end\n";
    const std::string bus = "$scope module la $end\n$var wire 8 # D[7:0] $end\n$var wire 1 w /WR $end\n"
                            "$var wire 1 a A0 $end\n$upscope $end\n";
    const std::string body = "$enddefinitions $end\n#0 b0 # 1w 0a b11111111 % 1v 1q\n"
                             "#1 b1000110 # 1a 0v\n#2 0w\n#3 1w b0 % 1v\n"  // 0x46, a command
                             "#4 b10101010 # 0a 0v\n#5 0w\n#6 1w\n"         // 0xAA, data
                             "#7 0v\n#8 1v\n";                                // the other /WR only
    for (const std::string& head : {other + bus, bus + other}) {
        SCOPED_TRACE(head);
        const sim::RecordingResult r = sim::ParseRecording("$timescale 1 us $end\n" + head + body);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x46, true}, {0xAA, false}}));
        EXPECT_EQ(simtest::Seconds(r.recording), (std::vector<double>{3e-6, 6e-6}));
    }
}

// The bus's scope names /WR twice under two identifiers (in any case): the first one declared is the strobe,
// the second one's edges make no bytes.
TEST(RecordingVcd, SameWrNameTwiceTakesTheFirst)
{
    for (const char* second : {"/WR", "/wr"}) {
        SCOPED_TRACE(second);
        const std::string text = std::string("$timescale 1 us $end\n$scope module la $end\n$var wire 8 # D[7:0] $end\n"
                                             "$var wire 1 w /WR $end\n$var wire 1 v ") + second +
                                 " $end\n$var wire 1 a A0 $end\n$upscope $end\n$enddefinitions $end\n"
                                 "#0 b0 # 1w 1v 0a\n#1 b1000110 # 1a\n#2 0w\n#3 1w\n" // 0x46 by the first
                                 "#4 b10101010 # 0a 0v\n#5 1v\n"                       // the second only
                                 "#6 b1 # 0w\n#7 1w\n";                                 // 0x01 by the first
        const sim::RecordingResult r = sim::ParseRecording(text);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x46, true}, {0x01, false}}));
        EXPECT_EQ(simtest::Seconds(r.recording), (std::vector<double>{3e-6, 7e-6}));
    }
}

// No scope holds the whole bus but the file does, each line once (a simulation's dump with the data in one
// module and the strobes in another): read as one bus.
TEST(RecordingVcd, BusSpreadOverScopesEachLineOnce)
{
    const std::string text = "$timescale 1 us $end\n$scope module top $end\n$scope module data $end\n"
                             "$var wire 8 ! D[7:0] $end\n$upscope $end\n$scope module strobes $end\n"
                             "$var wire 1 w /WR $end\n$var wire 1 a A0 $end\n$upscope $end\n$upscope $end\n"
                             "$enddefinitions $end\n#0 b0 ! 1w 0a\n#1 b1000110 ! 1a\n#2 0w\n#3 1w\n"
                             "#4 b10101010 ! 0a\n#5 0w\n#6 1w\n";
    const sim::RecordingResult r = sim::ParseRecording(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x46, true}, {0xAA, false}}));
}

// Times are unsigned 64-bit numbers.
TEST(RecordingVcd, TimesUpTo64Bits)
{
    const std::string text = "$var wire 8 ! D $end\n$var wire 1 w WR $end\n$var wire 1 a A0 $end\n$enddefinitions $end\n"
                             "#999999999999999999 0w\n#1000000000000000000 1w\n#18446744073709551614 0w\n"
                             "#18446744073709551615 1w\n";
    const sim::RecordingResult r = sim::ParseRecording(text);
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(simtest::Seconds(r.recording), (std::vector<double>{1e18 * 1e-9, 18446744073709551615.0 * 1e-9}));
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
    EXPECT_TRUE(r.recording.bytes.Empty());
    for (const std::string& part : GetParam().message)
        EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingBad,
    testing::Values(
        BadCase{"Empty", " \n\n", {"leer"}},
        BadCase{"NeitherForm", "Hallo Welt\n0378 40\n", {"keine Aufzeichnung", "AAAA VV", "VCD", "sigrok-Sitzung"}},
        // An empty ZIP (only its end record) does not begin like a session's archive.
        BadCase{"EmptyZip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), {"keine Aufzeichnung", "sigrok-Sitzung"}},
        // WR and /WR beside the data: both would drive /WR.
        BadCase{"TwoStrobes",
                "$scope module la $end\n$var wire 8 ! D $end\n$var wire 1 w WR $end\n$var wire 1 x /WR $end\n"
                "$var wire 1 a A0 $end\n$upscope $end\n$enddefinitions $end\n#0 1w 1x\n#1 0w 0x\n#2 1w 1x\n",
                {"„la“", "zwei Kanäle für /WR", "„WR“ und „/WR“"}},
        // Every channel of a 16-channel analyser up to a dozen, and the Cyrillic name as it is.
        BadCase{"SixteenChannelsNoA0",
                [] {
                    std::string text;
                    const char* names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "/WR", "\xD0\x94" "0",
                                           "CH10", "CH11", "CH12", "CH13", "CH14", "CH15"};
                    for (int i = 0; i < 16; ++i)
                        text += "$var wire 1 " + std::string(1, static_cast<char>('a' + i)) + " " + names[i] + " $end\n";
                    return text + "$enddefinitions $end\n";
                }(),
                {"„\xD0\x94" "0“", "„CH11“", "und 4 weitere"}},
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
        BadCase{"TimeTooLarge", kHead + "#0 0w\n#18446744073709551616 1w\n", {"Zeile 7", "zu groß"}},
        BadCase{"TimeTooLargeAndGarbled", kHead + "#0 0w\n#184467440737095516160x 1w\n", {"Zeile 7", "Unverständlich"}},
        BadCase{"TwoWholeScopes",
                "$scope module a $end\n$var wire 8 ! D $end\n$var wire 1 w WR $end\n$var wire 1 c A0 $end\n"
                "$upscope $end\n$scope module b $end\n$scope module c $end\n$var wire 8 ! D $end\n$var wire 1 w WR $end\n"
                "$var wire 1 c A0 $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n#0 0w\n#1 1w\n",
                {"mehreren Scopes", "„a“, „b.c“"}},
        // Spread over scopes with a second /WR elsewhere: which strobe belongs to the bus is a guess.
        BadCase{"BusSpreadOverScopesTwice",
                "$scope module a $end\n$var wire 8 ! D $end\n$upscope $end\n$scope module b $end\n"
                "$var wire 1 w WR $end\n$var wire 1 c A0 $end\n$upscope $end\n$scope module c $end\n"
                "$var wire 1 x WR $end\n$upscope $end\n$enddefinitions $end\n",
                {"fehlen", "/WR", "A0", "mehrere Scopes", "mehrfach"}},
        // Bounds on what a file can make the reader hold.
        BadCase{"EnormousWord", kHead + "#0 b" + std::string(3u << 20, '1') + " !\n", {"Zeile 6", "länger als"}},
        BadCase{"EnormousTraceLine", "0378 40\n037A 01\n037A 00\n" + std::string(1u << 20, ' ') + "x\n",
                {"Zeile 4", "länger als"}},
        BadCase{"EnormousDeclaration", "$var wire 1 ! " + std::string(1u << 20, 'D') + " $end\n", {"Zeile 1", "$var", "länger als"}},
        BadCase{"EndlessDeclarations",
                [] {
                    std::string text;
                    for (int i = 0; i < 100001; ++i)
                        text += "$var wire 1 v" + std::to_string(i) + " D0 $end\n";
                    return text;
                }(),
                {"Zeile 100001", "mehr als 100000 Variablen"}},
        BadCase{"EndlessScopes",
                [] {
                    std::string text;
                    for (int i = 0; i < 1000; ++i)
                        text += "$scope module m $end ";
                    return text;
                }(),
                {"Zeile 1", "Scopes"}},
        BadCase{"TextThenTrace", "Hallo\n0378 40\n037A 01\n037A 00\n", {"keine Aufzeichnung"}},
        BadCase{"CsNeverLow",
                "$var wire 8 ! D $end\n$var wire 1 w /WR $end\n$var wire 1 a A0 $end\n$var wire 1 c CS $end\n"
                "$enddefinitions $end\n#0 1c 0w\n#1 1w\n",
                {"kein Byte", "/CS"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be read says why; a FIFO is refused before anything waits for its writer.
TEST(RecordingFile, SaysWhyItCannotBeRead)
{
    const std::string folder = TempPath("folder"), fifo = TempPath("fifo"), locked = TempPath("locked.txt");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(locked) << "0378 40\n037A 01\n037A 00\n";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/nonexistent-dir/none.vcd", {"nicht geöffnet", "nicht gefunden"}},
        {folder, {"nicht geöffnet", "Ordner"}},
        {fifo, {"nicht geöffnet", "keine gewöhnliche Datei", "Pipe"}},
        {"/dev/null", {"nicht geöffnet", "keine gewöhnliche Datei"}},
        {locked, {"nicht geöffnet", "Berechtigung"}},
    };
    for (const auto& [path, parts] : cases) {
        SCOPED_TRACE(path);
        if (path == locked && ::geteuid() == 0)
            continue; // root reads it anyway
        const sim::RecordingResult r = sim::ReadRecording(path);
        EXPECT_FALSE(r.Ok());
        for (const std::string& part : parts)
            EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
    }
    std::filesystem::remove(folder);
    std::filesystem::remove(fifo);
    std::filesystem::remove(locked);
}

// A real sigrok-cli conversion (-I vcd … -O vcd): "META samplerate:" ahead of the header.
TEST(RecordingFile, SigrokCliOutput)
{
    const sim::RecordingResult r = sim::ReadRecording(DT_RECORDING_SEEDS_DIR "/sigrok_cli.vcd");
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.format, sim::RecordingFormat::BusVcd);
    const std::vector<sim::RecordedByte> expected = {{0x46, true}, {0x00, false}, {0x00, false},
                                                     {0x42, true}, {'H', false},  {'i', false}};
    EXPECT_EQ(simtest::Bytes(r.recording), expected);
    EXPECT_DOUBLE_EQ(simtest::Seconds(r.recording).front(), 6e-6);
}

// Positions: the same state as a fresh module that got the first N bytes, forwards, backwards and across
// the kept states.
TEST(Replay, AnyPositionEqualsAFreshReplay)
{
    sim::Module live;
    sim::Recording rec;
    rec.bytes = simtest::Untimed(BytesOf([](drv::Bus& bus) { BringUp(bus); BringUp(bus); }, &live));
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

// A long recording keeps its states further apart (at most 64 of them): positions between and at them, and
// the same state taken twice, still equal a fresh replay.
TEST(Replay, LongRecordingAnyPosition)
{
    sim::Recording rec;
    std::mt19937 rng(5);
    for (int run = 0; rec.bytes.Size() < 1'000'000; ++run) {
        const std::vector<sim::RecordedByte> bytes =
            BytesOf([&](drv::Bus& bus) {
                drv::SendSetup(bus, run % 2 ? drv::kTwoGraphics : drv::kTextAndGraphics, false, 8, 8, {}, {});
                std::vector<uint8_t> page(static_cast<size_t>(20'000 + rng() % 9000));
                for (uint8_t& b : page)
                    b = static_cast<uint8_t>(rng());
                drv::WriteMemory(bus, static_cast<uint16_t>(rng() % 0x4000), page.data(), page.size());
                bus.Flush();
            });
        for (const sim::RecordedByte& b : bytes)
            rec.bytes.Append(b);
    }
    sim::Replay replay(rec);
    const size_t k = replay.SnapshotInterval();
    ASSERT_GT(k, 4096u);
    for (size_t n : {replay.Size(), 5 * k - 1, 5 * k + 1, 5 * k, 40 * k + 333, 2 * k, 5 * k - 1, replay.Size() - 1}) {
        SCOPED_TRACE(n);
        replay.Seek(n);
        sim::Module fresh;
        rec.bytes.ForEach(0, n, [&](uint8_t value, bool command) { fresh.Receive(command, value); });
        EXPECT_EQ(replay.Position(), n);
        ExpectSamePanel(replay.Model(), fresh);
    }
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

    // A recording that starts with data bytes (its first command was not recorded): back to the start.
    sim::Recording late;
    late.bytes = {{1, false}, {2, false}, {0x59, true}, {0x14, false}};
    sim::Replay from(late);
    for (const auto& [position, previous] : {std::pair<size_t, size_t>{2, 0}, {1, 0}, {4, 2}, {3, 2}}) {
        from.Seek(position);
        EXPECT_EQ(from.PreviousCommand(), previous) << "from " << position;
    }
}

} // namespace
