// SPDX-License-Identifier: GPL-3.0-or-later
// The module check against the virtual display's model behind broken wiring, through the FT232H and the
// GPIO back ends' seams: each fault gives its verdict and exit status, and neither back end ever drives
// D0-D7 against the module.
#include "modulecheck.h"
#include "modulefake.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::ModuleFtdiChip;
using testsupport::ModuleGpioChip;
using testsupport::ModuleOnPins;
using testsupport::Wiring;

// Runs the module check against a simulated display module whose wiring can be broken on purpose,
// and judges the report, the exit status and the electrical behaviour on the pins. A Rig couples
// one back end to a ModuleOnPins; Check puts a bus and a ModuleCheck on top, runs it to the end
// and collects the Outcome. The fault table goes through both back ends, while the later tests
// step the check by hand or talk to the sink directly to compare exact event sequences. The pins
// count bus conflicts during all of this, and those counters have to stay at zero.
uint16_t gBase = 0x378;

// One back end with the module on its pins, ready to be checked.
struct Rig {
    virtual ~Rig() = default;
    virtual drv::PortSink& Sink() = 0;
    virtual drv::BusReader& Reader() = 0;
    virtual std::string Where(int line) const = 0;
    // Lives in the base class so that it outlasts the sink and the chip in the derived rig:
    // members of the derived class are destroyed first, and the chip works on these pins by
    // reference.
    std::unique_ptr<ModuleOnPins> pins;
};

struct FtdiRig : Rig {
    // One pin number per role; -1 leaves a role unwired, as the test without /RD does with the
    // third entry.
    explicit FtdiRig(const Wiring& w, std::array<int, drv::kFtdiRoles> roles = {0, 1, 2, 3, 4})
    {
        pins = std::make_unique<ModuleOnPins>(w);
        drv::FtdiChoice choice;
        choice.pins = roles;
        // The sink gets a function that opens the device instead of the device itself. The
        // function captures the rig by reference but roles by value, because the constructor's
        // parameter is gone once the constructor returns.
        sink = std::make_unique<drv::FtdiSink>(
            choice,
            [&, roles](const drv::FtdiDevice&) {
                drv::FtdiOpened opened;
                auto c = std::make_unique<ModuleFtdiChip>(*pins, roles);
                chip = c.get();
                opened.chip = std::move(c);
                return opened;
            },
            [](int) {});
    }
    drv::PortSink& Sink() override { return *sink; }
    drv::BusReader& Reader() override { return *sink; }
    std::string Where(int line) const override { return sink->LineWhere(line); }
    // Not owned: the sink holds the chip, and this pointer is only for looking at its log and
    // counters. It stays null until the sink has called the opening function.
    ModuleFtdiChip* chip = nullptr;
    std::unique_ptr<drv::FtdiSink> sink;
};

struct GpioRig : Rig {
    explicit GpioRig(const Wiring& w, std::array<int, drv::kGpioRoles> lines = drv::DefaultGpioLines())
    {
        pins = std::make_unique<ModuleOnPins>(w);
        auto c = std::make_unique<ModuleGpioChip>(*pins, lines);
        // The pointer has to be taken before the move into the sink, which leaves c empty.
        chip = c.get();
        drv::GpioChoice choice;
        choice.chip = "gpiochip0";
        choice.lines = lines;
        sink = std::make_unique<drv::GpioSink>(std::move(c), choice, [](int) {});
    }
    drv::PortSink& Sink() override { return *sink; }
    drv::BusReader& Reader() override { return *sink; }
    std::string Where(int line) const override { return sink->LineWhere(line); }
    ModuleGpioChip* chip = nullptr;
    std::unique_ptr<drv::GpioSink> sink;
};

struct Outcome {
    std::string report;
    int status;
    int restored;
};

// Runs the check to completion in one go. The two callbacks refer to locals and to the rig, which
// all outlive the check; restored counts how often the check asked for the panel to be put back.
Outcome Check(Rig& rig)
{
    drv::Bus bus(rig.Sink(), gBase);
    int restored = 0;
    drv::ModuleCheck check(bus, &rig.Reader(), [&] { ++restored; }, [&](int line) { return rig.Where(line); });
    check.Run();
    return {check.Report(), check.ExitStatus(), restored};
}

