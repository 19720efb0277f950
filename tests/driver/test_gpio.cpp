// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO back end against a fake chip that rebuilds the bus from its line levels, as the module would.
#include "busdecode.h"
#include "bus.h"
#include "gpiosink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>

namespace {

using testsupport::BusByte;
using testsupport::C;
using testsupport::D;

// Drives drv::GpioSink with a simulated chip and checks which lines it requests, in what order,
// and which bus bytes come out; further tests cover parsing of the chip text and the messages for
// failed opens. Bytes written to a drv::Bus reach the sink, which sets line levels on the fake,
// and the fake rebuilds each byte from those levels. The log lives outside the fake, so requests
// and releases can still be checked once the sink and its chip are gone. A fixture test calls Open
// before it uses the sink, and a changed port must also be announced through SetPortAddress.
struct ChipLog {
    struct Group {
        std::vector<unsigned> offsets;
        // Levels as given at the request; later Set calls change only the levels map below, so the
        // idle state stays checkable.
        std::vector<int> firstLevels;
        bool released = false;
    };
    std::vector<Group> groups;
    std::vector<std::string> events; // "request 1", "set 0", "sleep 1", "release 2"
    // Current level by line offset on the chip, not by role.
    std::map<unsigned, int> levels;
    // Counts Set calls only; requests and releases are left out.
    int sets = 0;
};

// Levels per line; a byte is taken at each rising edge of /WR, with A0 and D0-D7 at that moment.
class FakeChip : public drv::GpioChip {
public:
    // The log is held by reference and must outlive the chip; the line table is copied.
    FakeChip(ChipLog& log, const std::array<int, drv::kGpioRoles>& lines) : log_(log), lines_(lines) {}

