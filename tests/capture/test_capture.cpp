// SPDX-License-Identifier: GPL-3.0-or-later
// The live capture: the samples of a real capture, cut into packets of any size, give the bytes and the
// panel its saved session gives; /CS and a /WR pulse one sample long; the channel map; what the user is
// told when the analyser is missing, busy, refuses a rate, stops early or shows no /WR edge; and, where
// libsigrok's demo driver is there, a real session.
#include "analyser.h"
#include "busvcd.h"
#include "channelmap.h"
#include "fakeseam.h"
#include "livecapture.h"
#include "recording.h"
#include "recordingfiles.h"
#include "sigrokcalls.h"
#include "srfile.h"

#include "paramname.h"
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

using captest::FakeSeam;

const std::string kData = DT_SIM_TEST_DATA;

// The samples and their layout from a saved session, as the analyser sent them.
struct Session {
    std::vector<uint8_t> samples;
    size_t unitsize = 0;
    uint64_t rate = 0;
    std::map<std::string, int> channel; // name -> bit
};

std::string Entry(zip_t* zip, const std::string& name)
{
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f)
        return {};
    std::string text;
    char buffer[65536];
    for (zip_int64_t n; (n = zip_fread(f, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    zip_fclose(f);
    return text;
}

Session LoadSession(const std::string& path)
{
    Session s;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr) << path;
    if (!zip)
        return s;
    const std::string meta = Entry(zip, "metadata");
    std::string capturefile;
    size_t pos = 0;
    while (pos < meta.size()) {
        size_t end = meta.find('\n', pos);
        if (end == std::string::npos)
            end = meta.size();
        const std::string line = meta.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "capturefile")
            capturefile = value;
        else if (key == "unitsize")
            s.unitsize = std::stoul(value);
        else if (key == "samplerate")
            s.rate = capture::ParseRate(value);
        else if (key.rfind("probe", 0) == 0)
            s.channel[value] = std::stoi(key.substr(5)) - 1;
    }
    for (int chunk = 1;; ++chunk) {
        const std::string data = Entry(zip, capturefile + "-" + std::to_string(chunk));
        if (data.empty())
            break;
        s.samples.insert(s.samples.end(), data.begin(), data.end());
    }
    zip_discard(zip);
    return s;
}

// Runs a capture over the fake's packets and keeps what it took, as the window does.
struct Captured {
    capture::CaptureShow show;
    sim::Recording rec;
    std::vector<std::string> messages;
    capture::LiveCapture::Status status;
};

Captured Capture(FakeSeam& seam, const capture::CaptureRequest& request, size_t mostPerStep = 4096)
{
    // The rate asked for is one the analyser offers (a rate it does not list is refused before a start).
    std::vector<uint64_t>& rates = seam.found.front().rates;
    if (request.rate && std::find(rates.begin(), rates.end(), request.rate) == rates.end()) {
        rates.push_back(request.rate);
        std::sort(rates.begin(), rates.end());
    }
    Captured run;
    run.show.Reset(sim::Module());
    capture::LiveCapture live(seam);
    live.Start(request);
    seam.WaitFed();
    // In steps while it runs, like the window's timer, then what is left.
    for (int i = 0; i < 3; ++i)
        run.show.Step(live, mostPerStep);
    live.Stop();
    live.Wait();
    while (run.show.Step(live, mostPerStep) > 0) {
    }
    run.messages = live.TakeMessages();
    run.status = live.Now();
    run.rec = live.TakeRecording();
    return run;
}

