// SPDX-License-Identifier: GPL-3.0-or-later
// A logic analyser's saved session (.sr): the sessions sigrok-cli makes of our port VCD and of a bus VCD
// replay as those VCDs do; the layout of the samples; broken and hostile archives.
#include "recording.h"
#include "longsession.h"
#include "recordingfiles.h"
#include "simrig.h"
#include "srfile.h"
#include "zipdirectory.h"

#include "paramname.h"
#include <gtest/gtest.h>
#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

// A compile-time macro gives the fixture directory; the parameterised fixture test appends
// "/NAME.sr" and "/NAME.vcd" to it.
const std::string kData = DT_SIM_TEST_DATA;

// The process id keeps test processes running at the same time from overwriting each other's
// files. Within one process the same name gives the same path, so a file has to be finished with
// before its name is used again.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("sim_sr_" + std::to_string(::getpid()) + "_" + name)).string();
}

// Binary mode keeps the archive bytes untranslated. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spill(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the caller opens it by path.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Entry {
    std::string name, content;
};

// A zip archive of the entries, stored in this order.
std::string Zip(const std::vector<Entry>& entries)
{
    const std::string path = TempPath("build.zip");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it and reads it only in zip_close. The entries must therefore stay alive and unchanged
        // until then.
        zip_source_t* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        EXPECT_GE(zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << e.name;
    }
    // Closing is what writes the archive to disk, so the bytes can be read back only after this
    // call.
    EXPECT_EQ(zip_close(zip), 0);
    std::string bytes = Slurp(path);
    std::remove(path.c_str());
    return bytes;
}

// The reader takes a path, so the bytes go through a temporary file, which is gone again by the
// time the caller looks at the result.
sim::RecordingResult ReadBytes(const std::string& bytes)
{
    const std::string path = TempPath("session.sr");
    Spill(path, bytes);
    sim::RecordingResult r = sim::ReadRecording(path);
    std::remove(path.c_str());
    return r;
}

std::string Metadata(const std::string& device)
{
    return "[global]\nsigrok version=0.5.2\n\n[device 1]\n" + device;
}

// Samples of `unit` bytes, little-endian.
std::string Samples(const std::vector<uint64_t>& samples, int unit)
{
    // The lowest byte comes first: with unit 2 the sample 0x142 becomes 42 01. With unit 8 the
    // largest shift is 56, still within the 64 bits.
    std::string out;
    for (uint64_t s : samples)
        for (int k = 0; k < unit; ++k)
            out += static_cast<char>(s >> (8 * k) & 0xFF);
    return out;
}

// Plays both recordings to their end and compares what is left: the picture at three frame numbers
// and the log of the model. Equal bytes alone would not show that the replay treats both formats
// alike.
void ExpectSamePanel(const sim::Recording& a, const sim::Recording& b)
{
    sim::Replay ra(a), rb(b);
    ra.Seek(ra.Size());
    rb.Seek(rb.Size());
    for (uint64_t frame : {0u, 17u, 40u})
        EXPECT_EQ(ra.Model().Render(frame).pixels, rb.Model().Render(frame).pixels) << "frame " << frame;
    EXPECT_EQ(ra.Model().Log(), rb.Model().Log());
}

// The session and the VCD it was made from: the same bytes at the same times, the same panel.
void ExpectSameAsVcd(const sim::RecordingResult& session, const std::string& vcdPath, sim::RecordingFormat vcdFormat)
{
    // A failed ASSERT leaves this helper only; the test that called it carries on with its next
    // statement.
    ASSERT_TRUE(session.Ok()) << session.error;
    const sim::RecordingResult vcd = sim::ReadRecording(vcdPath);
    ASSERT_TRUE(vcd.Ok()) << vcd.error;
    // Makes sure the reader took the VCD for the expected kind, so that the comparison is with the
    // intended decoding.
    ASSERT_EQ(vcd.recording.format, vcdFormat);
    EXPECT_EQ(session.recording.format, sim::RecordingFormat::SigrokSession);
    EXPECT_EQ(simtest::Bytes(session.recording), simtest::Bytes(vcd.recording));
    // The loop below indexes both lists by the length of the VCD's, so the lengths must agree
    // first.
    ASSERT_EQ(simtest::Seconds(session.recording).size(), simtest::Seconds(vcd.recording).size());
    // Times are compared to within a picosecond instead of exactly, because the two files may
    // reach the same instant by different floating-point steps.
    for (size_t i = 0; i < simtest::Seconds(vcd.recording).size(); ++i)
        EXPECT_NEAR(simtest::Seconds(session.recording)[i], simtest::Seconds(vcd.recording)[i], 1e-12) << "byte " << i;
    ExpectSamePanel(session.recording, vcd.recording);
}

// One pair of files with a common base name, and the format that the VCD of the pair must be
// recognised as.
struct Fixture {
    const char* name;
    sim::RecordingFormat vcdFormat;
};

class SigrokSessionOfVcd : public testing::TestWithParam<Fixture> {};