    std::string Name() const override { return "gpiochip0"; }
    unsigned LineCount() const override { return lineCount; }
    std::optional<std::string> Holder(unsigned offset) override
    {
        // An entry with an empty name still means the line is taken, by a holder that gives no
        // name; only a missing entry means free.
        auto it = holders.find(offset);
        return it == holders.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
    {
        // The field holds a positive errno and is returned negated. Nothing is logged on this
        // path, so a failed request leaves no group behind to release.
        if (failRequest)
            return -failRequest;
        // The handle is the index in log.groups, so "set 3" in the events refers to log.groups[3].
        const int group = static_cast<int>(log_.groups.size());
        log_.groups.push_back({offsets, levels});
        log_.events.push_back("request " + std::to_string(group));
        for (size_t i = 0; i < offsets.size(); ++i)
            log_.levels[offsets[i]] = levels[i];
        return group;
    }
    // The levels run parallel to the offsets given when the group was requested, so their order
    // there decides which line gets which value.
    int Set(int group, const int* levels) override
    {
        ++log_.sets;
        log_.events.push_back("set " + std::to_string(group));
        const auto& offsets = log_.groups.at(group).offsets;
        // Taken before the loop, since the group being set may be the strobe itself. Level uses
        // at(), so a Set before /WR has been requested would throw.
        const int wrBefore = Level(drv::kGpioWr);
        for (size_t i = 0; i < offsets.size(); ++i) {
            int& level = log_.levels[offsets[i]];
            // Counts every other line that moves while /WR was low at the start of the call,
            // including one that moves in the same call that raises /WR. Changing data in the call
            // that lowers /WR is allowed.
            if (level != levels[i] && wrBefore == 0 && offsets[i] != Line(drv::kGpioWr))
                ++changesWhileStrobed;
            level = levels[i];
        }
        // Only the low to high edge takes a byte, after all levels of the call are in place. Roles
        // 0 to 7 double as bit numbers: with only D0 and D6 high the value is 0x01 | 0x40 = 0x41.
        if (wrBefore == 0 && Level(drv::kGpioWr) == 1) {
            uint8_t value = 0;
            for (int bit = 0; bit < 8; ++bit)
                value |= static_cast<uint8_t>(Level(bit) << bit);
            bytes.push_back({Level(drv::kGpioA0) == 1, value});
        }
        return 0;
    }
    void Release(int group) override
    {
        // The entry is marked rather than erased, so the handles of the other groups stay valid.
        log_.groups.at(group).released = true;
        log_.events.push_back("release " + std::to_string(group));
    }

    // Only for roles that have a line: an omitted one is stored as -1, and its cast gives an
    // offset that Level would not find.
    unsigned Line(int role) const { return static_cast<unsigned>(lines_[role]); }
    int Level(int role) const { return log_.levels.at(Line(role)); }

    unsigned lineCount = 54;
    std::map<unsigned, std::string> holders;
    int failRequest = 0;
    std::vector<BusByte> bytes;
    int changesWhileStrobed = 0;

private:
    ChipLog& log_;
    std::array<int, drv::kGpioRoles> lines_;
};

// A text that does not parse marks the test as failed but does not stop it; the caller goes on
// with a default choice.
drv::GpioChoice Choice(const std::string& text)
{
    std::string error;
    auto choice = drv::ParseGpioChoice(text, error);
    EXPECT_TRUE(choice) << error;
    return choice.value_or(drv::GpioChoice {});
}

class GpioBus : public ::testing::Test {
protected:
    // A fresh chip and sink each time (the old sink releases its lines first).
    void Open(const std::string& text = "gpiochip0", std::function<void(FakeChip&)> prepare = {})
    {
        // Must come before the log is cleared: the old sink's release looks up its groups in the
        // log with at(), which would throw on an empty one.
        sink.reset();
        log = {};
        const drv::GpioChoice choice = Choice(text);
        auto fake = std::make_unique<FakeChip>(log, choice.lines);
        // A plain pointer for looking at the chip; ownership moves to the sink below, so it must
        // not be used after the sink is reset.
        chip = fake.get();
        // Has to run before the sink is built, because the constructor already checks and requests
        // the lines.
        if (prepare)
            prepare(*fake);
        // The sleep is only logged, so the test does not wait and the pause can be checked in
        // order with the requests.
        sink = std::make_unique<drv::GpioSink>(std::move(fake), choice, [this](int ms) {
            log.events.push_back("sleep " + std::to_string(ms));
        });
        port = 0x378;
    }
    // Declared before the sink and therefore destroyed after it, so the last release still finds
    // the log.
    ChipLog log;
    FakeChip* chip = nullptr;
    std::unique_ptr<drv::GpioSink> sink;
    uint16_t port = 0x378;
};

TEST_F(GpioBus, RequestsEachLineOnceWithIdleLevelsAndPulsesReset)
{
    Open();
    ASSERT_TRUE(sink->Ok()) << sink->Error();
    EXPECT_EQ(sink->Description(), "GPIO gpiochip0, 13 Leitungen");
    // /WR high before anything else comes up; D and A0 low; /RD high, /CS low; RES low for 1 ms.
    ASSERT_EQ(log.groups.size(), 4u);
    // /WR is requested alone, so it is already held high when the data lines start to be driven.
    EXPECT_EQ(log.groups[0].offsets, (std::vector<unsigned> {26}));
    EXPECT_EQ(log.groups[0].firstLevels, (std::vector<int> {1}));
    EXPECT_EQ(log.groups[1].offsets, (std::vector<unsigned> {4, 17, 27, 22, 5, 6, 13, 19, 21}));
    EXPECT_EQ(log.groups[1].firstLevels, std::vector<int>(9, 0));
    EXPECT_EQ(log.groups[2].offsets, (std::vector<unsigned> {20, 16}));
    EXPECT_EQ(log.groups[2].firstLevels, (std::vector<int> {1, 0}));
    EXPECT_EQ(log.groups[3].firstLevels, (std::vector<int> {0}));
    // The closing "set 3" raises RES after the pause; the bus groups need no Set, as their request
    // already gave the idle levels.
    EXPECT_EQ(log.events, (std::vector<std::string> {"request 0", "request 1", "request 2", "request 3", "sleep 1",
                                                      "set 3"}));
    EXPECT_EQ(chip->Level(drv::kGpioRes), 1);
    // From here on only the log may be read; the chip went with the sink.
    sink.reset();
    for (const auto& g : log.groups)
        EXPECT_TRUE(g.released);
}

TEST_F(GpioBus, WithoutOptionalLinesOnlyBusAndStrobeAreRequested)
{
    // Both "-" and an empty field leave out an optional line. Without RES there is no reset pulse
    // either, hence no sleep in the events.
    Open("gpiochip0:0,1,2,3,4,5,6,7,8,9,-,,");
    ASSERT_TRUE(sink->Ok()) << sink->Error();
    EXPECT_EQ(sink->Description(), "GPIO gpiochip0, 10 Leitungen");
    EXPECT_EQ(log.events, (std::vector<std::string> {"request 0", "request 1"}));
}

TEST_F(GpioBus, BytesOnTheLinesAreTheBusBytesInOrder)
{
    Open();
    drv::Bus bus(*sink, port);
    bus.WriteCommand(0x40);
    // The repeated 0xFF changes no data line, so it shows that every byte gets its own strobe.
    for (int v : {0x30, 0x87, 0x07, 0xFF, 0xFF, 0x00})
        bus.WriteData(v);
    bus.WriteCommand(0x42);
    bus.WriteCommand(0x59);
    bus.WriteData(0x59); // same byte, A0 alone changes
    bus.Flush();
    const std::vector<BusByte> expected = {C(0x40), D(0x30), D(0x87), D(0x07), D(0xFF), D(0xFF),
                                           D(0x00), C(0x42), C(0x59), D(0x59)};
    EXPECT_EQ(chip->bytes, expected);
    EXPECT_EQ(chip->changesWhileStrobed, 0);
    EXPECT_EQ(chip->Level(drv::kGpioWr), 1);
    EXPECT_EQ(chip->Level(drv::kGpioA0), 0);
}

TEST_F(GpioBus, CommandAtTheEndOfAnOperationLeavesA0LowAfterTheFlush)
{
    Open();
    drv::Bus bus(*sink, port);
    bus.WriteCommand(0x58);
    EXPECT_EQ(chip->Level(drv::kGpioA0), 1); // waits for the next strobe …
    bus.Flush();
    EXPECT_EQ(chip->Level(drv::kGpioA0), 0); // … or the end of the operation
}

// Any base the settings file or the port dialog gives, also the top one whose control register wraps.
TEST_F(GpioBus, FollowsThePortAddress)
{
    // The control register of a parallel port lies at base + 2: for 0xFFFE that is 0x10000, which
    // wraps to 0 in 16 bits.
    for (const uint16_t base : {0x278, 0x3BC, 0x2000, 0xFFFE}) {
        SCOPED_TRACE(base);
        Open();
        drv::Bus bus(*sink, port);
        bus.WriteData(0x11);
        // The bus sees the new address at once through its reference, while the sink still listens
        // on the old one; the byte 0x22 written in between must be dropped.
        port = base;
        bus.WriteData(0x22); // not our port yet
        sink->SetPortAddress(base);
        bus.WriteCommand(0x40);
        bus.WriteData(0x33);
        port = 0x378;
        bus.WriteData(0x44); // no longer ours
        bus.Flush();
        // Neither 0x22 nor 0x44 may appear: each was written while the bus and the sink disagreed
        // about the port.
        EXPECT_EQ(chip->bytes, (std::vector<BusByte> {D(0x11), C(0x40), D(0x33)}));
    }
}

// A graphics page as the transfer sends it: CSRW, address, MWRITE, 9,600 bytes, the cursor put back.
TEST_F(GpioBus, AtMostThreeRequestsPerByteOverAGraphicsPage)
{
    struct Case {
        const char* name;
        std::function<int(int)> byte;
        // Upper limit of Set calls per byte. Two are needed for the strobe's edges and a third may
        // change the data; a blank page needs no data change, and 2.01 leaves room for about 96
        // extra calls over 9,607 bytes.
        double most;
    };
    // A fixed seed keeps the dithered page the same on each run.
    std::mt19937 random(7);
    const Case cases[] = {
        {"dithered", [&](int) { return static_cast<int>(random() & 0xFF); }, 3.0},
        {"every byte differs", [](int i) { return i % 2 ? 0xAA : 0x55; }, 3.0},
        {"blank", [](int) { return 0; }, 2.01},
    };
    for (const Case& c : cases) {
        Open();
        drv::Bus bus(*sink, port);
        // Leaves out the Set that ended the reset pulse in Open.
        const int before = log.sets;
        bus.WriteCommand(0x46);
        bus.WriteAddress(0x1000);
        bus.WriteCommand(0x42);
        for (int i = 0; i < 9600; ++i)
            bus.WriteData(c.byte(i));
        bus.WriteCommand(0x46);
        bus.WriteAddress(0);
        bus.Flush();
        const double perByte = static_cast<double>(log.sets - before) / static_cast<double>(chip->bytes.size());
        // 1 + 2 for the cursor, 1 for MWRITE, 9,600 data bytes, and 1 + 2 to put the cursor back.
        EXPECT_EQ(chip->bytes.size(), 9607u) << c.name;
        EXPECT_LE(perByte, c.most) << c.name;
        EXPECT_EQ(chip->changesWhileStrobed, 0) << c.name;
    }
}

TEST_F(GpioBus, RefusalsNameTheLineAndLeaveNothingRequested)
{
    struct Case {
        const char* text;
        std::function<void(FakeChip&)> prepare;
        std::string message;
    };
    const Case cases[] = {
        {"gpiochip0:0,1,2,3,4,5,6,7,8,16", {},
         "GPIO-Leitung 16 (A0) gibt es auf gpiochip0 nicht: der Chip hat die Leitungen 0 bis 15"},
        {"gpiochip0:0,1,2,3,4,5,6,7,8,9,10,3", {}, "GPIO-Leitung 3 ist doppelt vergeben (D3 und /CS)"},
        {"gpiochip0:0,1,2,3,4,5,6,7,8,9", [](FakeChip& f) { f.holders[5] = "gpioset"; },
         "GPIO-Leitung 5 (D5) auf gpiochip0 belegt von „gpioset“"},
        {"gpiochip0:0,1,2,3,4,5,6,7,8,9", [](FakeChip& f) { f.holders[8] = ""; },
         "GPIO-Leitung 8 (/WR) auf gpiochip0 belegt von einem anderen Programm"},
        {"gpiochip0:0,1,2,3,4,5,6,7,8,9", [](FakeChip& f) { f.failRequest = EIO; },
         "GPIO-Leitungen auf gpiochip0 können nicht angefordert werden: Input/output error"},
    };
    for (const Case& c : cases) {
        Open(c.text, [&](FakeChip& f) {
            f.lineCount = 16;
            if (c.prepare)
                c.prepare(f);
        });
        EXPECT_FALSE(sink->Ok()) << c.text;
        EXPECT_EQ(sink->Error(), c.message) << c.text;
        for (const auto& g : log.groups)
            EXPECT_TRUE(g.released) << c.text;
        drv::Bus bus(*sink, port);
        // A refused sink must ignore bus writes: the event count taken here may not grow, which
        // rules out any Set or new request.
        const size_t events = log.events.size();
        bus.WriteCommand(0x40);
        EXPECT_EQ(log.events.size(), events) << c.text;
    }
}

TEST_F(GpioBus, ALineTakenBetweenCheckAndRequestIsNamedToo)
{
    // The strobe is requested; then someone takes a data line before the bus group is asked for.
    class Racing : public FakeChip {
    public:
        using FakeChip::FakeChip;
        int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
        {
            if (offsets.size() > 1) {
                holders[offsets[2]] = "other";
                return -EBUSY;
            }
            return FakeChip::Request(offsets, levels);
        }
    };
    const drv::GpioChoice choice = Choice("gpiochip0");
    drv::GpioSink racing(std::make_unique<Racing>(log, choice.lines), choice, [](int) {});
    EXPECT_FALSE(racing.Ok());
    EXPECT_EQ(racing.Error(), "GPIO-Leitung 27 (D2) auf gpiochip0 belegt von „other“");
    // The refused bus group was never logged, so the strobe is the only group, and it must have
    // been given back.
    ASSERT_EQ(log.groups.size(), 1u);
    EXPECT_TRUE(log.groups[0].released);
}

TEST(GpioChoice, ParsesChipAndLines)
{
    struct Case {
        const char* text;
        std::string chip;
        std::array<int, drv::kGpioRoles> lines;
    };
    // Values are assigned by position (D0 to D7, /WR, A0, /RD, /CS, RES), and blanks around them
    // are skipped. Omitted optional lines become -1, and the chip name is kept as typed.
    const Case cases[] = {
        {"gpiochip0", "gpiochip0", drv::DefaultGpioLines()},
        {"/dev/gpiochip4:0,1,2,3,4,5,6,7,8,9", "/dev/gpiochip4", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1}},
        {"pinctrl-rp1: 9, 8,7,6,5,4,3,2,1,0,-,11,12", "pinctrl-rp1", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, 11, 12}},
        {"1:10,11,12,13,14,15,16,17,18,19,20", "1", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, -1, -1}},
    };
    for (const Case& c : cases) {
        const drv::GpioChoice choice = Choice(c.text);
        EXPECT_EQ(choice.chip, c.chip) << c.text;
        EXPECT_EQ(choice.lines, c.lines) << c.text;
    }
    // The default set stays off the Pi's EEPROM (0, 1), I2C (2, 3), SPI0 (7-11) and UART (14, 15) pins.
    for (int line : drv::DefaultGpioLines())
        for (int taken : {0, 1, 2, 3, 7, 8, 9, 10, 11, 14, 15})
            EXPECT_NE(line, taken);
    EXPECT_EQ(Choice("gpiochip0").LineCount(), 13);
}