bool Mentions(const std::vector<std::string>& messages, const std::string& part)
{
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

// hello_bus.sr: a microcontroller's bus with DB0-DB7, nWR, RS, /CS and a write while /CS is high.
capture::ChannelMap MapOf(const Session& s)
{
    capture::ChannelMap map;
    for (int b = 0; b < 8; ++b)
        map.channel[static_cast<size_t>(b)] = s.channel.at("DB" + std::to_string(b));
    map.channel[capture::kLineWr] = s.channel.at("nWR");
    map.channel[capture::kLineA0] = s.channel.at("RS");
    map.channel[capture::kLineCs] = s.channel.at("/CS");
    return map;
}

class PacketSize : public testing::TestWithParam<size_t> {};

TEST_P(PacketSize, GivesTheBytesAndPanelOfTheSavedSession)
{
    const std::string path = kData + "/hello_bus.sr";
    const Session s = LoadSession(path);
    ASSERT_GT(s.samples.size(), 1000u);
    const sim::RecordingResult saved = sim::ReadSigrokSession(path);
    ASSERT_TRUE(saved.Ok()) << saved.error;

    FakeSeam seam;
    seam.unitsize = s.unitsize;
    const size_t bytes = GetParam() == 0 ? s.unitsize : GetParam(); // 0: one sample a packet
    seam.Packets(s.samples, bytes);
    capture::CaptureRequest request;
    request.target.driver = "fx2lafw";
    request.rate = s.rate;
    request.channels = MapOf(s);
    const Captured run = Capture(seam, request);

    const sim::Recording& got = run.rec;
    EXPECT_EQ(simtest::Bytes(got), simtest::Bytes(saved.recording));
    ASSERT_TRUE(got.bytes.HasTimes());
    for (size_t i = 0; i < got.bytes.Size(); ++i)
        ASSERT_DOUBLE_EQ(got.bytes.Seconds(i), saved.recording.bytes.Seconds(i)) << "byte " << i;
    EXPECT_EQ(run.show.Fed(), got.bytes.Size());
    sim::Replay replay(saved.recording);
    replay.Seek(replay.Size());
    EXPECT_EQ(run.show.Model().Render(0).pixels, replay.Model().Render(0).pixels);
    EXPECT_EQ(run.status.samples, s.samples.size() / s.unitsize);
    EXPECT_EQ(run.status.bytes, got.bytes.Size());
    EXPECT_FALSE(Mentions(run.messages, "vorzeitig"));
}

// One sample a packet, odd sizes that cut samples in two, and 64 KiB as fx2lafw's transfers are.
INSTANTIATE_TEST_SUITE_P(Pieces, PacketSize, testing::Values(0, 1, 3, 7, 513, 4097, 65536, 1 << 22),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

// A bus of 16 channels, samples made one by one: D0-D7 on 0-7, /WR 8, A0 9, /CS 10.
struct Bus {
    std::vector<uint8_t> samples;
    void Add(uint8_t data, bool wr, bool a0, bool cs = false, int times = 1)
    {
        const uint16_t s = static_cast<uint16_t>(data | wr << 8 | a0 << 9 | cs << 10);
        for (int i = 0; i < times; ++i) {
            samples.push_back(static_cast<uint8_t>(s));
            samples.push_back(static_cast<uint8_t>(s >> 8));
        }
    }
    // A write: the byte with /WR low for `low` samples, then /WR high for 3.
    void Write(uint8_t data, bool a0, bool cs = false, int low = 3)
    {
        Add(data, false, a0, cs, low);
        Add(static_cast<uint8_t>(~data), true, a0, cs, 3); // the lines change as /WR rises
    }
};

capture::CaptureRequest Default16(bool withCs)
{
    capture::CaptureRequest r;
    r.target.driver = "fx2lafw";
    r.rate = 12'000'000;
    if (withCs)
        r.channels.channel[capture::kLineCs] = 10;
    return r;
}

TEST(LiveCapture, CsHighPassesWritesOver)
{
    Bus bus;
    bus.Add(0, true, false, false, 4);
    bus.Write(0x40, true);
    bus.Write(0x11, false, true); // another chip's
    bus.Write(0x22, false);
    for (bool withCs : {true, false}) {
        FakeSeam seam;
        seam.Packets(bus.samples, 5);
        const Captured run = Capture(seam, Default16(withCs));
        std::vector<sim::RecordedByte> expected = {{0x40, true}, {0x22, false}};
        if (!withCs)
            expected.insert(expected.begin() + 1, {0x11, false});
        EXPECT_EQ(simtest::Bytes(run.rec), expected) << (withCs ? "/CS on 10" : "/CS not used");
    }
}

// /WR low for a single sample, at the end of a packet: taken, with the levels of that one sample.
TEST(LiveCapture, WrPulseOfOneSampleAcrossPackets)
{
    Bus bus;
    bus.Add(0, true, false, false, 3);
    bus.Add(0xA5, false, true); // sample 3: /WR low once
    bus.Add(0x00, true, false);
    bus.Add(0x00, true, false, false, 2);
    FakeSeam seam;
    seam.packets = {{bus.samples.begin(), bus.samples.begin() + 8}, {bus.samples.begin() + 8, bus.samples.end()}};
    const Captured run = Capture(seam, Default16(false));
    EXPECT_EQ(simtest::Bytes(run.rec), (std::vector<sim::RecordedByte>{{0xA5, true}}));
    ASSERT_EQ(run.rec.bytes.Size(), 1u);
    EXPECT_DOUBLE_EQ(run.rec.bytes.Seconds(0), 4 / 12e6); // the sample /WR is high again
}

TEST(LiveCapture, OtherChannels)
{
    // D0-D7 on 8-15 (reversed), /WR on 0, A0 on 3.
    capture::CaptureRequest r = Default16(false);
    std::string error;
    ASSERT_TRUE(capture::ParseChannelMap("D0=15,D1=14,D2=13,D3=12,D4=11,D5=10,D6=9,D7=8,WR=0,A0=3", r.channels, error))
        << error;
    std::vector<uint8_t> samples;
    auto add = [&](uint8_t data, bool wr, bool a0) {
        uint8_t high = 0;
        for (int b = 0; b < 8; ++b)
            high = static_cast<uint8_t>(high | (data >> b & 1) << (7 - b));
        samples.push_back(static_cast<uint8_t>(wr | a0 << 3));
        samples.push_back(high);
    };
    add(0, true, false);
    add(0x42, false, true);
    add(0x42, true, true);
    add(0x07, false, false);
    add(0x00, true, true);
    FakeSeam seam;
    seam.Packets(samples, 2);
    const Captured run = Capture(seam, r);
    EXPECT_EQ(simtest::Bytes(run.rec), (std::vector<sim::RecordedByte>{{0x42, true}, {0x07, false}}));
}

struct MapCase {
    const char* text;
    const char* expected; // ChannelMap::Text(), or the start of the refusal
    bool ok;
};

class ChannelMapText : public testing::TestWithParam<MapCase> {};

TEST_P(ChannelMapText, ReadOverTheDefault)
{
    capture::ChannelMap map;
    std::string error;
    const bool ok = capture::ParseChannelMap(GetParam().text, map, error);
    EXPECT_EQ(ok, GetParam().ok) << error;
    if (ok)
        EXPECT_EQ(map.Text(), GetParam().expected);
    else
        EXPECT_EQ(error.rfind(GetParam().expected, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelMapText,
    testing::Values(
        MapCase{"", "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=-", true},
        MapCase{"wr=12, A0=13,CS=14", "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=12,A0=13,CS=14", true},
        MapCase{"CS=15,CS=-", "Die Leitung /CS steht zweimal", false},
        MapCase{"CS=-", "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=-", true},
        MapCase{"D0=8,WR=0", "D0=8,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=0,A0=9,CS=-", true},
        MapCase{"WR=3", "Kanal 3 des Logikanalysators ist zweimal belegt: D3 und /WR.", false},
        MapCase{"CS=9", "Kanal 9 des Logikanalysators ist zweimal belegt: A0 und /CS.", false},
        MapCase{"WR=-", "Unverständlicher Kanal „-“ für /WR", false},
        MapCase{"A0=64", "Kanal 64 für A0 liegt außerhalb der Kanäle 0 bis 63.", false},
        MapCase{"WR=012", "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=12,A0=9,CS=-", true},
        MapCase{"D0=99999999999", "Kanal 99999999999 für D0 liegt außerhalb", false},
        MapCase{"D0=0x1", "Unverständlicher Kanal „0x1“ für D0", false},
        MapCase{"RD=10", "Unverständlicher Eintrag „RD=10“", false},
        MapCase{"WR", "Unverständlicher Eintrag „WR“", false},
        MapCase{"WR=8,,A0=9", "Leerer Eintrag", false}),
    [](const auto& info) { return testsupport::ParamName(info.param.text, "Default"); });

// The settings file's section, key by key: a bad key keeps its default and is named, the good ones count.
struct ChoiceCase {
    const char* name;
    std::vector<std::pair<int, std::string>> lines; // line, value
    std::vector<std::string> repeated;
    const char* map;     // ChannelMap::Text()
    const char* problem; // a part of it, or "" for none
};

class ChoiceKeyByKey : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceKeyByKey, KeepsEachGoodKey)
{
    settings::AnalyserChoiceText choice;
    for (const auto& [line, value] : GetParam().lines)
        choice.lines[static_cast<size_t>(line)] = value;
    choice.repeated = GetParam().repeated;
    std::string problem;
    const capture::CaptureRequest r = capture::RequestFromChoice(choice, problem);
    EXPECT_EQ(r.channels.Text(), GetParam().map);
    if (*GetParam().problem)
        EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
    else
        EXPECT_EQ(problem, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChoiceKeyByKey,
    testing::Values(
        ChoiceCase{"BadA0", {{0, "10"}, {capture::kLineWr, "12"}, {capture::kLineA0, "xyz"}}, {},
                   "D0=10,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=12,A0=9,CS=-", "Unverständlicher Kanal „xyz“ für A0"},
        ChoiceCase{"OutOfRange", {{0, "99"}, {capture::kLineCs, "10"}}, {},
                   "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=10", "Kanal 99 für D0 liegt außerhalb"},
        ChoiceCase{"Twice", {{capture::kLineWr, "8"}}, {"WR=8, WR=12"},
                   "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=-", "mehrmals da (WR=8, WR=12); es gilt der erste"},
        ChoiceCase{"Clash", {{0, "9"}}, {}, "D0=9,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=8,A0=9,CS=-",
                   "Kanal 9 des Logikanalysators ist zweimal belegt: D0 und A0."},
        ChoiceCase{"Good", {{capture::kLineWr, "12"}, {capture::kLineCs, "-"}}, {},
                   "D0=0,D1=1,D2=2,D3=3,D4=4,D5=5,D6=6,D7=7,WR=12,A0=9,CS=-", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnalyserSpec, DriverOptionsAndRate)
{
    capture::AnalyserSpec target;
    std::string error;
    ASSERT_TRUE(capture::ParseAnalyserSpec("fx2lafw:conn=1.2:samplerate=12M", target, error)) << error;
    EXPECT_EQ(target.driver, "fx2lafw");
    ASSERT_EQ(target.options.size(), 1u);
    EXPECT_EQ(target.options[0], (std::pair<std::string, std::string>{"conn", "1.2"}));
    EXPECT_EQ(target.rate, 12'000'000u);
    for (const char* bad : {"", ":conn=1", "fx2lafw:conn", "fx2lafw:samplerate=schnell"})
        EXPECT_FALSE(capture::ParseAnalyserSpec(bad, target, error)) << bad;
    // A key given twice is named, whichever it is.
    for (const char* twice : {"demo:samplerate=1M:samplerate=2M", "fx2lafw:conn=1.2:conn=1.3"}) {
        EXPECT_FALSE(capture::ParseAnalyserSpec(twice, target, error)) << twice;
        EXPECT_NE(error.find("steht zweimal"), std::string::npos) << twice << ": " << error;
    }
}

TEST(AnalyserRates, HighestFromEightMegahertzFirst)
{
    EXPECT_EQ(capture::DefaultRates(captest::Fx2lafw()), (std::vector<uint64_t>{48'000'000, 24'000'000, 12'000'000, 8'000'000}));
    capture::FoundAnalyser slow = captest::Fx2lafw();
    slow.rates = {100'000, 1'000'000, 4'000'000};
    EXPECT_EQ(capture::DefaultRates(slow), (std::vector<uint64_t>{4'000'000}));
    capture::FoundAnalyser range;
    range.rateMin = 1;
    range.rateMax = 1'000'000'000;
    EXPECT_EQ(capture::DefaultRates(range), (std::vector<uint64_t>{24'000'000}));
    EXPECT_EQ(capture::RateText(12'000'000), "12 MHz");
    EXPECT_EQ(capture::RateText(2'500'000), "2,5 MHz");
    EXPECT_EQ(capture::ParseRate("2,5 MHz"), 2'500'000u);
    EXPECT_EQ(capture::ParseRate("24M"), 24'000'000u);
}

// With all 16 channels an fx2lafw refuses more than 12 MHz: the best rate it takes is used.
TEST(LiveCapture, FallsBackToTheRateTheAnalyserTakes)
{
    FakeSeam seam;
    seam.refused = {48'000'000, 24'000'000};
    capture::CaptureRequest r = Default16(false);
    r.rate = 0;
    const Captured run = Capture(seam, r);
    EXPECT_EQ(seam.tried, (std::vector<uint64_t>{48'000'000, 24'000'000, 12'000'000}));
    EXPECT_EQ(run.status.rate, 12'000'000u);
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
}

struct Trouble {
    const char* name;
    std::function<void(FakeSeam&, capture::CaptureRequest&)> make;
    const char* said;
};

class CaptureTrouble : public testing::TestWithParam<Trouble> {};

TEST_P(CaptureTrouble, IsToldInFull)
{
    FakeSeam seam;
    capture::CaptureRequest r = Default16(false);
    GetParam().make(seam, r);
    capture::LiveCapture live(seam);
    live.Start(r);
    live.Wait(); // each of these ends by itself
    const std::vector<std::string> messages = live.TakeMessages();
    ASSERT_EQ(messages.size(), 1u) << GetParam().name;
    EXPECT_NE(messages[0].find(GetParam().said), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Logikanalysator"), std::string::npos) << messages[0];
    EXPECT_FALSE(live.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTrouble,
    testing::Values(
        Trouble{"none found", [](FakeSeam& s, capture::CaptureRequest&) { s.found.clear(); }, "udev-Regeln des Pakets libsigrok4"},
        Trouble{"busy", [](FakeSeam& s, capture::CaptureRequest&) { s.outcome = capture::AnalyserSeam::Outcome::Busy; }, "belegt"},
        Trouble{"rate refused",
                [](FakeSeam& s, capture::CaptureRequest&) { s.outcome = capture::AnalyserSeam::Outcome::RateRefused; },
                "nimmt die Abtastrate 12 MHz nicht an"},
        Trouble{"ended early (pulled out, overrun)",
                [](FakeSeam& s, capture::CaptureRequest&) {
                    s.endsByItself = true;
                    s.packets = {std::vector<uint8_t>(1200, 0xFF)};
                },
                "endete vorzeitig nach 0,0 s"},
        Trouble{"pulled out, as the library said",
                [](FakeSeam& s, capture::CaptureRequest&) {
                    s.endsByItself = true;
                    s.unplugged = true;
                    s.packets = {std::vector<uint8_t>(1200, 0xFF)};
                },
                "endete vorzeitig nach 0,0 s: der Logikanalysator wurde abgezogen (libusb: kein Gerät mehr)"},
        Trouble{"stopped sending, nothing said of an unplug",
                [](FakeSeam& s, capture::CaptureRequest&) {
                    s.endsByItself = true;
                    s.packets = {std::vector<uint8_t>(1200, 0xFF)};
                },
                "liefert keine Samples mehr"},
        Trouble{"too few channels",
                [](FakeSeam& s, capture::CaptureRequest&) { s.found.front().channels.resize(8); }, "hat 8 Kanäle"}),
    [](const testing::TestParamInfo<Trouble>& info) {
        std::string n;
        for (char c : std::string(info.param.name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                n += c;
        return n;
    });

// The stream stops while the library still runs: noticed from the owner's side, and the capture ends.
TEST(LiveCapture, SilenceEndsItEarly)
{
    FakeSeam seam;
    seam.packets = {std::vector<uint8_t>(2400, 0xFF)};
    capture::LiveCapture live(seam);
    live.Start(Default16(false));
    ASSERT_TRUE(seam.WaitFed());
    live.Watch(capture::LiveCapture::Clock::now());
    EXPECT_TRUE(live.TakeMessages().empty());
    live.Watch(capture::LiveCapture::Clock::now() + capture::kSilence + std::chrono::seconds(1));
    live.Wait(); // it stopped the library itself
    const std::vector<std::string> messages = live.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("endete vorzeitig"), std::string::npos) << messages[0];
    EXPECT_EQ(live.Now().samples, 1200u); // what came is kept
}

TEST(LiveCapture, NoWrEdgeIsSaidOnceWhileItRuns)
{
    FakeSeam seam;
    capture::CaptureRequest r = Default16(false);
    r.rate = 1000; // 3 s of samples are 3000
    for (int i = 0; i < 4; ++i)
        seam.packets.push_back(std::vector<uint8_t>(2000, 0xFF)); // /WR stays high
    const Captured run = Capture(seam, r);
    ASSERT_EQ(run.messages.size(), 2u); // with the warning for a rate below 8 MHz
    EXPECT_NE(run.messages[0].find("unter 8 MHz"), std::string::npos) << run.messages[0];
    EXPECT_NE(run.messages[1].find("keine steigende Flanke von /WR (Kanal 8)"), std::string::npos) << run.messages[1];
}

// A library that does not let go at Stop: given up after the time allowed, what came kept, no hang.
TEST(LiveCapture, LibraryThatDoesNotLetGoIsGivenUp)
{
    FakeSeam seam;
    seam.deaf = true;
    Bus bus;
    bus.Add(0, true, false, false, 2);
    bus.Write(0x40, true);
    seam.Packets(bus.samples, 64);
    capture::LiveCapture live(seam);
    live.Start(Default16(false));
    ASSERT_TRUE(seam.WaitFed());
    live.Stop();
    EXPECT_FALSE(live.WaitFor(std::chrono::milliseconds(200)));
    EXPECT_TRUE(live.Abandoned());
    EXPECT_EQ(simtest::Bytes(live.TakeRecording()), (std::vector<sim::RecordedByte>{{0x40, true}}));
    live.Start(Default16(false)); // refused while the library is held
    EXPECT_TRUE(seam.tried.size() == 1);
    // Let the thread end before the capture goes.
    seam.Release();
    while (live.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// fx2lafw with all 16 channels lists nothing above 12 MHz: 24 MHz is refused before any start (a start the
// driver refuses can leave libsigrok hanging), naming what it offers with that many channels.
TEST(LiveCapture, RateNotOfferedIsRefusedBeforeAStart)
{
    FakeSeam seam;
    seam.found.front().rates = {20'000, 1'000'000, 8'000'000, 12'000'000};
    seam.endsByItself = true;
    capture::CaptureRequest r = Default16(false);
    r.rate = 24'000'000;
    capture::LiveCapture live(seam);
    live.Start(r);
    live.Wait();
    EXPECT_TRUE(seam.tried.empty());
    const std::vector<std::string> messages = live.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("nimmt die Abtastrate 24 MHz mit 16 Kanälen nicht an; mit 16 Kanälen bietet er 20 kHz, "
                               "1 MHz, 8 MHz, 12 MHz."),
              std::string::npos)
        << messages[0];
}

// The recording's limit: said once, the capture stopped there, what came kept; the time stops with it.
TEST(LiveCapture, RecordingLimitEndsTheCaptureAndIsSaid)
{
    // A byte every 2 samples: /WR low, then high.
    std::vector<uint8_t> writes;
    for (int i = 0; i < 1 << 16; ++i)
        writes.insert(writes.end(), {0x55, 0x00, 0x55, 0x01}); // /WR low, then high: one byte
    FakeSeam seam;
    const size_t packets = sim::kMaxRecordedBytes / (1 << 16) + 2;
    for (size_t i = 0; i < packets; ++i)
        seam.packets.push_back(writes);
    capture::LiveCapture live(seam);
    live.Start(Default16(false));
    ASSERT_TRUE(seam.WaitFed());
    for (int i = 0; i < 200 && live.Running(); ++i) {
        live.Watch(capture::LiveCapture::Clock::now()); // as the window's timer does
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(live.Running()) << "the capture goes on past the limit";
    live.Stop();
    live.Wait();
    const std::vector<std::string> messages = live.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("die Grenze von 16.000.000 Bytes erreicht und endet dort"), std::string::npos)
        << messages[0];
    EXPECT_EQ(live.Now().bytes, sim::kMaxRecordedBytes);
    EXPECT_LT(live.Now().samples, 2 * sim::kMaxRecordedBytes + 2 * (1u << 16)); // no samples counted after it
    EXPECT_EQ(live.TakeRecording().bytes.Size(), sim::kMaxRecordedBytes);
}

// More than 64 channels: samples of 9 bytes, read at their true stride, cut anywhere.
TEST(LiveCapture, SamplesWiderThanEightBytes)
{
    Bus bus;
    bus.Add(0, true, false, false, 2);
    bus.Write(0x40, true);
    bus.Write(0x12, false);
    bus.Write(0xA7, false, false, 1);
    std::vector<uint8_t> wide;
    for (size_t i = 0; i < bus.samples.size(); i += 2)
        wide.insert(wide.end(), {bus.samples[i], bus.samples[i + 1], 0xFF, 0, 0, 0, 0xFF, 0, 0x5A});
    for (size_t piece : {size_t{9}, size_t{4}, size_t{13}, size_t{1000}}) {
        FakeSeam seam;
        seam.unitsize = 9;
        seam.Packets(wide, piece);
        const Captured run = Capture(seam, Default16(false));
        EXPECT_EQ(simtest::Bytes(run.rec), (std::vector<sim::RecordedByte>{{0x40, true}, {0x12, false}, {0xA7, false}}))
            << piece << "-byte packets";
        EXPECT_EQ(run.status.samples, wide.size() / 9) << piece << "-byte packets";
        ASSERT_EQ(run.rec.bytes.Size(), 3u);
        EXPECT_DOUBLE_EQ(run.rec.bytes.Seconds(2), 15 / 12e6); // the sample /WR rose at, counted at 9 bytes each
    }
}

// libsigrok's session calls, each made to fail in turn: the capture says which one, and nothing is passed on.
struct SessionHooks {
    capture::SessionCalls saved = capture::CurrentSessionCalls();
    ~SessionHooks() { capture::CurrentSessionCalls() = saved; }
};

std::unique_ptr<capture::AnalyserSeam> DemoSeam(capture::CaptureRequest& request)
{
    std::unique_ptr<capture::AnalyserSeam> seam = capture::MakeSigrokSeam();
    std::string error;
    EXPECT_TRUE(capture::ParseAnalyserSpec("demo:logic_channels=16", request.target, error));
    request.rate = 1'000'000;
    if (seam->Scan(request.target, error).empty())
        return nullptr;
    return seam;
}

struct FailingCall {
    const char* name;
    void (*hook)(capture::SessionCalls&);
};

class SessionCallFails : public testing::TestWithParam<FailingCall> {};

TEST_P(SessionCallFails, IsSaidAndNothingRuns)
{
    SessionHooks hooks;
    capture::CaptureRequest r;
    const std::unique_ptr<capture::AnalyserSeam> seam = DemoSeam(r);
    if (!seam)
        GTEST_SKIP() << "libsigrok has no demo driver here";
    GetParam().hook(capture::CurrentSessionCalls());
    capture::LiveCapture live(*seam);
    live.Start(r);
    for (int i = 0; i < 500 && live.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(live.Running()) << "a capture runs without " << GetParam().name;
    live.Stop();
    live.Wait();
    const std::vector<std::string> messages = live.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("lässt sich mit 1 MHz nicht starten (libsigrok: " + std::string(GetParam().name) + ": "),
              std::string::npos)
        << messages.back();
    EXPECT_EQ(live.Now().samples, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SessionCallFails,
    testing::Values(FailingCall{"sr_session_new",
                                [](capture::SessionCalls& c) {
                                    c.sessionNew = [](sr_context*, sr_session** s) {
                                        *s = nullptr;
                                        return int(SR_ERR_MALLOC);
                                    };
                                }},
                    FailingCall{"sr_session_dev_add",
                                [](capture::SessionCalls& c) {
                                    c.devAdd = [](sr_session*, sr_dev_inst*) { return int(SR_ERR_BUG); };
                                }},
                    FailingCall{"sr_session_datafeed_callback_add",
                                [](capture::SessionCalls& c) {
                                    c.callbackAdd = [](sr_session*, sr_datafeed_callback, void*) { return int(SR_ERR_ARG); };
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A start that hangs inside the library: Stop() returns without waiting for it.
std::mutex gateMutex;
std::condition_variable gateChanged;
bool gateEntered = false, gateOpen = false;

int HangingStart(sr_session* session)
{
    std::unique_lock lock(gateMutex);
    gateEntered = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [] { return gateOpen; });
    lock.unlock();
    return sr_session_start(session);
}

TEST(SigrokDemo, StopDoesNotWaitForAStartThatHangs)
{
    SessionHooks hooks;
    capture::CaptureRequest r;
    const std::unique_ptr<capture::AnalyserSeam> seam = DemoSeam(r);
    if (!seam)
        GTEST_SKIP() << "libsigrok has no demo driver here";
    capture::CurrentSessionCalls().start = HangingStart;
    capture::LiveCapture live(*seam);
    live.Start(r);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(10), [] { return gateEntered; }));
    }
    // Opens the gate after a while in any case, so a Stop() that waits for the start ends too.
    std::thread opener([] {
        std::unique_lock lock(gateMutex);
        gateChanged.wait_for(lock, std::chrono::seconds(3), [] { return gateOpen; });
        gateOpen = true;
        gateChanged.notify_all();
    });
    live.Stop();
    bool openedBeforeStopReturned = false;
    {
        std::lock_guard lock(gateMutex);
        openedBeforeStopReturned = gateOpen;
        gateOpen = true;
        gateChanged.notify_all();
    }
    opener.join();
    EXPECT_FALSE(openedBeforeStopReturned) << "Stop() waited for the start";
    live.Wait(); // the session, once started, sees the Stop and ends
    EXPECT_FALSE(live.Running());
    EXPECT_EQ(live.Now().samples, 0u);
    for (const std::string& m : live.TakeMessages())
        EXPECT_EQ(m.find("vorzeitig"), std::string::npos) << m;
}

// A capture given up takes nothing more, however much its library goes on sending.
TEST(LiveCapture, GivenUpTakesNothingMore)
{
    FakeSeam seam;
    seam.deaf = true;
    seam.chatty = true;
    Bus bus;
    bus.Add(0, true, false, false, 2);
    bus.Write(0x40, true);
    seam.Packets(bus.samples, 64);
    capture::LiveCapture live(seam);
    live.Start(Default16(false));
    ASSERT_TRUE(seam.WaitFed());
    live.Stop();
    EXPECT_FALSE(live.WaitFor(std::chrono::milliseconds(50)));
    const capture::LiveCapture::Status before = live.Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(live.Now().samples, before.samples);
    EXPECT_EQ(live.TakeRecording().bytes.Size(), before.bytes);
    seam.Release();
    while (live.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A saved capture that cannot be written whole leaves the file named as it was, and nothing beside it.
TEST(SavedCapture, NeverLeavesAPartUnderItsName)
{
    char folder[] = "/tmp/capture-save-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/capture.vcd";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("old\n", f);
        std::fclose(f);
    }
    sim::Recording rec;
    rec.bytes = sim::RecordedBytes(sim::TimeBase::TicksPerSecond(12e6));
    for (uint64_t i = 0; i < 200'000; ++i)
        rec.bytes.Append(static_cast<uint8_t>(i * 37), i % 64 == 0, 12 * i + 12);
    // A file may grow to 64 KB here: the capture (about 7 MB) fails on the way.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 65536;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const int error = sim::SaveBusVcd(rec, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(error, EFBIG);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old\n");
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1u) << "a part left beside it";
    // Whole, it replaces the file and reads back.
    ASSERT_EQ(sim::SaveBusVcd(rec, path), 0);
    const sim::RecordingResult back = sim::ReadRecording(path);
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_EQ(back.recording.bytes.Size(), rec.bytes.Size());
    std::filesystem::remove_all(folder);
}

// libsigrok's demo driver: a real session on its own thread, stopped from outside.
TEST(SigrokDemo, RunsUntilStopped)
{
    const std::unique_ptr<capture::AnalyserSeam> seam = capture::MakeSigrokSeam();
    std::string error;
    capture::AnalyserSpec target;
    ASSERT_TRUE(capture::ParseAnalyserSpec("demo:logic_channels=16", target, error));
    const std::vector<capture::FoundAnalyser> found = seam->Scan(target, error);
    if (found.empty())
        GTEST_SKIP() << "libsigrok has no demo driver here: " << error;
    EXPECT_EQ(found.front().channels.size(), 16u);
    capture::LiveCapture live(*seam);
    capture::CaptureRequest r;
    r.target = target;
    r.rate = 1'000'000;
    live.Start(r);
    while (live.Now().samples < 100'000 && live.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(live.Running());
    live.Stop();
    live.Wait();
    EXPECT_FALSE(live.Running());
    EXPECT_EQ(live.Now().rate, 1'000'000u);
    EXPECT_GE(live.Now().samples, 100'000u);
    for (const std::string& m : live.TakeMessages())
        EXPECT_EQ(m.find("vorzeitig"), std::string::npos) << m;
}

} // namespace