// Made once by sigrok-cli 0.7.2 ("-I vcd -i NAME.vcd -o NAME.sr"): our own --vcd of the start-up and a
// line of text (nStrobe, nInit), and a microcontroller's bus with DB0-DB7, nWR, RS, /CS and a write while
// /CS is high.
TEST_P(SigrokSessionOfVcd, ReplaysAsTheVcd)
{
    const std::string base = kData + "/" + GetParam().name;
    const sim::RecordingResult r = sim::ReadRecording(base + ".sr");
    ExpectSameAsVcd(r, base + ".vcd", GetParam().vcdFormat);
    sim::Replay replay(r.recording);
    replay.Seek(replay.Size());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // last log entry begins with MWRITE.
    EXPECT_EQ(replay.Model().Log().back().rfind("MWRITE", 0), 0u) << replay.Model().Log().back();
    // Two blank panels would also be equal, so the comparison above needs this check that
    // something was drawn.
    EXPECT_GT(simtest::DarkCount(replay.Model().Render(0)), 20); // "Hallo" is on the panel
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SigrokSessionOfVcd,
                         testing::Values(Fixture{"hello_port", sim::RecordingFormat::PortVcd},
                                         Fixture{"hello_bus", sim::RecordingFormat::BusVcd}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the sigrok-cli of this machine: both of its ways to write a session, from a fresh analyser's VCD.
TEST(SigrokSessionCli, ConvertedVcdReplaysAsTheVcd)
{
    // The shell's own lookup decides: a non-zero status means that the tool is not on the path,
    // and the test is skipped, not failed.
    if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sigrok-cli is not installed; the sessions it wrote once are checked by SigrokSessionOfVcd";
    // The lambda drives a bus with the display's set-up and two characters. The resulting byte
    // list is both the source of the VCD and the reference for the final check.
    const std::vector<sim::RecordedByte> bytes = simtest::BytesOf([](drv::Bus& bus) {
        const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTextOnly, false, 8, 8, {}, {});
        const uint8_t text[] = {'s', 'r'};
        // The text address comes from the geometry that SendSetup returns, so the set-up has to
        // run first.
        drv::WriteMemory(bus, g.TextStart, text, sizeof text);
    });
    const std::string vcd = TempPath("cli.vcd");
    Spill(vcd, simtest::SigrokVcd({{"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"}, "WR", "A0", "/CS"}, bytes));
    // The second option ends in a space because it is pasted directly in front of "-o"; the empty
    // one leaves the output format to the tool.
    for (const char* option : {"", "-O srzip "}) {
        SCOPED_TRACE(option);
        const std::string sr = TempPath("cli.sr");
        const std::string command = "sigrok-cli -I vcd -i " + vcd + " " + option + "-o " + sr;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const sim::RecordingResult r = sim::ReadRecording(sr);
        ExpectSameAsVcd(r, vcd, sim::RecordingFormat::BusVcd);
        // Session and VCD could agree and both be wrong; comparing with the bytes that were sent
        // rules that out.
        EXPECT_EQ(simtest::Bytes(r.recording), bytes);
        std::remove(sr.c_str());
    }
    std::remove(vcd.c_str());
}

// The parameter is the number of bytes per sample. Three is the smallest that holds bit 23, the
// highest line used here; four and eight add zero bytes above it.
class SigrokSessionLayout : public testing::TestWithParam<int> {};

// Three, four or eight bytes per sample, the lines anywhere in it; an edge across two chunks that are
// stored in the archive in the other order; the data moving on in the very sample of the edge.
TEST_P(SigrokSessionLayout, LinesAnywhereInTheSample)
{
    const int unit = GetParam();
    // bit 0 CLK, bit 1 RS, bits 2-9 DB7..DB0, bit 20 WR#, bit 21 a copy of CLK, bit 23 /CS
    std::string device = "capturefile=logic-1\ntotal probes=24\nsamplerate=1.5 MHz\ntotal analog=1\n"
                         "probe1=CLK\nprobe2=RS\n";
    for (int i = 0; i < 8; ++i)
        device += "probe" + std::to_string(3 + i) + "=DB" + std::to_string(7 - i) + "\n";
    device += "probe21=WR#\nprobe22=CLK2\nprobe24=/CS\nanalog25=A0\nunitsize=" + std::to_string(unit) + "\n";
    auto sample = [](int data, bool rs, bool wr, bool cs, bool clk) {
        uint64_t s = clk | uint64_t{rs} << 1 | uint64_t{wr} << 20 | uint64_t{cs} << 23 | uint64_t{clk} << 21;
        for (int b = 0; b < 8; ++b)
            s |= uint64_t((data >> b) & 1) << (2 + 7 - b);
        return s;
    };
    const std::vector<uint64_t> first = {
        sample(0x00, false, true, true, false), sample(0x11, true, false, true, true), // /CS high: not for us
        sample(0x11, true, true, true, false),  sample(0xA5, true, true, false, true),
        sample(0xA5, true, false, false, false), // the edge follows in the next chunk
    };
    const std::vector<uint64_t> second = {
        sample(0x5A, false, true, false, true), // A5 as a command: the levels while /WR was low
        sample(0x3C, false, false, false, false), sample(0x3C, false, false, false, true),
        sample(0xC3, true, true, false, false),
    };
    const sim::RecordingResult r = ReadBytes(Zip({{"version", "2"}, {"metadata", Metadata(device)},
                                                  {"logic-1-2", Samples(second, unit)},
                                                  {"logic-1-1", Samples(first, unit)}}));
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.format, sim::RecordingFormat::SigrokSession);
    EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0xA5, true}, {0x3C, false}}));
    EXPECT_EQ(simtest::Seconds(r.recording), (std::vector<double>{5 / 1.5e6, 8 / 1.5e6}));
}