Wiring Healthy() { return {}; }

struct Case {
    const char* name;
    Wiring wiring;
    const char* verdict; // a part of the report
    int status;
};

// Each row starts from a fresh default wiring and changes only what its fault needs, so faults
// never add up across rows.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change, const char* verdict, int status) {
        Wiring w;
        change(w);
        cases.push_back({name, w, verdict, status});
    };
    add("healthy 32 KB", [](Wiring&) {}, "Speicher: 32 KB (0x8000–0xFFFF spiegeln 0x0000–0x7FFF)", 0);
    add("64 KB", [](Wiring& w) { w.memory = 0x10000; }, "Speicher: 64 KB (keine Spiegelung)", 0);
    add("8 KB", [](Wiring& w) { w.memory = 0x2000; }, "Speicher: 8 KB (0x2000–0xFFFF spiegeln 0x0000–0x1FFF): zu wenig", 1);
    // stuck0 and stuck1 are bit masks: 0x08 is bit 3 and so D3, 0x80 is bit 7 and so D7. The
    // swapped and shorted pairs are given as line numbers instead.
    add("D3 stuck at 0", [](Wiring& w) { w.stuck0 = 0x08; }, "D3 liest immer 0: Leitung D3 prüfen", 1);
    add("D7 stuck at 1", [](Wiring& w) { w.stuck1 = 0x80; }, "D7 liest immer 1: Leitung D7 prüfen", 1);
    add("D4 and D5 swapped", [](Wiring& w) { w.swapA = 4, w.swapB = 5; }, "D4 und D5 sind vertauscht", 1);
    add("D1 and D2 shorted", [](Wiring& w) { w.shortA = 1, w.shortB = 2; }, "D1 und D2 sind verbunden", 1);
    // Without /RD the module never answers, so a read finds the last byte driven onto the bus,
    // here 0x4C. That is why this row and the one for a missing module on a bus that holds its
    // level expect the same status value, while a bus floating high reads 0xFF.
    add("/RD wire missing", [](Wiring& w) { w.rdReaches = false; },
        "Der Controller antwortet nicht: der Status ist immer 0x4C (20000 Lesungen), das zuletzt geschriebene Byte", 1);
    add("no module, bus floating high", [](Wiring& w) { w.module = false, w.floatHigh = true; },
        "Der Controller antwortet nicht: der Status ist immer 0xFF", 1);
    add("no module, bus holding the last byte", [](Wiring& w) { w.module = false; },
        "Der Controller antwortet nicht: der Status ist immer 0x4C", 1);
    add("no clock", [](Wiring& w) { w.clock = false; }, "Der Controller hat keinen Takt: das Busy-Flag steht still", 1);
    add("one bad memory cell", [](Wiring& w) { w.badCell = 0x1234; },
        "Speicherfehler: 1 Zelle bei 0x1234 liest falsch (Bit D3)", 1);
    add("A0 stuck", [](Wiring& w) { w.a0Stuck = true; }, "A0 schaltet nicht", 1);
    return cases;
}

TEST(ModuleCheck, EachFaultItsVerdictOnBothBackEnds)
{
    for (const Case& c : Cases()) {
        // Fresh rigs for each row, because the module's state and the conflict counters would
        // otherwise carry over from the previous fault.
        FtdiRig ftdi(c.wiring);
        GpioRig gpio(c.wiring);
        // The casts give both list entries the type Rig*, which the braced list needs to deduce
        // its element type.
        for (Rig* rig : {static_cast<Rig*>(&ftdi), static_cast<Rig*>(&gpio)}) {
            SCOPED_TRACE(std::string(c.name) + (rig == &ftdi ? " on the FT232H" : " on GPIO"));
            const Outcome o = Check(*rig);
            EXPECT_NE(o.report.find(c.verdict), std::string::npos) << o.report;
            EXPECT_EQ(o.status, c.status) << o.report;
            EXPECT_EQ(o.restored, 1) << "the panel is put back after any check that wrote";
            // Holds for every fault, not only for healthy wiring: the data lines are never driven
            // during a read, and /RD and /WR are never low together.
            EXPECT_EQ(rig->pins->drivenWhileRead, 0);
            EXPECT_EQ(rig->pins->bothLow, 0);
        }
        EXPECT_EQ(ftdi.chip->badCommands, 0) << c.name;
    }
}