TEST(GpioChoice, MalformedTextIsRefusedWithTheReason)
{
    // Only the reason differs per case; the frame around it is added in the loop. The role in a
    // message follows from the position: the third value is D2, the ninth /WR, the tenth A0.
    const std::pair<const char*, const char*> cases[] = {
        {"", "kein Chip angegeben"},
        {":1,2,3,4,5,6,7,8,9,10", "kein Chip angegeben"},
        {"gpiochip0:", "nach dem Doppelpunkt keine Leitungen angegeben"},
        {"gpiochip0: \t", "nach dem Doppelpunkt keine Leitungen angegeben"},
        {"gpiochip0:5", "10 bis 13 Leitungen erwartet, 1 angegeben"},
        {"gpiochip0:1,2,3,4,5,6,7,8,9", "10 bis 13 Leitungen erwartet, 9 angegeben"},
        {"gpiochip0:1,2,3,4,5,6,7,8,9,10,11,12,13,14", "10 bis 13 Leitungen erwartet, 14 angegeben"},
        {"gpiochip0:1,2,3,4,5,6,7,8,9,x", "„x“ (A0) ist keine Leitungsnummer"},
        {"gpiochip0:1,2,3,4,5,6,7,8,9,-4", "„-4“ (A0) ist keine Leitungsnummer"},
        {"gpiochip0:1,2,3,4,5,6,7,8,99999,10", "„99999“ (/WR) ist keine Leitungsnummer"},
        {"gpiochip0:1,2,3,4,5,6,7,8,-,10", "die Leitung für /WR fehlt"},
        {"gpiochip0:1,2,,4,5,6,7,8,9,10", "die Leitung für D2 fehlt"},
        {"gpiochip0:1,2,3,4,5,6,7,8,9, -", "die Leitung für A0 fehlt"},
    };
    for (const auto& [text, reason] : cases) {
        std::string error;
        EXPECT_FALSE(drv::ParseGpioChoice(text, error)) << text;
        EXPECT_EQ(error, "Ungültige GPIO-Angabe „" + std::string(text) + "“: " + reason +
                             " (Form: CHIP[:D0,D1,D2,D3,D4,D5,D6,D7,WR,A0[,RD[,CS[,RES]]]])")
            << text;
    }
}

