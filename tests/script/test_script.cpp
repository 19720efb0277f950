// SPDX-License-Identifier: GPL-3.0-or-later
// Command scripts: what each line sends, what a line that cannot be read says, the warnings, the round
// trip of every recording of ours through a script, and the answers of reads.
#include "busdecode.h"
#include "commands.h"
#include "module.h"
#include "recording.h"
#include "runner.h"
#include "script.h"
#include "writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testsupport::BusByte;
using testsupport::C;
using testsupport::D;

std::vector<BusByte> BusOf(const script::Script& s)
{
    std::vector<BusByte> out;
    for (uint16_t v : s.bus)
        out.push_back({(v & script::kCommand) != 0, static_cast<uint8_t>(v)});
    return out;
}

std::vector<BusByte> Cmd(uint8_t code, std::vector<int> params)
{
    std::vector<BusByte> out{C(code)};
    for (int p : params)
        out.push_back(D(static_cast<uint8_t>(p)));
    return out;
}

std::vector<BusByte> operator+(std::vector<BusByte> a, const std::vector<BusByte>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SendCase {
    const char* name;
    const char* text;
    std::vector<BusByte> bus;
};

class ScriptSends : public testing::TestWithParam<SendCase> {};

TEST_P(ScriptSends, TheBusBytesOfTheLine)
{
    const script::Script s = script::ParseScript(GetParam().text);
    ASSERT_TRUE(s.ok) << s.error.line << ":" << s.error.column << ": " << s.error.message;
    EXPECT_EQ(BusOf(s), GetParam().bus);
    EXPECT_TRUE(s.warnings.empty()) << s.warnings.front().message;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptSends,
    testing::Values(
        SendCase{"SystemSet", "SYSTEM SET 30 87 07 27 2F EF 28 00", Cmd(0x40, {0x30, 0x87, 7, 0x27, 0x2F, 0xEF, 0x28, 0})},
        SendCase{"Scroll", "SCROLL 00 00 F0 00 30 F0", Cmd(0x44, {0, 0, 0xF0, 0, 0x30, 0xF0})},
        SendCase{"CsrwAddressLowFirst", "CSRW 1A2B", Cmd(0x46, {0x2B, 0x1A})},
        SendCase{"CsrwZero", "CSRW 0000", Cmd(0x46, {0, 0})},
        SendCase{"CsrwLowByteOnly", "CSRW 12", Cmd(0x46, {0x12})},
        SendCase{"CsrwPrefixedLowByteOnly", "CSRW 0x12", Cmd(0x46, {0x12})},
        SendCase{"CsrwPrefixedAddress", "CSRW 0x1234", Cmd(0x46, {0x34, 0x12})},
        SendCase{"CgramAdr", "CGRAM ADR F000", Cmd(0x5C, {0, 0xF0})},
        SendCase{"CsrDirWords", "CSRDIR +1\nCSRDIR -1\nCSRDIR -AP\nCSRDIR +ap",
                 std::vector<BusByte>{C(0x4C), C(0x4D), C(0x4E), C(0x4F)}},
        SendCase{"CsrDirCode", "CSRDIR 4F", std::vector<BusByte>{C(0x4F)}},
        SendCase{"DispOnAttribute", "DISP ON 16", Cmd(0x59, {0x16})},
        SendCase{"DispOnAlone", "DISP ON", Cmd(0x59, {})},
        SendCase{"DispOff", "DISP OFF 00", Cmd(0x58, {0})},
        SendCase{"SleepIn", "SLEEP IN", Cmd(0x53, {})},
        SendCase{"MwriteHex", "MWRITE 00 FF 7", Cmd(0x42, {0, 0xFF, 7})},
        // The text page's code page: Ä is C4, € is 80; \" and \\ inside the quotes.
        SendCase{"MwriteText", "MWRITE \"Ä€ \\\"a\\\\\" 00 \"#\"", Cmd(0x42, {0xC4, 0x80, 0x20, 0x22, 0x61, 0x5C, 0, 0x23})},
        SendCase{"MwriteAlone", "MWRITE", Cmd(0x42, {})},
        SendCase{"RawBytes", "C 40\nD 30 31", std::vector<BusByte>{C(0x40), D(0x30), D(0x31)}},
        SendCase{"LowerCaseAndHexPrefix", "system set 0x30 87 07 27 2f ef 28 00\ncsrw 0x0000",
                 Cmd(0x40, {0x30, 0x87, 7, 0x27, 0x2F, 0xEF, 0x28, 0}) + Cmd(0x46, {0, 0})},
        // A lone CR ends a line, as in a file saved with CR line ends: the second D is no byte 0D.
        SendCase{"LoneCarriageReturnEndsALine", "C 40\rD 30\r\r\nD 31\r", std::vector<BusByte>{C(0x40), D(0x30), D(0x31)}},
        SendCase{"CommentBeforeLoneCarriageReturn", "# set-up\rC 40", std::vector<BusByte>{C(0x40)}},
        SendCase{"CommentsBlankLinesCrLfBom", "\xEF\xBB\xBF# set-up\r\n\r\n   \tOVLAY 01   # XOR\r\n#\r\nHDOT SCR 3",
                 Cmd(0x5B, {1}) + Cmd(0x5A, {3})},
        SendCase{"ReadsWriteTheirCommand", "STATUS 4\nMREAD 2\nCSRR", std::vector<BusByte>{C(0x43), C(0x47)}}),
    [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

TEST(Script, ReadsAndPausesBecomeStepsInOrder)
{
    const script::Script s = script::ParseScript("CSRW 0000\nSTATUS\nSTATUS 8\nPAUSE 10 ms\nPAUSE 2s\nPAUSE 500 us\n"
                                                 "MREAD 4\nCSRR\nD 01\nD 02\n");
    ASSERT_TRUE(s.ok) << s.error.message;
    using K = script::Step::Kind;
    struct Want {
        K kind;
        int line;
        size_t count;
        uint64_t us;
    };
    const std::vector<Want> want = {{K::Write, 1, 3, 0},  {K::Read, 2, 1, 0}, {K::Read, 3, 8, 0},
                                    {K::Pause, 4, 0, 10'000}, {K::Pause, 5, 0, 2'000'000}, {K::Pause, 6, 0, 500},
                                    {K::Write, 7, 1, 0},  {K::Read, 7, 4, 0}, {K::Write, 8, 1, 0},
                                    {K::Read, 8, 2, 0},   {K::Write, 9, 2, 0}};
    ASSERT_EQ(s.steps.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.steps[i].kind, want[i].kind);
        EXPECT_EQ(s.steps[i].line, want[i].line);
        if (want[i].kind == K::Pause)
            EXPECT_EQ(s.steps[i].pauseUs, want[i].us);
        else
            EXPECT_EQ(s.steps[i].count, want[i].count);
    }
    EXPECT_EQ(s.steps[1].read, script::ReadKind::Status);
    EXPECT_EQ(s.steps[7].read, script::ReadKind::Memory);
    EXPECT_EQ(s.steps[9].read, script::ReadKind::Cursor);
}

struct ErrorCase {
    const char* name;
    const char* text;
    int line;
    int column;
    const char* says;
};

class ScriptError : public testing::TestWithParam<ErrorCase> {};

// The error names its line and column and what was expected; the lines before it, good ones, are not sent.
TEST_P(ScriptError, NamesLineColumnAndSendsNothing)
{
    const std::string text = std::string("SYSTEM SET 30 87 07 27 2F EF 28 00\n") + GetParam().text;
    const script::Script s = script::ParseScript(text);
    ASSERT_FALSE(s.ok);
    EXPECT_EQ(s.error.line, GetParam().line + 1);
    EXPECT_EQ(s.error.column, GetParam().column);
    EXPECT_NE(s.error.message.find(GetParam().says), std::string::npos) << s.error.message;
    EXPECT_TRUE(s.bus.empty());
    EXPECT_TRUE(s.steps.empty());
    EXPECT_EQ(script::FormatDiagnostic("a.txt", s.error).rfind("a.txt:" + std::to_string(GetParam().line + 1) + ":" +
                                                                   std::to_string(GetParam().column) + ": ",
                                                               0),
              0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptError,
    testing::Values(
        ErrorCase{"UnknownName", "CSRW 0000\nFOO 12", 2, 1, "erwartet wird ein Befehlsname"},
        ErrorCase{"NotAByte", "SCROLL 00 1G2", 1, 11, "ein Byte in Hex (00 bis FF) erwartet, nicht „1G2“"},
        ErrorCase{"ByteTooLarge", "D 100", 1, 3, "nicht „100“"},
        ErrorCase{"AddressTooLong", "CSRW 12345", 1, 6, "eine Adresse (vier Hex-Ziffern"},
        ErrorCase{"ColumnCountsCharacters", "MWRITE \"ä\" zz", 1, 12, "nicht „zz“"},
        ErrorCase{"DispAlone", "DISP", 1, 5, "nach DISP wird OFF oder ON erwartet"},
        ErrorCase{"DispWrongWord", "DISP AN 16", 1, 6, "nicht „AN“"},
        ErrorCase{"CsrDirWrong", "CSRDIR +2", 1, 8, "+1, -1, -AP, +AP oder der Code 4C bis 4F"},
        ErrorCase{"CsrDirCodeOutside", "CSRDIR 4B", 1, 8, "nicht „4B“"},
        ErrorCase{"UnclosedText", "MWRITE 41 \"Hallo", 1, 11, "nicht mit \" geschlossen"},
        ErrorCase{"NotInCodePage", "MWRITE \"✓\"", 1, 9, "U+2713 hat keinen Code"},
        ErrorCase{"BadUtf8", "MWRITE \"\xC3\"", 1, 9, "kein gültiges UTF-8"},
        ErrorCase{"BadEscape", "MWRITE \"a\\n\"", 1, 10, "\\ nur vor"},
        ErrorCase{"MreadWithoutCount", "MREAD", 1, 6, "die Zahl der Bytes"},
        ErrorCase{"MreadTooMany", "MREAD 65537", 1, 7, "nicht „65537“"},
        ErrorCase{"StatusZero", "STATUS 0", 1, 8, "die Zahl der Bytes"},
        ErrorCase{"CsrrWithArgument", "CSRR 2", 1, 6, "das Zeilenende"},
        ErrorCase{"PauseWithoutUnit", "PAUSE 10", 1, 9, "fehlt die Einheit"},
        ErrorCase{"PauseWrongUnit", "PAUSE 10 min", 1, 10, "nicht „min“"},
        ErrorCase{"PauseTooLong", "PAUSE 3601 s", 1, 7, "höchstens 3600 s"},
        ErrorCase{"RawWithoutBytes", "C", 1, 2, "mindestens ein Byte"},
        ErrorCase{"LineAfterLoneCarriageReturn", "D 30\rD 3G", 2, 3, "nicht „3G“"},
        // A long word is shortened in the message, never inside a character.
        // What cannot be seen is named: a no-break space pasted from a web page, a control character, a
        // byte-order mark inside the file, a byte that is no UTF-8.
        ErrorCase{"NoBreakSpaceNamed", "SYSTEM\u00A0SET 30", 1, 1, "nicht „SYSTEM<U+00A0>SET“"},
        ErrorCase{"ControlCharacterNamed", "D 30\x01" "31", 1, 3, "nicht „30<U+0001>31“"},
        ErrorCase{"ByteOrderMarkNamed", "\xEF\xBB\xBF" "D 30", 1, 1, "nicht „<U+FEFF>D“"},
        ErrorCase{"NoUtf8Named", "D 3\xFF", 1, 3, "nicht „3<Byte FF>“"},
        ErrorCase{"LongWordCutBetweenCharacters", "D 01234567890123456789012äöü", 1, 3, "nicht „01234567890123456789012…“"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

struct WarningCase {
    const char* name;
    const char* text;
    int column;
    const char* says;
};

class ScriptWarning : public testing::TestWithParam<WarningCase> {};

// Warned like the decoder warns, and sent all the same.
TEST_P(ScriptWarning, IsSentWithAWarning)
{
    const script::Script s = script::ParseScript(GetParam().text);
    ASSERT_TRUE(s.ok) << s.error.message;
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_EQ(s.warnings[0].line, 1);
    EXPECT_EQ(s.warnings[0].column, GetParam().column);
    EXPECT_NE(s.warnings[0].message.find(GetParam().says), std::string::npos) << s.warnings[0].message;
    EXPECT_FALSE(s.bus.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptWarning,
    testing::Values(
        WarningCase{"SystemSetOneTooMany", "SYSTEM SET 30 87 07 27 2F EF 28 00 11", 36,
                    "SYSTEM SET nimmt 8 Parameter: 1 Byte dahinter übergeht der Controller"},
        WarningCase{"SystemSetCutShort", "SYSTEM SET 30 87 07 27 2F", 24, "mit 5 Parametern, erwartet 8"},
        WarningCase{"ScrollFour", "SCROLL 00 00 F0 00", 17, "erwartet 3, 6, 8 oder 10"},
        WarningCase{"SleepInTakesNone", "SLEEP IN 00", 10, "SLEEP IN nimmt keine Parameter"},
        WarningCase{"HdotOutOfRange", "HDOT SCR 09", 10, "09 liegt außerhalb von P1 (0–7 Punkte)"},
        WarningCase{"CsrFormCrx", "CSRFORM 10 07", 9, "CRX (0–F)"},
        WarningCase{"OvlayBits", "OVLAY 20", 7, "P1 (Bits 0–4)"}),
    [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// ---- round trip ------------------------------------------------------------------------------------------

std::vector<BusByte> BusOf(const sim::RecordedBytes& bytes)
{
    std::vector<BusByte> out;
    for (size_t i = 0; i < bytes.Size(); ++i)
        out.push_back({bytes.Command(i), bytes.Value(i)});
    return out;
}

void ExpectRoundTrip(const sim::RecordedBytes& bytes, const std::string& what)
{
    const std::string text = script::ScriptText(bytes, what);
    const script::Script s = script::ParseScript(text);
    ASSERT_TRUE(s.ok) << what << ": " << s.error.line << ":" << s.error.column << ": " << s.error.message;
    // Recordings hold no reads: sending the script needs no /RD.
    for (const script::Step& step : s.steps)
        EXPECT_NE(step.kind, script::Step::Kind::Read) << what << " line " << step.line;
    EXPECT_EQ(BusOf(s), BusOf(bytes)) << what;
}

// Every recording of ours: the simulator's sessions and VCDs, the fuzzers' seeds, the ROM table trace.
TEST(ScriptRoundTrip, EveryFixtureGivesItsBusBytesAgain)
{
    std::vector<std::filesystem::path> files = {DT_ROM_TABLE_TRACE};
    for (const char* dir : {DT_SIM_TEST_DATA, DT_RECORDING_SEEDS_DIR})
        for (const auto& e : std::filesystem::directory_iterator(dir))
            files.push_back(e.path());
    int read = 0;
    for (const auto& f : files) {
        const sim::RecordingResult r = sim::ReadRecording(f.string());
        ASSERT_TRUE(r.Ok()) << f << ": " << r.error;
        ASSERT_FALSE(r.recording.bytes.Empty()) << f;
        ExpectRoundTrip(r.recording.bytes, f.filename().string());
        ++read;
    }
    EXPECT_GE(read, 11);
}

// The recordings the sigrok decoder is checked on: the program's own port VCDs of every organisation, text
// pages, wide cells, a graphics page, a character set, and bus VCDs with /CS and /RD.
TEST(ScriptRoundTrip, TheDecodersFixturesGiveTheirBusBytesAgain)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "script_decoder_fixtures";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string command = std::string("'") + DT_SIGROK_FIXTURES + "' '" + dir.string() + "' '" + DT_ROM_TABLE_TRACE + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int read = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const sim::RecordingResult r = sim::ReadRecording(e.path().string());
        if (!r.Ok())
            continue; // not a recording (the decoder's expected outputs)
        ExpectRoundTrip(r.recording.bytes, e.path().filename().string());
        ++read;
    }
    EXPECT_GE(read, 8);
    std::filesystem::remove_all(dir);
}

// What a bus can hold that no command names: data before any command, bytes beyond a command's count,
// unknown codes, reads' commands, half an address, an empty and a long MWRITE.
TEST(ScriptRoundTrip, EdgesOfTheBusComeBackByteForByte)
{
    sim::RecordedBytes b;
    auto cmd = [&](uint8_t code, std::vector<int> params) {
        b.Append(code, true);
        for (int p : params)
            b.Append(static_cast<uint8_t>(p), false);
    };
    b.Append(0x11, false);
    b.Append(0x22, false);
    cmd(0x40, {0x30, 0x87, 7, 0x27, 0x2F, 0xEF, 0x28, 0, 0x99});
    cmd(0x44, {0, 0});
    cmd(0x46, {0x12});
    cmd(0x46, {0x34, 0x12, 0x56});
    cmd(0x5C, {0, 0xF0});
    cmd(0x4E, {});
    cmd(0x4D, {1});
    cmd(0x43, {5});
    cmd(0x47, {});
    cmd(0x60, {1, 2});
    cmd(0x42, {});
    std::vector<int> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(i * 7);
    cmd(0x42, many);
    cmd(0x59, {});
    cmd(0x58, {0x16, 0x17});
    cmd(0x53, {0});
    ExpectRoundTrip(b, "edges");
    const std::string text = script::ScriptText(b, "Kanten\nzweite Zeile");
    EXPECT_EQ(text.rfind("# Kanten?zweite Zeile\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nCSRW 1234\nD 56  # vom Controller übergangen\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCSRW 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nC 43  # MREAD\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCSRDIR -AP\n"), std::string::npos) << text;
}

// The waits of a recording with times come back as pauses before their command; shorter ones do not.
TEST(ScriptRoundTrip, WaitsOfATimedRecordingBecomePauses)
{
    sim::RecordedBytes b(sim::TimeBase::SecondsPerTick(1e-6));
    b.Append(0x40, true, 0);
    b.Append(0x30, false, 5);
    b.Append(0x59, true, 25'005);        // 25 ms later
    b.Append(0x16, false, 25'006);
    b.Append(0x58, true, 25'906);        // 0.9 ms: no pause
    b.Append(0x42, true, 7'200'025'906); // two hours: two lines
    const std::string text = script::ScriptText(b, "t");
    EXPECT_EQ(text, "# t\nSYSTEM SET 30\nPAUSE 25 ms\nDISP ON 16\nDISP OFF\nPAUSE 3600000 ms\nPAUSE 3600000 ms\nMWRITE\n");
    ExpectRoundTrip(b, "timed");
    const script::Script s = script::ParseScript(text);
    uint64_t us = 0;
    for (const script::Step& step : s.steps)
        us += step.pauseUs;
    EXPECT_EQ(us, 7'200'025'000u);
}

// The program's own writes: the names it writes are the names it reads.
TEST(ScriptRoundTrip, ControllerSetUpWrittenByName)
{
    sim::RecordedBytes b;
    for (uint8_t v : {0x40, 0x30, 0x87, 0x07, 0x27, 0x2F, 0xEF, 0x28, 0x00})
        b.Append(v, v == 0x40);
    b.Append(0x46, true);
    b.Append(0x00, false);
    b.Append(0x00, false);
    b.Append(0x4C, true);
    b.Append(0x59, true);
    b.Append(0x16, false);
    EXPECT_EQ(script::ScriptText(b, "x"),
              "# x\nSYSTEM SET 30 87 07 27 2F EF 28 00\nCSRW 0000\nCSRDIR +1\nDISP ON 16\n");
}

// The command table is the one the log and the decoder name the codes by.
TEST(CommandNames, AreTheDecodersAndTheLogs)
{
    std::ifstream in(DT_DECODER_PD);
    ASSERT_TRUE(in) << DT_DECODER_PD;
    std::stringstream pd;
    pd << in.rdbuf();
    for (const drv::cmd::CommandName& c : drv::cmd::kCommandNames) {
        EXPECT_NE(pd.str().find(std::string("('") + c.name + "', "), std::string::npos) << c.name;
        sim::Module m;
        m.Receive(true, c.code);
        EXPECT_EQ(m.Log().back().rfind(c.name, 0), 0u) << m.Log().back();
    }
}

// ---- sending and reads -----------------------------------------------------------------------------------

struct Rig {
    drv::PortRecorder recorder;
    sim::Module module;
    drv::PortFanout fanout;
    uint16_t base = 0x378;
    drv::Bus bus{fanout, base};
    Rig()
    {
        fanout.Add(&recorder);
        fanout.Add(&module);
    }
};

// A module whose /RD answers from a list, and may fail.
class ListReader : public drv::BusReader {
public:
    std::vector<uint8_t> answers;
    size_t next = 0;
    bool fail = false;
    std::string ReadProblem() const override { return {}; }
    void Read(bool, uint8_t* into, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            into[i] = next < answers.size() ? answers[next++] : 0xEE;
    }
    bool Fetch() override { return !fail; }
    std::string ReadError() const override { return "Lesen fehlgeschlagen"; }
};

std::vector<std::string> Texts(const std::vector<script::Answer>& answers)
{
    std::vector<std::string> out;
    for (const script::Answer& a : answers)
        out.push_back(script::AnswerText(a));
    return out;
}

TEST(ScriptRunner, VirtualDisplayAnswersAndSaysSo)
{
    Rig rig;
    const script::Script s = script::ParseScript(
        "SYSTEM SET 30 87 07 27 2F EF 28 00\nCSRDIR +1\nCSRW 1234\nCSRR\nCSRW 0000\nMWRITE \"Hä\" 00\nCSRW 0000\nMREAD 3\n"
        "STATUS 2");
    ASSERT_TRUE(s.ok) << s.error.message;
    script::Runner run(s, {&rig.bus, nullptr, &rig.module, ""});
    EXPECT_EQ(run.Run(), script::Runner::State::Done);
    const std::vector<script::Answer> answers = run.TakeAnswers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].line, 4);
    EXPECT_EQ(script::AnswerText(answers[0]), "CSRR 1234 (Simulation)");
    // Hex, then the text as the text page shows it.
    EXPECT_EQ(script::AnswerText(answers[1]), "MREAD 48 E4 00 „Hä·“ (Simulation)");
    EXPECT_EQ(answers[2].bytes.size(), 2u);
    EXPECT_NE(script::AnswerText(answers[2]).find("D6 = 1 in "), std::string::npos);
    EXPECT_FALSE(run.ReadWithoutRd());
    // Every byte went through the port, as the window's writes do.
    EXPECT_EQ(testsupport::DecodeBus(rig.recorder.writes), BusOf(s));
}

TEST(ScriptRunner, ModuleAnswersAndTheVirtualDisplayStaysInStep)
{
    Rig rig;
    ListReader module;
    module.answers = {0x40, 0x34, 0x12, 0xAA, 0xBB};
    const script::Script s = script::ParseScript("STATUS\nCSRW 0100\nCSRR\nMREAD 2");
    script::Runner run(s, {&rig.bus, &module, &rig.module, ""});
    EXPECT_EQ(run.Run(), script::Runner::State::Done);
    EXPECT_EQ(Texts(run.TakeAnswers()),
              (std::vector<std::string>{"STATUS 40: D6 = 1 (Modul)", "CSRR 1234 (Modul)",
                                        "MREAD AA BB „ª»“ (Modul)"}));
    // The model read its memory too: its cursor stepped by two.
    EXPECT_EQ(rig.module.Regs().CSR, 0x0102);
}

TEST(ScriptRunner, ModuleWithoutRdHasTheVirtualDisplayAnswerAndItIsMarked)
{
    Rig rig;
    const script::Script s = script::ParseScript("CSRW 0042\nCSRR\nD 00");
    script::Runner run(s, {&rig.bus, nullptr, &rig.module, "der Parallelport hat kein /RD"});
    EXPECT_EQ(run.Run(), script::Runner::State::Done);
    const auto answers = run.TakeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].simulated);
    EXPECT_EQ(answers[0].noRead, "der Parallelport hat kein /RD");
    EXPECT_TRUE(run.ReadWithoutRd());
    EXPECT_EQ(testsupport::DecodeBus(rig.recorder.writes).size(), 5u);
}

TEST(ScriptRunner, FailedReadStopsTheScript)
{
    Rig rig;
    ListReader module;
    module.fail = true;
    const script::Script s = script::ParseScript("STATUS\nC 40\nD 30");
    script::Runner run(s, {&rig.bus, &module, &rig.module, ""});
    EXPECT_EQ(run.Run(), script::Runner::State::Failed);
    EXPECT_EQ(run.Error(), "Lesen fehlgeschlagen");
    EXPECT_EQ(run.Run(), script::Runner::State::Failed);
    EXPECT_TRUE(testsupport::DecodeBus(rig.recorder.writes).empty());
}

// Pieces of a few bytes and pauses give the same bus as one run.
TEST(ScriptRunner, PiecesAndPausesKeepTheBytes)
{
    Rig rig;
    const script::Script s = script::ParseScript("SYSTEM SET 30 87 07 27 2F EF 28 00\nPAUSE 5 ms\nMWRITE \"abcdef\"\n");
    script::Runner run(s, {&rig.bus, nullptr, &rig.module, ""});
    std::vector<uint64_t> pauses;
    int calls = 0;
    for (script::Runner::State st; (st = run.Run(3)) != script::Runner::State::Done; ++calls) {
        ASSERT_NE(st, script::Runner::State::Failed);
        if (st == script::Runner::State::Pause)
            pauses.push_back(run.PauseUs());
    }
    EXPECT_EQ(pauses, std::vector<uint64_t>{5000});
    EXPECT_GE(calls, 5);
    EXPECT_EQ(run.BytesSent(), run.BytesTotal());
    EXPECT_EQ(testsupport::DecodeBus(rig.recorder.writes), BusOf(s));
}

// Reads take from the budget: a script of reads alone comes back in pieces (a window stays responsive), and
// the answers of one piece are few, however long the script.
TEST(ScriptRunner, ReadsComeInPiecesToo)
{
    Rig rig;
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "STATUS\n";
    text += "MREAD 300\nSTATUS\n";
    const script::Script s = script::ParseScript(text);
    script::Runner run(s, {&rig.bus, nullptr, &rig.module, ""});
    std::vector<size_t> pieces;
    while (run.Run(100) != script::Runner::State::Done)
        pieces.push_back(run.TakeAnswers().size());
    pieces.push_back(run.TakeAnswers().size());
    // Ten pieces of 100 status reads; a read larger than the budget is read whole, on its own.
    ASSERT_EQ(pieces.size(), 12u);
    EXPECT_EQ(pieces[0], 100u);
    EXPECT_EQ(pieces[9], 100u);
    EXPECT_EQ(pieces[10], 1u);
    EXPECT_EQ(pieces[11], 1u);
}

// A run stopped mid-way names the line whose bytes come next, though lines of writes are sent as one.
TEST(ScriptRunner, LineOfTheNextByte)
{
    Rig rig;
    const script::Script s = script::ParseScript("C 40\n\n# x\nD 01 02\nD 03\nSTATUS\nD 04\n");
    script::Runner run(s, {&rig.bus, nullptr, &rig.module, ""});
    std::vector<int> lines;
    while (run.Current() != script::Runner::State::Done) {
        lines.push_back(run.Line());
        run.Run(1);
    }
    // STATUS takes a byte of the budget like a write.
    EXPECT_EQ(lines, (std::vector<int>{1, 4, 4, 5, 6, 7}));
    EXPECT_EQ(run.Line(), 7); // done: the last line
}

TEST(ScriptAnswer, LongMemoryReadsTakeALineForEach16Bytes)
{
    script::Answer a;
    a.kind = script::ReadKind::Memory;
    for (int i = 0; i < 20; ++i)
        a.bytes.push_back(static_cast<uint8_t>(0x41 + i));
    EXPECT_EQ(script::AnswerText(a), "MREAD 20 Bytes (Modul)\n"
                                     "  +0000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\n"
                                     "  +0010 51 52 53 54                                      QRST");
}

} // namespace