TEST(ModuleCheck, StopsAtTheFirstFailingStep)
{
    Wiring w;
    w.stuck0 = 0x08;
    FtdiRig rig(w);
    const Outcome o = Check(rig);
    // The data line fault is found before the memory step, so the report must not mention memory
    // at all; results measured over a broken line would mean nothing.
    EXPECT_EQ(o.report.find("Speicher"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("(FT232H ADBUS3, Breakout D3)"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("Ergebnis: Fehler gefunden."), std::string::npos);
}

TEST(ModuleCheck, NamesTheHeaderPinOnTheRaspberryPiLines)
{
    Wiring w;
    w.stuck1 = 0x80;
    GpioRig rig(w);
    // Bit 7 of the mask is D7, and with the default lines the check's callback turns that line
    // into its GPIO number and header pin.
    EXPECT_NE(Check(rig).report.find("D7 liest immer 1: Leitung D7 prüfen (GPIO 19, Pin 35 der 40-poligen Leiste)"),
              std::string::npos);
}

TEST(ModuleCheck, WithoutRdSaysWhichSettingAddsIt)
{
    // The third role is /RD. With it unwired the check has to give up before the first write, so
    // the module has received no byte and there is nothing to restore.
    FtdiRig ftdi(Healthy(), {0, 1, -1, 3, 4});
    const Outcome f = Check(ftdi);
    EXPECT_NE(f.report.find("im Abschnitt FTDI bei PINS die dritte Leitung"), std::string::npos) << f.report;
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.restored, 0) << "nothing written, nothing to put back";
    EXPECT_EQ(ftdi.pins->module.BytesReceived(), 0u);

    auto lines = drv::DefaultGpioLines();
    // The same for GPIO, where the role is dropped by its index and the other default lines stay
    // as they are.
    lines[drv::kGpioRd] = -1;
    GpioRig gpio(Healthy(), lines);
    const Outcome g = Check(gpio);
    EXPECT_NE(g.report.find("die elfte Leitung für /RD"), std::string::npos) << g.report;
    EXPECT_EQ(g.status, 1);
}

TEST(ModuleCheck, TheParallelPortSaysSoAndDoesNothingElse)
{
    drv::PortRecorder port;
    drv::Bus bus(port, gBase);
    int restored = 0;
    // A null reader means that the port cannot read back. The callback naming the lines is left
    // out, as no line is reported here.
    drv::ModuleCheck check(bus, nullptr, [&] { ++restored; });
    check.Run();
    EXPECT_NE(check.Report().find("Der Parallelport hat in dieser Verdrahtung keine /RD-Leitung"), std::string::npos);
    EXPECT_EQ(check.ExitStatus(), 1);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(restored, 0);
}

TEST(ModuleCheck, TheVirtualDisplayIsAHealthyModule)
{
    sim::Module module;
    drv::Bus bus(module, gBase);
    // The simulated module serves as both the write side and the read side, without pins or wiring
    // in between.
    drv::ModuleCheck check(bus, &module, [] {});
    check.Run();
    EXPECT_EQ(check.ExitStatus(), 0) << check.Report();
    EXPECT_EQ(check.MemoryBytes(), 0x8000u);
}

TEST(ModuleCheck, CancelStopsAndPutsThePanelBack)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    int restored = 0;
    drv::ModuleCheck check(bus, &rig.Reader(), [&] { ++restored; });
    // Steps the check by hand instead of using Check, which would run it to the end. Three steps
    // are enough for some progress, so the cancel hits a check that has already begun.
    for (int i = 0; i < 3; ++i)
        check.RunSome();
    const int before = check.Percent();
    EXPECT_GT(before, 0);
    check.Cancel();
    check.RunSome();
    // The second call after the cancel has to do nothing: the panel may be put back only once.
    check.RunSome();
    EXPECT_TRUE(check.Done());
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(check.ExitStatus(), 1);
    EXPECT_NE(check.Report().find("Abgebrochen."), std::string::npos);
}