INSTANTIATE_TEST_SUITE_P(BytesPerSample, SigrokSessionLayout, testing::Values(3, 4, 8),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

struct RateCase {
    const char* text;
    double hertz; // 0: no times
};

class SigrokSessionRate : public testing::TestWithParam<RateCase> {};

// As sigrok spells the rate; without one the bytes come without times.
TEST_P(SigrokSessionRate, GivesTheTimes)
{
    std::string device = "capturefile=logic-1\ntotal probes=10\n";
    // An empty text leaves the samplerate line out altogether, which differs from a line with an
    // empty value.
    if (*GetParam().text)
        device += std::string("samplerate=") + GetParam().text + "\n";
    device += "probe1=D0\nprobe2=D1\nprobe3=D2\nprobe4=D3\nprobe5=D4\nprobe6=D5\nprobe7=D6\nprobe8=D7\n"
              "probe9=/WR\nprobe10=A0\nunitsize=2\n";
    // Bit 8 is /WR and bit 9 is A0. /WR rises at sample 3, where A0 has gone high too, but sample
    // 2 counts: 0x40 with A0 low. After three low samples it rises again at 8 and gives 0x00.
    const std::vector<uint64_t> samples = {0x100, 0x100, 0x040, 0x340, 0x300, 0x000, 0x000, 0x000, 0x100};
    const sim::RecordingResult r =
        ReadBytes(Zip({{"version", "2"}, {"metadata", Metadata(device)}, {"logic-1-1", Samples(samples, 2)}}));
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(simtest::Bytes(r.recording), (std::vector<sim::RecordedByte>{{0x40, false}, {0x00, false}}));
    // Without a rate the bytes must still be there, and the list of times must be empty, not
    // filled with zeros.
    if (GetParam().hertz == 0) {
        EXPECT_TRUE(simtest::Seconds(r.recording).empty());
    } else {
        ASSERT_EQ(simtest::Seconds(r.recording).size(), 2u);
        // The edges are at samples 3 and 8, so at 1 MHz the times are 3 and 8 microseconds.
        EXPECT_DOUBLE_EQ(simtest::Seconds(r.recording)[0], 3 / GetParam().hertz);
        EXPECT_DOUBLE_EQ(simtest::Seconds(r.recording)[1], 8 / GetParam().hertz);
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, SigrokSessionRate,
                         testing::Values(RateCase{"1 MHz", 1e6}, RateCase{"24 MHz", 24e6}, RateCase{"100 kHz", 1e5},
                                         RateCase{"1.5 MHz", 1.5e6}, RateCase{"1.234567 MHz", 1.234567e6},
                                         RateCase{"2.5 GHz", 2.5e9}, RateCase{"20 Hz", 20}, RateCase{"", 0}),
                         [](const auto& info) { return testsupport::ParamName(info.param.text, "NoRate"); });

// The same samples are read under different channel names, so the names alone decide which byte is
// expected.
struct EdgeCase {
    const char* wr;
    const char* a0;
    sim::RecordedByte expected;
};

class SigrokSessionEdge : public testing::TestWithParam<EdgeCase> {};

// Data and A0 change in the sample where /WR rises, the first of a chunk. An analyser's channels count as they were while /WR
// was low; a session of our own port VCD (nStrobe, nInit) has one port write per sample, and the module
// takes the write that releases /WR.
TEST_P(SigrokSessionEdge, LevelsOfTheRightSample)
{
    // Only the names of probe9 and probe10 vary; their bits, 8 for the write line and 9 for the
    // address line, stay the same.
    const std::string device = std::string("capturefile=logic-1\nsamplerate=1 MHz\n") +
                               "probe1=D0\nprobe2=D1\nprobe3=D2\nprobe4=D3\nprobe5=D4\nprobe6=D5\nprobe7=D6\n"
                               "probe8=D7\nprobe9=" + GetParam().wr + "\nprobe10=" + GetParam().a0 + "\nunitsize=2\n";
    // The edge between two chunks.
    const sim::RecordingResult r = ReadBytes(Zip({{"version", "2"}, {"metadata", Metadata(device)},
                                                  {"logic-1-1", Samples({0x100, 0x012}, 2)},
                                                  {"logic-1-2", Samples({0x3F0, 0x300}, 2)}}));
    ASSERT_TRUE(r.Ok()) << r.error;
    // Sample 1 (0x012) has /WR low, data 0x12 and A0 low; sample 2 (0x3F0) has /WR high, data 0xF0
    // and A0 high. A bus reading takes the former, even across the chunk border, a port reading
    // the latter.
    EXPECT_EQ(simtest::Bytes(r.recording), std::vector<sim::RecordedByte>{GetParam().expected});
}

// The two mixed rows show that nStrobe or nInit alone does not make it a port session: only the
// pair of them switches to the levels of the edge sample.
INSTANTIATE_TEST_SUITE_P(Names, SigrokSessionEdge,
                         testing::Values(EdgeCase{"/WR", "A0", {0x12, false}},
                                         EdgeCase{"nStrobe", "A0", {0x12, false}},
                                         EdgeCase{"nWR", "nInit", {0x12, false}},
                                         EdgeCase{"nStrobe", "nInit", {0xF0, true}}),
                         [](const auto& info) {
                             // Test names may not contain a slash, so only letters and digits of
                             // the write line's name are kept: "/WR" with "A0" becomes WR_A0.
                             std::string name;
                             for (const char* c = info.param.wr; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name + "_" + info.param.a0;
                         });

// ---- broken and hostile archives ------------------------------------------------------------------------

const std::string kBus = "capturefile=logic-1\ntotal probes=10\nsamplerate=1 MHz\ntotal analog=0\n"
                         "probe1=D0\nprobe2=D1\nprobe3=D2\nprobe4=D3\nprobe5=D4\nprobe6=D5\nprobe7=D6\nprobe8=D7\n"
                         "probe9=/WR\nprobe10=A0\n";
// Six samples with /WR on bit 8. It rises at samples 2 and 5 and gives 0x42 and 0x01, both with A0
// low, so a session with this chunk holds two display bytes in 12 bytes of samples.
const std::string kStrobes = Samples({0x100, 0x042, 0x142, 0x100, 0x001, 0x101}, 2);

// Version and metadata go first and the chunks follow in the given order. The case that damages
// the samples needs its chunk to be the last entry.
std::string Session(const std::string& device, const std::vector<Entry>& chunks = {{"logic-1-1", kStrobes}},
                    const std::string& version = "2")
{
    std::vector<Entry> entries = {{"version", version}, {"metadata", Metadata(device)}};
    entries.insert(entries.end(), chunks.begin(), chunks.end());
    return Zip(entries);
}

// Built on the first call and kept, so the cases that cut or patch an intact archive work on
// copies of the same bytes.
const std::string& GoodSession()
{
    static const std::string bytes = Session(kBus + "unitsize=2\n");
    return bytes;
}

// The archive is given as a function so that it is built while its test runs, not while the
// parameter list is set up; a failed check in Zip then counts for that test.
struct BadSession {
    const char* name;
    std::function<std::string()> file;
    std::vector<std::string> message; // parts the message must contain
    std::vector<std::string> absent = {}; // and parts it must not
};

class SigrokSessionBad : public testing::TestWithParam<BadSession> {};

TEST_P(SigrokSessionBad, ClearMessage)
{
    const sim::RecordingResult r = ReadBytes(GetParam().file());
    EXPECT_FALSE(r.Ok());
    // A refused file must leave neither bytes nor times behind, so that no half-read recording
    // reaches a caller.
    EXPECT_TRUE(r.recording.bytes.Empty());
    EXPECT_TRUE(simtest::Seconds(r.recording).empty());
    for (const std::string& part : GetParam().message)
        EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
    for (const std::string& part : GetParam().absent)
        EXPECT_EQ(r.error.find(part), std::string::npos) << "'" << part << "' in: " << r.error;
}

// The archive with the compression method of its entry `name` changed to `method`.
std::string WithMethod(std::string bytes, const std::string& name, uint16_t method)
{
    // ZIP states the method twice, in the local header before the data and in the central
    // directory, and both are changed so that they agree. The field is at offset 8 or 10, the name
    // at 30 or 46.
    for (const char* header : {"PK\x03\x04", "PK\x01\x02"}) {
        const size_t methodAt = std::string(header) == "PK\x03\x04" ? 8 : 10;
        const size_t nameAt = std::string(header) == "PK\x03\x04" ? 30 : 46;
        // Every signature found is checked against the entry's name, which leaves the other
        // entries as they were. The search resumes after the four signature bytes.
        for (size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 4))
            if (bytes.compare(at + nameAt, name.size(), name) == 0) {
                bytes[at + methodAt] = static_cast<char>(method & 0xFF);
                bytes[at + methodAt + 1] = static_cast<char>(method >> 8);
            }
    }
    return bytes;
}

// Complete, valid metadata of 15 lines; the cases append a line to it or replace part of it.
const std::string kU2 = kBus + "unitsize=2\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SigrokSessionBad,
    testing::Values(
        BadSession{"OtherVersion", [] { return Session(kU2, {{"logic-1-1", kStrobes}}, "1"); },
                   {"Formatversion „1“", "Version 2"}},
        BadSession{"NoVersion", [] { return Zip({{"metadata", Metadata(kU2)}, {"logic-1-1", kStrobes}}); },
                   {"keine sigrok-Sitzung", "„version“"}},
        BadSession{"NoMetadata", [] { return Zip({{"version", "2"}, {"logic-1-1", kStrobes}}); }, {"„metadata“"}},
        // A few hundred bytes in the archive, a megabyte once inflated.
        BadSession{"HugeMetadata", [] { return Session(kU2 + std::string(1 << 20, ' ')); }, {"größer als 64 KB"}},
        BadSession{"MetadataLine", [] { return Session(kU2 + "probe11\n"); }, {"Zeile 20", "„probe11“", "Name=Wert"}},
        BadSession{"NoDevice", [] { return Zip({{"version", "2"}, {"metadata", "[global]\nx=1\n"}}); },
                   {"[device 1]"}},
        BadSession{"UnitsizeZero", [] { return Session(kBus + "unitsize=0\n"); }, {"„unitsize=0“", "1 bis 8"}},
        BadSession{"UnitsizeNine", [] { return Session(kBus + "unitsize=9\n"); }, {"„unitsize=9“"}},
        BadSession{"NoUnitsize", [] { return Session(kBus); }, {"fehlt „unitsize“"}},
        BadSession{"ProbeBeyondSample", [] { return Session(kBus + "probe17=CLK\nunitsize=2\n"); },
                   {"„probe17“", "16 Bits", "unitsize=2"}},
        BadSession{"ProbeZero", [] { return Session(kBus + "probe0=CLK\nunitsize=2\n"); }, {"„probe0“"}},
        // An analog channel of that name is no A0.
        BadSession{"MissingA0",
                   [] {
                       std::string device = kU2;
                       device.replace(device.find("probe10=A0"), 10, "probe10=CLK\nanalog11=A0");
                       return Session(device);
                   },
                   {"fehlen Kanäle des Displaybusses: A0 (oder RS, C/D).", "CLK"}},
        BadSession{"BadRate", [] { return Session(kU2 + "samplerate=fast\n"); }, {"Abtastrate", "„fast“"}},
        BadSession{"NoChunks", [] { return Session(kU2, {}); }, {"keine Samples", "„logic-1-1“"}},
        BadSession{"ChunkMissing",
                   [] { return Session(kU2, {{"logic-1-1", kStrobes}, {"logic-1-3", kStrobes}}); },
                   {"„logic-1-2“ fehlt", "„logic-1-3“"}},
        BadSession{"ChunkName", [] { return Session(kU2, {{"logic-1-1", kStrobes}, {"logic-1-02", kStrobes}}); },
                   {"„logic-1-02“"}},
        BadSession{"PartOfASample", [] { return Session(kU2, {{"logic-1-1", kStrobes + "x"}}); },
                   {"„logic-1-1“", "mitten in einem Sample"}},
        BadSession{"NoEdge", [] { return Session(kU2, {{"logic-1-1", Samples({0x100, 0x142, 0x101}, 2)}}); },
                   {"kein Byte", "steigende Flanke"}, {"/CS"}},
        BadSession{"NoSamples", [] { return Session(kU2, {{"logic-1-1", ""}}); }, {"keine Samples", "leer"},
                   {"Flanke"}},
        BadSession{"RateZero", [] { return Session(kU2 + "samplerate=0\n"); }, {"Abtastrate „0“", "ungültig"},
                   {"Unverständlich"}},
        BadSession{"SixteenChannelsNoA0",
                   [] {
                       std::string device = kU2;
                       device.replace(device.find("probe10=A0"), 10,
                                      "probe10=\xD0\x94" "0\nprobe11=CH10\nprobe12=CH11\nprobe13=CH12\nprobe14=CH13\n"
                                      "probe15=CH14\nprobe16=CH15");
                       return Session(device);
                   },
                   {"„\xD0\x94" "0“", "„CH11“", "und 4 weitere"}, {"?"}},
        // One bit under two names; two channels for one line.
        BadSession{"ChannelNumberTwice", [] { return Session(kBus + "probe9=A0\nunitsize=2\n"); },
                   {"Kanal 9 steht zweimal", "„probe9=/WR“", "„probe9=A0“"}},
        BadSession{"WrAndSlashWr", [] { return Session(kBus + "probe11=WR\nunitsize=2\n"); },
                   {"zwei Kanäle für /WR", "„/WR“ (probe9)", "„WR“ (probe11)"}},
        BadSession{"A0AndRs", [] { return Session(kBus + "probe11=RS\nunitsize=2\n"); },
                   {"zwei Kanäle für A0", "„A0“", "„RS“"}},
        BadSession{"UnsupportedMethod", [] { return WithMethod(GoodSession(), "logic-1-1", 93); },
                   {"nicht unterstützt"}, {"beschädigt"}},
        BadSession{"Truncated", [] { return GoodSession().substr(0, GoodSession().size() / 2); },
                   {"kein vollständiges ZIP-Archiv"}},
        BadSession{"DamagedChunk",
                   [] {
                       // The chunk is stored last: spoil its compressed samples.
                       std::string bytes = Session(kU2, {{"logic-1-1", Samples(std::vector<uint64_t>(4000, 0x1234), 2)}});
                       const size_t at = bytes.rfind("logic-1-1", bytes.find("PK\x01\x02")) + 12;
                       for (size_t i = at; i < at + 8; ++i)
                           bytes[i] = static_cast<char>(~bytes[i]);
                       return bytes;
                   },
                   {"beschädigt"}},
        BadSession{"OtherZip", [] { return Zip({{"readme.txt", "hallo"}}); }, {"keine sigrok-Sitzung", "„version“"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// "version" as libsigrok reads it: the number with white space around, a line feed too.
TEST(SigrokSessionVersion, TwoWithWhiteSpace)
{
    for (const char* version : {"2", "2\n", " 2\r\n"}) {
        SCOPED_TRACE(version);
        // Only the version entry differs from a valid session, so a refusal can come only from how
        // the white space is handled.
        const sim::RecordingResult r = ReadBytes(Session(kU2, {{"logic-1-1", kStrobes}}, version));
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(r.recording.bytes.Size(), 2u);
    }
}

// ---- archives made by hand: what libzip would never write ----------------------------------------------

struct RawEntry {
    std::string name, data;            // stored, not compressed
    uint64_t declared = UINT64_MAX;    // the size the headers give; UINT64_MAX: the data's
    int sharesWith = -1;               // the index of an entry whose data this one's header points at
    uint64_t packed = UINT64_MAX;      // the packed size the central record gives (ZIP64 from 2^32 - 1)
    size_t gap = 0;                    // unused bytes before its local header
    uint64_t offset = UINT64_MAX;      // the local header's offset the central record gives, if not its own
};

// The CRC-32 that ZIP uses, computed bit by bit without a table. The register starts as all ones
// and is inverted at the end, so empty data gives 0.
uint32_t Crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        // For a low bit of 1 the subtraction gives a mask of all ones and the polynomial is
        // applied; for 0 the mask is zero and only the shift remains.
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void Le(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// An end-of-archive record naming a directory of `count` records, `size` bytes at `at`; `comment` follows.
std::string EndRecord(uint64_t count, uint64_t size, uint64_t at, const std::string& comment = "")
{
    std::string out;
    Le(out, 0x06054b50, 4); Le(out, 0, 2); Le(out, 0, 2); Le(out, count, 2); Le(out, count, 2);
    Le(out, size, 4); Le(out, at, 4); Le(out, comment.size(), 2);
    return out + comment;
}

// The archive (without comment) with a ZIP64 end record and its locator before the end record, naming the
// same directory, or one with `fewer` records less.
std::string WithZip64End(std::string bytes, uint64_t fewer = 0)
{
    const size_t end = bytes.size() - 22;
    auto at = [&](size_t offset, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[end + offset + static_cast<size_t>(i)]);
        return v;
    };
    std::string record, locator;
    Le(record, 0x06064b50, 4); Le(record, 44, 8); Le(record, 45, 2); Le(record, 45, 2); Le(record, 0, 4);
    Le(record, 0, 4); Le(record, at(10, 2) - fewer, 8); Le(record, at(10, 2) - fewer, 8);
    Le(record, at(12, 4), 8); Le(record, at(16, 4), 8);
    Le(locator, 0x07064b50, 4); Le(locator, 0, 4); Le(locator, end, 8); Le(locator, 1, 4);
    bytes.insert(end, record + locator);
    return bytes;
}

std::string RawZip(const std::vector<RawEntry>& entries, const std::string& comment = "")
{
    auto le = Le;
    std::string out, central;
    std::vector<uint64_t> offsets;
    for (const RawEntry& e : entries) {
        const RawEntry& d = e.sharesWith >= 0 ? entries[static_cast<size_t>(e.sharesWith)] : e;
        const uint64_t size = e.declared == UINT64_MAX ? d.data.size() : e.declared;
        if (e.sharesWith < 0) {
            out += std::string(e.gap, 'x');
            offsets.push_back(out.size());
            le(out, 0x04034b50, 4); le(out, 20, 2); le(out, 0, 2); le(out, 0, 2); le(out, 0, 4);
            le(out, Crc32(e.data), 4); le(out, e.data.size(), 4); le(out, size, 4);
            le(out, e.name.size(), 2); le(out, 0, 2);
            out += e.name + e.data;
        } else {
            offsets.push_back(offsets[static_cast<size_t>(e.sharesWith)]);
        }
        if (e.offset != UINT64_MAX)
            offsets.back() = e.offset;
        const uint64_t packed = e.packed == UINT64_MAX ? d.data.size() : e.packed;
        const bool zip64 = packed >= 0xFFFFFFFF || size >= 0xFFFFFFFF;
        std::string extra;
        if (zip64) {
            le(extra, 1, 2); le(extra, 16, 2); le(extra, size, 8); le(extra, packed, 8);
        }
        le(central, 0x02014b50, 4); le(central, 45, 2); le(central, zip64 ? 45 : 20, 2); le(central, 0, 2);
        le(central, 0, 2); le(central, 0, 4); le(central, Crc32(d.data), 4);
        le(central, zip64 ? 0xFFFFFFFF : packed, 4); le(central, zip64 ? 0xFFFFFFFF : size, 4);
        le(central, e.name.size(), 2); le(central, extra.size(), 2); le(central, 0, 2); le(central, 0, 2);
        le(central, 0, 2); le(central, 0, 4); le(central, offsets.back(), 4);
        central += e.name + extra;
    }
    const uint64_t at = out.size();
    out += central;
    return out + EndRecord(entries.size(), central.size(), at, comment);
}

// Callers count `sharesWith` from their first chunk. Version and metadata are put in front, so 0
// becomes 2, while -1, for no sharing, stays.
std::vector<RawEntry> RawSession(std::vector<RawEntry> chunks)
{
    std::vector<RawEntry> entries = {{"version", "2"}, {"metadata", Metadata(kU2)}};
    for (RawEntry& c : chunks) {
        if (c.sharesWith >= 0)
            c.sharesWith += 2;
        entries.push_back(std::move(c));
    }
    return entries;
}

TEST(SigrokSessionHostile, RefusedBeforeOrWhileUnpacking)
{
    const std::string strobes = kStrobes;
    // The hand-made writer is sound: such an archive reads as the one libzip writes.
    const sim::RecordingResult good = ReadBytes(RawZip(RawSession({{"logic-1-1", strobes}})));
    ASSERT_TRUE(good.Ok()) << good.error;
    EXPECT_EQ(good.recording.bytes.Size(), 2u);
    struct Case {
        const char* name;
        std::vector<RawEntry> chunks;
        std::vector<std::string> message;
        std::string absent = "Samples";
    };
    const Case cases[] = {
        {"all chunks on one piece of data",
         {{"logic-1-1", strobes}, {"logic-1-2", "", UINT64_MAX, 0}, {"logic-1-3", "", UINT64_MAX, 0}},
         {"beschädigt", "teilen sich ihre Daten"}},
        {"more data than declared", {{"logic-1-1", strobes, 4}}, {"„logic-1-1“", "mehr Daten, als"}},
        {"less data than declared", {{"logic-1-1", strobes, 100}}, {"beschädigt"}},
        {"declaring 6 billion samples",
         {{"logic-1-1", strobes, 0xFFFFFFF0}, {"logic-1-2", strobes, 0xFFFFFFF0}, {"logic-1-3", strobes, 0xFFFFFFF0}},
         {"mehr als 4.000.000.000 Samples"}, ""},
        // 3.7 billion samples of two bytes: within the bound, which counts samples, not bytes; the data are
        // short of what is declared.
        {"declaring 3.7 billion samples", {{"logic-1-1", strobes, 0xDF000000}, {"logic-1-2", strobes, 0xDF000000}},
         {"beschädigt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::RecordingResult r = ReadBytes(RawZip(RawSession(c.chunks)));
        EXPECT_FALSE(r.Ok());
        for (const std::string& part : c.message)
            EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
        if (!c.absent.empty())
            EXPECT_EQ(r.error.find(c.absent), std::string::npos) << r.error;
    }
}

// Each entry's place comes from the archive's own directory: no two entries may share a byte of header
// or data, whatever room the archive has to spare, and no size or offset can wrap the arithmetic.
TEST(SigrokSessionHostile, EntriesNeverShareData)
{
    const std::string comment(2000, 'c');
    const std::vector<RawEntry> session = RawSession({{"logic-1-1", kStrobes}});
    // Room to spare is no fault: a gap and a comment.
    std::vector<RawEntry> gapped = session;
    gapped[2].gap = 300;
    for (const std::string& bytes : {RawZip(session, comment), RawZip(gapped), WithZip64End(RawZip(session))}) {
        const sim::RecordingResult r = ReadBytes(bytes);
        ASSERT_TRUE(r.Ok()) << r.error;
        EXPECT_EQ(r.recording.bytes.Size(), 2u);
    }
    auto aliases = [](int n) {
        std::vector<RawEntry> chunks = {{"logic-1-1", kStrobes}};
        for (int i = 2; i <= n; ++i)
            chunks.push_back({"logic-1-" + std::to_string(i), "", UINT64_MAX, 0});
        return RawSession(chunks);
    };
    // A record never read whose ZIP64 size wraps a sum of all sizes to almost nothing: 2^64 minus what the
    // entries before it take.
    std::vector<RawEntry> wrapped = RawSession({});
    uint64_t before = 22;
    for (const RawEntry& e : wrapped)
        before += e.data.size() + 76 + 2 * e.name.size();
    wrapped.push_back({"pad", "", UINT64_MAX, 0, 0 - before - 76 - 2 * 3});
    for (RawEntry& e : aliases(8)) {
        if (e.sharesWith >= 0)
            e.sharesWith = 3;
        if (e.name.rfind("logic", 0) == 0)
            wrapped.push_back(e);
    }
    std::vector<RawEntry> longer = RawSession({{"logic-1-1", kStrobes}, {"logic-1-2", kStrobes}});
    longer[2].packed = kStrobes.size() + 40; // into the next entry's header
    std::vector<RawEntry> outside = session;
    outside.push_back({"stray", "", UINT64_MAX, 0, UINT64_MAX, 0, 1'000'000});
    const std::string twoDirectories = RawZip(session, EndRecord(0, 0, 0)); // an empty one as the comment
    const std::string shared = RawZip(aliases(2), comment);
    std::vector<RawEntry> gapAlias = aliases(2);
    gapAlias[2].gap = 2000;
    // The end record again and again in the comment, all naming the one directory: libzip would read the
    // directory once for each (a few thousand copies of a few thousand entries: minutes).
    const std::string plain = RawZip(session);
    std::string copies;
    for (int i = 0; i < 50; ++i)
        copies += plain.substr(plain.size() - 22);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> message;
    } cases[] = {
        {"two entries on one piece of data, with a comment's room", shared, {"„logic-1-1“ und „logic-1-2“ teilen sich"}},
        {"two entries on one piece of data, with a gap's room", RawZip(gapAlias), {"teilen sich ihre Daten"}},
        {"eight aliases behind a wrapping ZIP64 size", RawZip(wrapped, comment), {"beschädigt"}},
        {"data running into the next entry", RawZip(longer, comment), {"überlappen einander"}},
        {"a record never read, pointing past the end", RawZip(outside), {"„stray“ liegt nicht im Archiv"}},
        {"a second directory in the comment", twoDirectories, {"mehr als ein zentrales Verzeichnis"}},
        {"one end record fifty times", RawZip(session, copies), {"Endsatz", "steht mehrmals darin"}},
        // Found before libzip opens the archive (which refuses it with a message of its own).
        {"ZIP64 and 32-bit end records naming different directories", WithZip64End(RawZip(session), 1),
         {"beschädigt", "verschiedene Verzeichnisse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::RecordingResult r = ReadBytes(c.bytes);
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(r.recording.bytes.Empty());
        for (const std::string& part : c.message)
            EXPECT_NE(r.error.find(part), std::string::npos) << "missing '" << part << "' in: " << r.error;
    }
}

// libzip takes the directory of the first end record it can read; the reader must see every directory
// libzip could take, or it checks one while libzip unpacks another. Here libzip refuses the first end record
// (its two entry counts differ) and takes a ZIP64 directory behind the ZIP64 end record, which it allows
// once the archive is longer than the stretch it searches: its entries alias one chunk's data.
TEST(SigrokSessionHostile, NoDirectoryUnseen)
{
    std::vector<RawEntry> entries = RawSession({{"logic-1-1", kStrobes}, {"logic-1-2", kStrobes}});
    entries[3].gap = 70000;
    const std::string apart = RawZip(entries);
    const sim::ZipDirectory places = sim::ReadZipDirectory(
        [&](uint64_t offset, void* out, size_t n) {
            if (offset > apart.size() || n > apart.size() - offset)
                return false;
            std::memcpy(out, apart.data() + offset, n);
            return true;
        },
        apart.size());
    ASSERT_TRUE(places.error.empty()) << places.error;
    entries[3].offset = places.entries[2].begin; // the same local region, the directory aliased
    const std::string aliased = RawZip(entries);
    ASSERT_EQ(aliased.size(), apart.size());
    const size_t directoryAt = static_cast<size_t>(places.entries[3].end);
    const std::string directory = aliased.substr(directoryAt, aliased.size() - 22 - directoryAt);
    std::string bytes = apart;
    bytes[bytes.size() - 22 + 8] = 3; // entries on this disk: 3 of 4
    const uint64_t recordAt = bytes.size();
    Le(bytes, 0x06064b50, 4); Le(bytes, 44, 8); Le(bytes, 45, 2); Le(bytes, 45, 2); Le(bytes, 0, 4);
    Le(bytes, 0, 4); Le(bytes, 4, 8); Le(bytes, 4, 8); Le(bytes, directory.size(), 8); Le(bytes, recordAt + 56, 8);
    bytes += directory;
    Le(bytes, 0x07064b50, 4); Le(bytes, 0, 4); Le(bytes, recordAt, 8); Le(bytes, 1, 4);
    bytes += EndRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    const sim::RecordingResult r = ReadBytes(bytes);
    EXPECT_FALSE(r.Ok()) << r.recording.bytes.Size() << " bytes read";
    EXPECT_NE(r.error.find("mehr als ein zentrales Verzeichnis"), std::string::npos) << r.error;
}

// sigrok writes its entries stored or deflated; any other method is refused before it is unpacked, real
// bzip2 and xz entries too, which libzip could unpack (slowly: minutes for a few kilobytes).
TEST(SigrokSessionHostile, OnlyStoredAndDeflate)
{
    const std::string samples = Samples(std::vector<uint64_t>(20000, 0x100), 2) + kStrobes;
    for (const zip_int32_t method : {ZIP_CM_STORE, ZIP_CM_DEFLATE, ZIP_CM_BZIP2, ZIP_CM_XZ}) {
        SCOPED_TRACE(method);
        if (!zip_compression_method_supported(method, 1))
            continue;
        const std::string path = TempPath("method.sr");
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        // libzip reads the buffers as the archive is closed.
        const std::vector<Entry> entries = {{"version", "2"}, {"metadata", Metadata(kU2)}, {"logic-1-1", samples}};
        for (const Entry& e : entries) {
            const zip_int64_t index = zip_file_add(zip, e.name.c_str(), zip_source_buffer(zip, e.content.data(),
                                                                                          e.content.size(), 0), 0);
            ASSERT_GE(index, 0);
            ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0), 0);
        }
        ASSERT_EQ(zip_close(zip), 0);
        const sim::RecordingResult r = sim::ReadRecording(path);
        std::remove(path.c_str());
        if (method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE) {
            ASSERT_TRUE(r.Ok()) << r.error;
            EXPECT_EQ(r.recording.bytes.Size(), 2u);
        } else {
            EXPECT_FALSE(r.Ok());
            EXPECT_NE(r.error.find("nicht unterstützt"), std::string::npos) << r.error;
            EXPECT_NE(r.error.find("Verfahren " + std::to_string(method)), std::string::npos) << r.error;
        }
    }
}

// 65,535 entries, the most the 32-bit end record counts: its count stands as it is without a ZIP64 record.
TEST(SigrokSessionHostile, SixtyFiveThousandEntries)
{
    std::vector<RawEntry> chunks;
    for (int i = 1; i <= 65533; ++i)
        chunks.push_back({"logic-1-" + std::to_string(i), Samples({0x100, 0x042, 0x142}, 2)});
    const sim::RecordingResult r = ReadBytes(RawZip(RawSession(chunks)));
    ASSERT_TRUE(r.Ok()) << r.error;
    EXPECT_EQ(r.recording.bytes.Size(), 65533u);
}

// The directory read by hand: each entry's place, exactly, through the 32-bit and the ZIP64 end record, and
// end records that disagree (libzip refuses such an archive itself; the reader must not take either).
TEST(SigrokSessionHostile, DirectoryGivesEachEntrysPlace)
{
    const std::string plain = RawZip(RawSession({{"logic-1-1", kStrobes}}));
    auto read = [](const std::string& bytes) {
        return sim::ReadZipDirectory(
            [&](uint64_t offset, void* out, size_t n) {
                if (offset > bytes.size() || n > bytes.size() - offset)
                    return false;
                std::memcpy(out, bytes.data() + offset, n);
                return true;
            },
            bytes.size());
    };
    const uint64_t metadata = Metadata(kU2).size();
    for (const std::string& bytes : {plain, WithZip64End(plain)}) {
        const sim::ZipDirectory d = read(bytes);
        ASSERT_TRUE(d.error.empty()) << d.error;
        ASSERT_EQ(d.entries.size(), 3u);
        const uint64_t ends[] = {30 + 7 + 1, 30 + 7 + 1 + 30 + 8 + metadata, 30 + 7 + 1 + 30 + 8 + metadata + 30 + 9 + 12};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d.entries[i].begin, i == 0 ? 0 : ends[i - 1]) << i;
            EXPECT_EQ(d.entries[i].end, ends[i]) << i;
            EXPECT_EQ(d.entries[i].method, 0);
        }
        EXPECT_EQ(d.entries[2].name, "logic-1-1");
    }
    // A record never read whose ZIP64 size would carry its end round past 2^64 to byte 5.
    std::vector<RawEntry> wrapping = RawSession({{"logic-1-1", kStrobes}});
    const uint64_t padAt = 30 + 7 + 1 + 30 + 8 + metadata + 30 + 9 + 12;
    wrapping.push_back({"pad", "", UINT64_MAX, -1, 0 - (padAt + 30 + 3) + 5});
    const sim::ZipDirectory wrapped = read(RawZip(wrapping));
    EXPECT_NE(wrapped.error.find("„pad“ reicht über das Ende"), std::string::npos) << wrapped.error;
    const sim::ZipDirectory conflict = read(WithZip64End(plain, 1));
    EXPECT_NE(conflict.error.find("verschiedene Verzeichnisse"), std::string::npos) << conflict.error;
    EXPECT_TRUE(conflict.entries.empty());
}

// The bound for the display's bytes: exactly 16 million are read, one more is refused (sessions made here).
TEST(SigrokSessionBound, SixteenMillionBytesAreTheMost)
{
    for (const uint64_t bytes : {sim::kMaxRecordedBytes, sim::kMaxRecordedBytes + 1}) {
        const std::string path = TempPath("bound.sr");
        ASSERT_TRUE(simtest::WriteLongSession(path, bytes, 0));
        const sim::RecordingResult r = sim::ReadRecording(path);
        // Removed before the checks, so that a failed ASSERT does not leave this large file
        // behind.
        std::remove(path.c_str());
        if (bytes == sim::kMaxRecordedBytes) {
            ASSERT_TRUE(r.Ok()) << r.error;
            EXPECT_EQ(r.recording.bytes.Size(), bytes);
            // Each display byte takes two samples: byte i is on the lines in sample 2i and /WR
            // rises in 2i+1. For the last byte that is sample 2*bytes-2 for the value and
            // 2*bytes-1 for the time, at 4 MHz.
            EXPECT_EQ(r.recording.bytes.Value(bytes - 1), simtest::LongSessionSample(2 * bytes - 2) & 0xFF);
            EXPECT_DOUBLE_EQ(r.recording.bytes.Seconds(bytes - 1), static_cast<double>(2 * bytes - 1) / 4e6);
        } else {
            EXPECT_NE(r.error.find("mehr als 16 Millionen Bytes"), std::string::npos) << r.error;
        }
    }
}

} // namespace