TEST(GpioOpen, FailuresSayWhatIsMissing)
{
    // Joining the device's group is advised only where the group may open it and is not root.
    const std::string udev = "die udev-Regel aus der README (GPIO, Permissions) gibt die Chips der Gruppe gpio, "
                             "dann sudo usermod -aG gpio $USER und neu anmelden";
    // The access pair holds the device's group and whether that group may open it. EACCES and
    // EPERM lead to the same kind of advice.
    const struct {
        drv::GpioDeviceAccess access;
        int err;
        std::string message;
    } denied[] = {
        {{"gpio", true}, EACCES,
         "Keine Berechtigung für /dev/gpiochip1 (Gruppe gpio): sudo usermod -aG gpio $USER, dann neu anmelden"},
        {{"plugdev", true}, EPERM,
         "Keine Berechtigung für /dev/gpiochip1 (Gruppe plugdev): sudo usermod -aG plugdev $USER, dann neu anmelden"},
        {{"root", false}, EACCES, "Keine Berechtigung für /dev/gpiochip1 (Gruppe root): die Gruppe hat keinen Zugriff; " + udev},
        {{"root", true}, EACCES, "Keine Berechtigung für /dev/gpiochip1 (Gruppe root): " + udev},
        {{"gpio", false}, EACCES, "Keine Berechtigung für /dev/gpiochip1 (Gruppe gpio): die Gruppe hat keinen Zugriff; " + udev},
    };
    for (const auto& c : denied)
        EXPECT_EQ(drv::GpioOpenError("gpiochip1", "/dev/gpiochip1", c.err, c.access), c.message) << c.access.group;
    // Through libgpiod, no chip needed: a name without a device or label, a path that is none, a file.
    struct Case {
        const char* name;
        std::string message;
    };
    // A bare number stands for /dev/gpiochip plus that number, and a path is taken as it is; only
    // a plain name is also looked for as a label, so only its message mentions both.
    const Case cases[] = {
        {"gpiochip-none",
         "GPIO-Chip gpiochip-none nicht gefunden: weder /dev/gpiochip-none noch ein Chip mit dieser Bezeichnung"},
        {"987", "GPIO-Chip 987 nicht gefunden: /dev/gpiochip987 gibt es nicht"},
        {"/nowhere/gpiochip0", "GPIO-Chip /nowhere/gpiochip0 nicht gefunden: /nowhere/gpiochip0 gibt es nicht"},
        {"/dev/null", "/dev/null ist kein GPIO-Chip"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(drv::OpenGpioChip(c.name, error), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        // OpenGpio must pass on the reason from opening the chip unchanged.
        EXPECT_EQ(drv::OpenGpio(c.name, error), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
    // The line list's own fault is told before the chip is looked for.
    std::string error;
    EXPECT_EQ(drv::OpenGpio("gpiochip-none:1,2,3,4,5,6,7,8,9,9", error), nullptr);
    EXPECT_EQ(error, "GPIO-Leitung 9 ist doppelt vergeben (/WR und A0)");
}

// A chip named by its label is looked for among all chips; one that cannot be opened may be it.
TEST(GpioOpen, TheSearchByLabelTellsAMissingPermission)
{
    const drv::GpioChipProbe chip0 {"/dev/gpiochip0", "gpio-brcmstb@107d508500", 0, {}};
    const drv::GpioChipProbe chip4 {"/dev/gpiochip4", "pinctrl-rp1", 0, {}};
    // A chip that could not be opened has no label to compare, only its errno and the access data
    // for the advice.
    const drv::GpioChipProbe denied0 {"/dev/gpiochip0", "", EACCES, {"root", false}};
    const drv::GpioChipProbe denied4 {"/dev/gpiochip4", "", EACCES, {"gpio", true}};
    // ENODEV is no permission problem, so this chip must not lead to advice about groups.
    const drv::GpioChipProbe broken {"/dev/gpiochip9", "", ENODEV, {}};
    const std::string missing =
        "GPIO-Chip pinctrl-rp1 nicht gefunden: weder /dev/pinctrl-rp1 noch ein Chip mit dieser Bezeichnung";
    // An exact label match wins even if another chip was denied. Without a match, a denied chip is
    // reported as the possible target, and only if none was denied does the search end in "nicht
    // gefunden".
    const struct {
        std::vector<drv::GpioChipProbe> probes;
        std::string path, error;
    } cases[] = {
        {{chip0, chip4}, "/dev/gpiochip4", ""},
        {{denied0, chip4}, "/dev/gpiochip4", ""},
        {{chip0, denied4},
         "",
         "Keine Berechtigung für /dev/gpiochip4 (Gruppe gpio): der GPIO-Chip pinctrl-rp1 wird unter allen Chips "
         "gesucht; sudo usermod -aG gpio $USER, dann neu anmelden"},
        {{broken, denied0},
         "",
         "Keine Berechtigung für /dev/gpiochip0 (Gruppe root): der GPIO-Chip pinctrl-rp1 wird unter allen Chips "
         "gesucht; die Gruppe hat keinen Zugriff; die udev-Regel aus der README (GPIO, Permissions) gibt die Chips "
         "der Gruppe gpio, dann sudo usermod -aG gpio $USER und neu anmelden"},
        {{chip0, broken}, "", missing},
        {{}, "", missing},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(drv::FindGpioLabel("pinctrl-rp1", c.probes, error), c.path) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