// A byte written, a byte read, a byte written: the exact order of direction changes and strobes.
TEST(ModuleCheckSafety, FtdiTurnsTheBusAroundWithRdHigh)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    bus.WriteCommand(0x43);
    // Flushed before logging starts, so the strobes of this first command stay out of the expected
    // sequence.
    rig.sink->Flush();
    rig.chip->logging = true;
    uint8_t got = 0;
    // The read and the write after it are both issued before Fetch, so got has to stay alive until
    // then.
    rig.sink->Read(true, &got, 1);
    bus.WriteData(0x55);
    ASSERT_TRUE(rig.sink->Fetch());
    rig.sink->Flush();
    // The data lines turn to input before /RD falls and back to output only after it has risen;
    // otherwise both sides would drive the bus at once.
    const std::vector<std::string> expected = {"D in", "/RD low", "read", "/RD high", "D out", "/WR low", "/WR high"};
    EXPECT_EQ(rig.chip->events, expected);
}

TEST(ModuleCheckSafety, FtdiReadAfterWriteWaitsForWrHigh)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    rig.chip->logging = true;
    bus.WriteCommand(0x47);
    uint8_t got[2] = {};
    rig.sink->Read(true, got, 2);
    ASSERT_TRUE(rig.sink->Fetch());
    // The write pulse is complete before the bus turns round. Two bytes read in one call share one
    // turnaround but get an /RD pulse each.
    const std::vector<std::string> expected = {"/WR low", "/WR high", "D in",    "/RD low", "read",
                                               "/RD high", "/RD low", "read",    "/RD high", "D out"};
    EXPECT_EQ(rig.chip->events, expected);
}

// A port left with /WR low (never by the bus): /WR rises before /RD falls.
TEST(ModuleCheckSafety, ReadWithWrLeftLowRaisesWrFirst)
{
    FtdiRig ftdi(Healthy());
    GpioRig gpio(Healthy());
    for (Rig* rig : {static_cast<Rig*>(&ftdi), static_cast<Rig*>(&gpio)}) {
        SCOPED_TRACE(rig == &ftdi ? "FT232H" : "GPIO");
        // Sets the strobe bit directly in the control register at base + 2, which pulls /WR low
        // without the bus class raising it again.
        rig->Sink().PortWrite(gBase + 2, drv::kCtrlStrobe);
        uint8_t got = 0;
        rig->Reader().Read(false, &got, 1);
        EXPECT_TRUE(rig->Reader().Fetch());
        rig->Sink().Flush();
        // Had the read left /WR low, /RD falling would have made this count at least 1.
        EXPECT_EQ(rig->pins->bothLow, 0);
        EXPECT_EQ(rig->pins->drivenWhileRead, 0);
    }
}

TEST(ModuleCheckSafety, GpioTurnsTheBusAroundWithRdHigh)
{
    GpioRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    rig.chip->logging = true;
    bus.WriteCommand(0x43);
    uint8_t got = 0;
    rig.sink->Read(true, &got, 1);
    bus.WriteData(0x55);
    rig.sink->Flush();
    // A GPIO line can belong to one request only, so changing direction means releasing the lines
    // and requesting them again. A0 shares the output request with the data lines, so it is
    // released with them and gets a request of its own for the read. /RD and /WR appear in no
    // release: they stay held throughout, so neither strobe is let go while the bus turns round.
    const std::vector<std::string> expected = {
        "/WR low",  "/WR high", "release D0,D1,D2,D3,D4,D5,D6,D7,A0", "request in D0,D1,D2,D3,D4,D5,D6,D7",
        "request out A0", "/RD low", "read", "/RD high", "release D0,D1,D2,D3,D4,D5,D6,D7", "release A0",
        "request out D0,D1,D2,D3,D4,D5,D6,D7,A0", "/WR low", "/WR high"};
    EXPECT_EQ(rig.chip->events, expected);
}

} // namespace
