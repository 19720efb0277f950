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

// Base address handed to each drv::Bus in these tests. One test writes the control port directly
// at gBase + 2, which is 0x37A.
uint16_t gBase = 0x378;

// One back end with the module on its pins, ready to be checked.
struct Rig {
    virtual ~Rig() = default;
    // Both rigs return the same sink object here and from Reader(), so what the bus writes and
    // what the check reads pass through one back end.
    virtual drv::PortSink& Sink() = 0;
    virtual drv::BusReader& Reader() = 0;
    // The back end's own text for the pin of a line. It feeds the check's report and the
    // expectations alike, so no test repeats a pin table.
    virtual std::string Where(int line) const = 0;
    // Kept in the base class because members of the derived rig are destroyed first: the sink and
    // the chip built on *pins are gone before the pins are.
    std::unique_ptr<ModuleOnPins> pins;
};

struct FtdiRig : Rig {
    // roles goes both to the back end and to the modelled chip, so the two agree on which pin
    // carries which line. A -1 at index 2 leaves /RD without a pin. The opener copies roles,
    // because it is stored in the sink and may run after the constructor's parameter is gone, and
    // it captures the rig itself, so a rig must stay where it was built.
    explicit FtdiRig(const Wiring& w, std::array<int, drv::kFtdiRoles> roles = {0, 1, 2, 3, 4})
    {
        pins = std::make_unique<ModuleOnPins>(w);
        drv::FtdiChoice choice;
        choice.pins = roles;
        sink = std::make_unique<drv::FtdiSink>(
            choice,
            [&, roles](const drv::FtdiDevice&) {
                drv::FtdiOpened opened;
                auto c = std::make_unique<ModuleFtdiChip>(*pins, roles);
                // The plain pointer is taken before ownership moves into opened.chip; afterwards c
                // is null.
                chip = c.get();
                opened.chip = std::move(c);
                return opened;
            },
            [](int) {});
    }
    drv::PortSink& Sink() override { return *sink; }
    drv::BusReader& Reader() override { return *sink; }
    std::string Where(int line) const override { return sink->LineWhere(line); }
    // Not owned: it points into what the sink received from the opener, and another opening would
    // replace it. Tests use it to plant faults and to read the log.
    ModuleFtdiChip* chip = nullptr;
    std::unique_ptr<drv::FtdiSink> sink;
};

struct GpioRig : Rig {
    // Here the chip is built first and handed over ready-made, where the FT232H sink asks an
    // opener for it. The model and the choice must get the same lines, or a signal would arrive on
    // another line's pin.
    explicit GpioRig(const Wiring& w, std::array<int, drv::kGpioRoles> lines = drv::DefaultGpioLines())
    {
        pins = std::make_unique<ModuleOnPins>(w);
        auto c = std::make_unique<ModuleGpioChip>(*pins, lines);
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

// restored counts the calls of the restoring callback instead of holding a flag, so that putting
// the panel back twice would show as 2.
struct Outcome {
    std::string report;
    int status;
    int restored;
};

// Runs one whole check. The bus and the check are new on each call while the rig stays, so a
// second call on the same rig shows what the back end keeps from the first.
Outcome Check(Rig& rig)
{
    drv::Bus bus(rig.Sink(), gBase);
    int restored = 0;
    // The callback only counts and initialises nothing. The report's sentence about the
    // initialised display therefore tells that the check called it, not what the panel shows.
    drv::ModuleCheck check(bus, &rig.Reader(), [&] { ++restored; }, [&](int line) { return rig.Where(line); });
    check.Run();
    return {check.Report(), check.ExitStatus(), restored};
}

// The default Wiring is the fault-free module with 32 KB, as the first entry of Cases() confirms.
Wiring Healthy() { return {}; }

// One fault with its expected result. verdict is searched for as a substring, so it can stop in
// front of a pin name, which differs between the two back ends.
struct Case {
    const char* name;
    Wiring wiring;
    const char* verdict; // a part of the report
    int status;
    bool restored; // false: the module may drive against our writes, nothing more is sent
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    // Starts from a fresh default Wiring each time, so an entry names only its deviations and
    // nothing leaks into the next one. change is a generic parameter because each lambda has its
    // own type.
    auto add = [&](const char* name, auto change, const char* verdict, int status, bool restored = true) {
        Wiring w;
        change(w);
        cases.push_back({name, w, verdict, status, restored});
    };
    // 32 KB end at 0x7FFF, so 0x8000 reaches the same cell as 0x0000; this mirroring is the
    // healthy result.
    add("healthy 32 KB", [](Wiring&) {}, "Speicher: 32 KB (0x8000–0xFFFF spiegeln 0x0000–0x7FFF)", 0);
    // More memory than the program needs is no fault: the status stays 0, only the size in the
    // report differs.
    add("64 KB", [](Wiring& w) { w.memory = 0x10000; }, "Speicher: 64 KB (keine Spiegelung)", 0);
    // 0x2000 bytes are 8 KB, which appear eight times in the 64 KB address range. That is below
    // the 32 KB the program needs, hence status 1 although each cell works.
    add("8 KB", [](Wiring& w) { w.memory = 0x2000; }, "Speicher: 8 KB (0x2000–0xFFFF spiegeln 0x0000–0x1FFF): zu wenig", 1);
    // The masks of stuck0 and stuck1 have one bit per data line: 0x08 is bit 3, so D3.
    add("D3 stuck at 0", [](Wiring& w) { w.stuck0 = 0x08; }, "D3 liest immer 0: Leitung D3 prüfen", 1);
    // The low lines carry MREAD's and CSRR's codes: broken, no read arrives, and no other line is blamed.
    add("D0 stuck at 0", [](Wiring& w) { w.stuck0 = 0x01; },
        "Die Lesebefehle kommen nicht an: keine Leitung liest zurück, was geschrieben wurde (0x01 geschrieben, 0x00 "
        "gelesen), obwohl der Status antwortet. Eine der Leitungen D0 (", 1);
    // A low line pulls its partner low. CSRR, 0x47, has D1 high and D5 low, so it arrives as 0x45
    // and the controller is never asked for the cursor.
    add("D1 and D5 shorted", [](Wiring& w) { w.shortA = 1, w.shortB = 5; }, "Die Lesebefehle kommen nicht an", 1);
    add("D7 stuck at 1", [](Wiring& w) { w.stuck1 = 0x80; }, "D7 liest immer 1: Leitung D7 prüfen", 1);
    // CSRW 0x46, CSRR 0x47 and MWRITE 0x42 have D4 and D5 both 0, so the commands survive this
    // swap and only parameters and data are altered.
    add("D4 and D5 swapped", [](Wiring& w) { w.swapA = 4, w.swapB = 5; }, "D4 und D5 sind vertauscht", 1);
    // MWRITE turns into SCROLL, CSRW and CSRR survive: the cursor reads back right and never moves.
    add("D1 and D2 swapped", [](Wiring& w) { w.swapA = 1, w.swapB = 2; },
        "D1 und D2 sind vertauscht: die Leitungen D1 (", 1);
    // CSRW 0x46 and CSRR 0x47 set both lines and pass unharmed, but MWRITE 0x42 has D2 low, which
    // pulls D1 down too: 0x40 arrives.
    add("D1 and D2 shorted", [](Wiring& w) { w.shortA = 1, w.shortB = 2; }, "D1 und D2 sind verbunden", 1);
    // Without /RD the module never drives the bus, which keeps the byte last written; 0x4C here is
    // that echo and not a status.
    add("/RD wire missing", [](Wiring& w) { w.rdReaches = false; },
        "Der Controller antwortet nicht: der Status ist immer 0x4C (20000 Lesungen), das zuletzt geschriebene Byte", 1);
    // With floatHigh an undriven bus reads as eight ones, so the missing answer shows as 0xFF
    // instead of the last byte.
    add("no module, bus floating high", [](Wiring& w) { w.module = false, w.floatHigh = true; },
        "Der Controller antwortet nicht: der Status ist immer 0xFF", 1);
    // On the bus this looks just like the missing /RD wire above, so the same opening of the
    // verdict is expected.
    add("no module, bus holding the last byte", [](Wiring& w) { w.module = false; },
        "Der Controller antwortet nicht: der Status ist immer 0x4C", 1);
    // The check tells a running controller by D6 of the status changing. The default of
    // stoppedFlag leaves it at 1, status 0x40; the next case stops it at 0, status 0x00.
    add("no clock, D6 standing at 1", [](Wiring& w) { w.clock = false; },
        "Der Controller hat keinen Takt: das Statusflag D6 steht still bei 1 (Status immer 0x40", 1);
    add("no clock, D6 standing at 0", [](Wiring& w) { w.clock = false, w.stoppedFlag = false; },
        "Der Controller hat keinen Takt: das Statusflag D6 steht still bei 0 (Status immer 0x00", 1);
    // Nothing written arrives: A0 and /WR are both named, and the data lines D6 shares a cursor read with.
    add("/WR stuck at 1", [](Wiring& w) { w.wrStuck = 1; }, "A0 oder /WR schaltet nicht: Leitung A0 (", 1);
    // The text begins after the first pin name, so it proves that /WR is named second, behind
    // another line to try first.
    add("/WR stuck at 0", [](Wiring& w) { w.wrStuck = 0; }, " prüfen, dann /WR (", 1);
    // A pattern of the adapter's pulls with /RD high is not the module's byte.
    add("/WR stuck at 1, the adapter's pulls", [](Wiring& w) { w.wrStuck = 1, w.pulls = 0x31; },
        "A0 oder /WR schaltet nicht: Leitung A0 (", 1);
    // Reads alike, but the bus is driven with /RD high too: the module drives against every write, and
    // nothing more is written.
    add("/RD stuck at 0", [](Wiring& w) { w.rdStuck = 0; },
        "/RD liegt am Modul immer low: auch mit /RD high liest der Bus 0x00 statt des zuletzt geschriebenen Bytes", 1,
        false);
    // A module that drives without pause hides how the idle bus would float, so the verdict must
    // not depend on floatHigh.
    add("/RD stuck at 0, bus floating high", [](Wiring& w) { w.rdStuck = 0, w.floatHigh = true; },
        "/RD liegt am Modul immer low", 1, false);
    add("A0 and /RD swapped", [](Wiring& w) { w.a0RdSwapped = true; },
        "A0 und /RD sind vertauscht: das Modul antwortet nur, solange A0 low ist (Status immer 0x00, Lesen mit A0 = 1 "
        "liefert 0x47 0x47", 1, false);
    add("A0 and /RD swapped, bus floating high", [](Wiring& w) { w.a0RdSwapped = true, w.floatHigh = true; },
        "A0 und /RD sind vertauscht", 1, false);
    // D1 and D6 pull each other low. 0x40 has D6 high and D1 low and reads 0x00; 0xBF has D6 low
    // and D1 high and loses bit 1, giving 0xBD. CSRW 0x46 and CSRR 0x47 set both lines, so the
    // cursor can still be written and read.
    add("D1 and D6 shorted", [](Wiring& w) { w.shortA = 1, w.shortB = 6; },
        "prüfen (klemmend, verbunden oder vertauscht): der Cursor liest 0x00 0xBD statt 0x40 0xBF zurück", 1);
    // The flag the check looks for on D6 arrives on D2: a status of 0x40 reads as 0x04. Hence the
    // verdict offers a swap of D6 only as a later thing to look at.
    add("D2 and D6 swapped", [](Wiring& w) { w.swapA = 2, w.swapB = 6; },
        "dann ob D6 mit einer anderen Datenleitung vertauscht ist", 1);
    add("D6 stuck at 1", [](Wiring& w) { w.stuck1 = 0x40; }, "D6 liest immer 1: Leitung D6 prüfen", 1);
    // With D6 low, CSRR 0x47 arrives as 0x07 and the status flag is gone as well. Commands and
    // status fail together, so the verdict can only list this line among other causes.
    add("D6 stuck at 0", [](Wiring& w) { w.stuck0 = 0x40; }, "oder mit D6 immer 0", 1);
    add("address line VA0 dead", [](Wiring& w) { w.deadAddressLine = 0; },
        "Die Adressleitung VA0 des Controllers schaltet nicht: 0x0001 landet auf 0x0000", 1);
    add("address line VA3 dead", [](Wiring& w) { w.deadAddressLine = 3; },
        "Die Adressleitung VA3 des Controllers schaltet nicht: 0x0008 landet auf 0x0000", 1);
    add("address line VA12 dead", [](Wiring& w) { w.deadAddressLine = 12; },
        "Die Adressleitung VA12 des Controllers schaltet nicht: 0x1000 landet auf 0x0000", 1);
    // With VA14 dead, 0x4000 falls on 0x0000 and the 32 KB look exactly like a 16 KB memory that
    // repeats. The two cannot be told apart by reading, so the verdict must mention both.
    add("address line VA14 dead", [](Wiring& w) { w.deadAddressLine = 14; },
        "zu wenig für die Seiten und den Zeichensatz des Programms, die 32 KB brauchen – oder die Adressleitung VA14 "
        "des Controllers schaltet nicht", 1);
    add("one bad memory cell", [](Wiring& w) { w.badCell = 0x1234; },
        "Speicherfehler: 1 Zelle bei 0x1234 liest falsch (Bit D3)", 1);
    add("A0 stuck after the start-up", [](Wiring& w) { w.a0Stuck = true; }, "A0 schaltet nicht", 1);
    // This case and the next expect the same text: reading shows that the level of A0 makes no
    // difference, but not which level it is stuck at.
    add("A0 stuck low from power-on", [](Wiring& w) { w.a0StuckFromPowerOn = 0; },
        "Lesen mit A0 = 1 liefert dasselbe wie mit A0 = 0 (0x00 0x00 nach CSRR, der Status ist immer 0x00", 1);
    add("A0 stuck high from power-on", [](Wiring& w) { w.a0StuckFromPowerOn = 1; },
        "Lesen mit A0 = 1 liefert dasselbe wie mit A0 = 0 (0x00 0x00 nach CSRR, der Status ist immer 0x00", 1);
    // The module needs /RD low for longer than the usual time. The check must try longer times
    // before it blames a line.
    add("a slow module", [](Wiring& w) { w.slowAfter = 16; }, "Das Modul antwortet erst, wenn /RD länger low bleibt", 1);
    add("a slow module on a bus floating high", [](Wiring& w) { w.slowAfter = 16, w.floatHigh = true; },
        "Das Modul antwortet erst, wenn /RD länger low bleibt", 1);
    // Some reads succeed at the usual time here. Such single good answers must not lead the check
    // away from the verdict of a slow module.
    add("a slow module answering now and then", [](Wiring& w) { w.slowAfter = 16, w.slowEvery = 3, w.floatHigh = true; },
        "Das Modul antwortet erst, wenn /RD länger low bleibt", 1);
    return cases;
}

// Runs the whole table on both back ends. Each case gets two new rigs with a module of their own,
// so the FT232H run leaves nothing behind for the GPIO run.
TEST(ModuleCheck, EachFaultItsVerdictOnBothBackEnds)
{
    for (const Case& c : Cases()) {
        FtdiRig ftdi(c.wiring);
        GpioRig gpio(c.wiring);
        // The casts give both pointers one type, which a braced list in a range-based for needs.
        for (Rig* rig : {static_cast<Rig*>(&ftdi), static_cast<Rig*>(&gpio)}) {
            SCOPED_TRACE(std::string(c.name) + (rig == &ftdi ? " on the FT232H" : " on GPIO"));
            const Outcome o = Check(*rig);
            EXPECT_NE(o.report.find(c.verdict), std::string::npos) << o.report;
            EXPECT_EQ(o.status, c.status) << o.report;
            // An exact count, so a missing call fails as well as a second one.
            EXPECT_EQ(o.restored, c.restored ? 1 : 0) << "the panel is put back after any check that wrote, unless "
                                                         "the module may drive against the writes";
            // If the panel was put back, the first "Das Display" in the report must start this
            // very sentence, which rules out an earlier "Das Display wurde nicht ..."; otherwise
            // the sentence must be absent.
            EXPECT_EQ(o.report.find("Das Display wurde neu initialisiert."), c.restored ? o.report.find("Das Display")
                                                                                          : std::string::npos)
                << o.report;
            // Asked after each wiring, broken ones included: the back ends must keep the order on
            // the bus whatever the module answers.
            EXPECT_EQ(rig->pins->drivenWhileRead, 0);
            EXPECT_EQ(rig->pins->bothLow, 0);
        }
        EXPECT_EQ(ftdi.chip->badCommands, 0) << c.name;
    }
}

// The verdicts that name A0 name its pin, not another line's; a slow module is checked on to the end.
TEST(ModuleCheck, NamesA0sPinAndTheSettingForASlowModule)
{
    // The unary plus turns each captureless lambda into a function pointer; without it the two
    // elements would have different types and the list would not compile.
    for (void (*wiring)(Wiring&) : {+[](Wiring& w) { w.a0Stuck = true; }, +[](Wiring& w) { w.a0StuckFromPowerOn = 0; }}) {
        Wiring w;
        wiring(w);
        FtdiRig ftdi(w);
        GpioRig gpio(w);
        for (Rig* rig : {static_cast<Rig*>(&ftdi), static_cast<Rig*>(&gpio)}) {
            const std::string pin = rig->Where(drv::kLineA0);
            // If both lines had the same pin text, the search below would also succeed for a
            // report that names /WR's pin.
            ASSERT_NE(pin, rig->Where(drv::kLineWr));
            EXPECT_NE(Check(*rig).report.find("Leitung A0 (" + pin + ") prüfen"), std::string::npos) << pin;
        }
    }
    Wiring slow;
    slow.slowAfter = 16;
    FtdiRig ftdi(slow);
    const Outcome f = Check(ftdi);
    // slowAfter is 16: the usual 14 pin commands fall short of it, 28 are enough. The report must
    // name both numbers and the setting that makes the longer time permanent.
    EXPECT_NE(f.report.find("mit /RD 28 statt 14 GPIO-Befehle low"), std::string::npos) << f.report;
    EXPECT_NE(f.report.find("WRLOW=28 im Abschnitt FTDI"), std::string::npos) << f.report;
    EXPECT_NE(f.report.find("Speichertest (March C−, 0x00 und 0xFF) über 32 KB: alle Zellen in Ordnung."),
              std::string::npos) << f.report;
    // If the back end kept the 28 from the first run, the module would answer at once and the
    // advice would be missing.
    EXPECT_NE(Check(ftdi).report.find("WRLOW=28"), std::string::npos) << "a second check starts at the usual time";
    // WRLOW=2 set by hand: the longer times still reach what the module needs.
    drv::FtdiChoice shortWr;
    shortWr.wrLow = 2;
    // FtdiRig takes no FtdiChoice of the caller's, so this sink is built by hand. The pins are
    // declared before it and thus outlive the chip that the sink owns.
    ModuleOnPins slowPins(slow);
    drv::FtdiSink shortSink(shortWr, [&](const drv::FtdiDevice&) {
        drv::FtdiOpened opened;
        opened.chip = std::make_unique<ModuleFtdiChip>(slowPins);
        return opened;
    }, [](int) {});
    drv::Bus shortBus(shortSink, gBase);
    drv::ModuleCheck shortCheck(shortBus, &shortSink, [] {});
    shortCheck.Run();
    // Again 28, as with the usual 14: the longer time is not found by doubling the set value,
    // since 2 would lead to 16 or 32.
    EXPECT_NE(shortCheck.Report().find("mit /RD 28 statt 2 GPIO-Befehle low"), std::string::npos) << shortCheck.Report();

    GpioRig gpio(slow);
    const Outcome g = Check(gpio);
    // GPIO has no pin commands to count, so the time is given in polls of the lines: one as a
    // rule, 16 for this module.
    EXPECT_NE(g.report.find("mit /RD für 16 Abfragen der Leitungen statt einer low"), std::string::npos) << g.report;
    EXPECT_NE(g.report.find("alle Zellen in Ordnung"), std::string::npos) << g.report;
}

// /RD stuck low or crossed with A0 names /RD's pin (the line that harms), D1 crossed with D2 their pins.
TEST(ModuleCheck, NamesThePinsOfRdAndOfD1AndD2)
{
    // before and after enclose the pin text of the last entry in lines, so with two lines their
    // order in the table matters.
    struct Pins {
        void (*wiring)(Wiring&);
        std::vector<int> lines;
        const char* before; // what stands before each pin
        const char* after;
    };
    const Pins cases[] = {
        {[](Wiring& w) { w.rdStuck = 0; }, {drv::kLineRd}, "Leitung /RD (", ") prüfen (Unterbrechung"},
        {[](Wiring& w) { w.a0RdSwapped = true; }, {drv::kLineA0, drv::kLineRd}, "", ") am Modul prüfen und tauschen"},
        {[](Wiring& w) { w.swapA = 1, w.swapB = 2; }, {1, 2}, "", ") am Modul tauschen. Der Cursor"},
    };
    for (const Pins& c : cases) {
        Wiring w;
        c.wiring(w);
        FtdiRig ftdi(w);
        GpioRig gpio(w);
        for (Rig* rig : {static_cast<Rig*>(&ftdi), static_cast<Rig*>(&gpio)}) {
            const std::string report = Check(*rig).report;
            // An empty pin text would reduce the search below to the bare words around it.
            for (int line : c.lines)
                ASSERT_FALSE(rig->Where(line).empty());
            const std::string last = rig->Where(c.lines.back());
            EXPECT_NE(report.find(c.before + last + c.after), std::string::npos) << report;
            // With a pair, the first pin has to stand directly before ") und ", so both pins are
            // proved and also the order in which they are named.
            if (c.lines.size() == 2) {
                EXPECT_NE(report.find(rig->Where(c.lines.front()) + ") und "), std::string::npos) << report;
            }
        }
    }
}

// A back end that cannot read the bus with /RD high: a /RD stuck low cannot be told from A0 or /WR, and
// is named first among them; nothing more is written.
TEST(ModuleCheck, WithoutTheIdleBusRdIsNamedFirst)
{
    // Hands the reading calls on to the real reader but offers no Listen, so the check loses its
    // view of the bus with /RD high. It holds only a reference, and the wrapped reader must
    // outlive it.
    struct NoListen : drv::BusReader {
        // In r(r) the outer name is the member and the inner one the parameter.
        explicit NoListen(drv::BusReader& r) : r(r) {}
        std::string ReadProblem() const override { return r.ReadProblem(); }
        void Read(bool a0, uint8_t* into, size_t count) override { r.Read(a0, into, count); }
        bool Fetch() override { return r.Fetch(); }
        std::string ReadError() const override { return r.ReadError(); }
        drv::BusReader& r;
    };
    // Two different faults with one expected report: without listening they look the same to the
    // check.
    for (void (*wiring)(Wiring&) : {+[](Wiring& w) { w.rdStuck = 0; }, +[](Wiring& w) { w.wrStuck = 1; }}) {
        Wiring w;
        wiring(w);
        FtdiRig rig(w);
        NoListen reader(rig.Reader());
        drv::Bus bus(rig.Sink(), gBase);
        int restored = 0;
        drv::ModuleCheck check(bus, &reader, [&] { ++restored; }, [&](int line) { return rig.Where(line); });
        check.Run();
        // rfind with position 0 tries only the start of the text, so the result 0 means that the
        // report begins with this sentence.
        EXPECT_EQ(check.Report().rfind("/RD, A0 oder /WR schaltet nicht: zuerst Leitung /RD (" +
                                           rig.Where(drv::kLineRd) + ") prüfen – liegt /RD am Modul immer low",
                                       0),
                  0u)
            << check.Report();
        EXPECT_NE(check.Report().find("Dann Leitung A0 (" + rig.Where(drv::kLineA0) + ") prüfen, dann /WR ("),
                  std::string::npos)
            << check.Report();
        EXPECT_EQ(restored, 0);
        EXPECT_NE(check.Report().find("Das Display wurde nicht neu initialisiert"), std::string::npos);
        EXPECT_EQ(check.ExitStatus(), 1);
    }
}

TEST(ModuleCheck, StopsAtTheFirstFailingStep)
{
    Wiring w;
    w.stuck0 = 0x08;
    FtdiRig rig(w);
    const Outcome o = Check(rig);
    // "Speicher" opens the lines on memory size and on the memory test; its absence shows that
    // neither step ran after the data line failed.
    EXPECT_EQ(o.report.find("Speicher"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("(FT232H ADBUS3, Breakout D3)"), std::string::npos) << o.report;
    EXPECT_NE(o.report.find("Ergebnis: Fehler gefunden."), std::string::npos);
}

TEST(ModuleCheck, NamesTheHeaderPinOnTheRaspberryPiLines)
{
    Wiring w;
    w.stuck1 = 0x80;
    GpioRig rig(w);
    // The pin text holds for the default lines, which GpioRig uses when given none.
    EXPECT_NE(Check(rig).report.find("D7 liest immer 1: Leitung D7 prüfen (GPIO 19, Pin 35 der 40-poligen Leiste)"),
              std::string::npos);
}

TEST(ModuleCheck, WithoutRdSaysWhichSettingAddsIt)
{
    // The -1 stands at index 2, the third entry, which is the one the report tells the user to
    // add.
    FtdiRig ftdi(Healthy(), {0, 1, -1, 3, 4});
    const Outcome f = Check(ftdi);
    EXPECT_NE(f.report.find("im Abschnitt FTDI bei PINS die dritte Leitung"), std::string::npos) << f.report;
    // Not checked and found faulty share exit status 1, so only the wording keeps a missing
    // setting from being read as a broken module.
    EXPECT_NE(f.report.find("Ergebnis: nicht geprüft"), std::string::npos) << f.report;
    EXPECT_EQ(f.report.find("Fehler gefunden"), std::string::npos) << f.report;
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.restored, 0) << "nothing written, nothing to put back";
    // Asks the module model itself, so a byte sent by any path would be noticed, not just one that
    // the check admits to.
    EXPECT_EQ(ftdi.pins->module.BytesReceived(), 0u);

    auto lines = drv::DefaultGpioLines();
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
    // A null reader stands for a port that cannot read. The check must end before its first write,
    // which the empty recorder proves below.
    drv::ModuleCheck check(bus, nullptr, [&] { ++restored; });
    check.Run();
    EXPECT_NE(check.Report().find("Der Parallelport hat in dieser Verdrahtung keine /RD-Leitung"), std::string::npos);
    EXPECT_EQ(check.Lines().back(), "Ergebnis: nicht geprüft – die Prüfung konnte nicht laufen, das Modul ist weder "
                                    "als gut noch als fehlerhaft erkannt.");
    EXPECT_EQ(check.Headline(), "Nicht geprüft.");
    EXPECT_EQ(check.Percent(), 0);
    EXPECT_EQ(check.ExitStatus(), 1);
    EXPECT_TRUE(port.writes.empty());
    EXPECT_EQ(restored, 0);
}

// The virtual display passes as a healthy module would, and every summary says that no real one was checked.
TEST(ModuleCheck, TheVirtualDisplayIsAHealthyModuleAndSaidToBeNoRealOne)
{
    // The model is port and reader in one, without a back end or modelled wiring in between.
    sim::Module module;
    drv::Bus bus(module, gBase);
    drv::ModuleCheck check(bus, &module, [] {});
    check.Run();
    EXPECT_EQ(check.ExitStatus(), drv::ModuleCheck::kExitVirtual) << check.Report();
    EXPECT_EQ(check.MemoryBytes(), 0x8000u);
    EXPECT_TRUE(check.Virtual());
    EXPECT_EQ(check.Lines().front().rfind("Geprüft wird das virtuelle Modul der Simulation, kein echtes Modul", 0), 0u);
    EXPECT_EQ(check.Lines().back(), "Ergebnis: das virtuelle Modul der Simulation hat alle Prüfungen bestanden – ein "
                                    "echtes Modul wurde nicht geprüft.");
    EXPECT_EQ(check.Headline(), "Nur das virtuelle Modul geprüft – kein echtes Modul.");
    // The virtual summary goes on with a dash after "bestanden", so the full stop and line break
    // match only the sentence of a real pass.
    EXPECT_EQ(check.Report().find("alle Prüfungen bestanden.\n"), std::string::npos) << check.Report();
}

// Pulled out before the check: nothing checked, nothing said to be put back.
TEST(ModuleCheck, AnAdapterPulledBeforeIsNotChecked)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    // With 0 the next exchange with the chip already fails. The write and the flush below bring
    // that failure about before the check exists, so the check meets a back end that has lost its
    // adapter.
    rig.chip->unplugAfterTrips = 0;
    bus.WriteCommand(0x59);
    bus.Flush();
    int restored = 0;
    drv::ModuleCheck check(bus, &rig.Reader(), [&] { ++restored; });
    check.Run();
    EXPECT_NE(check.Report().find("Verbindung zum FT232H"), std::string::npos) << check.Report();
    EXPECT_EQ(check.Headline(), "Nicht geprüft.") << check.Report();
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(check.ExitStatus(), 1);
}

// Pulled out mid-check: the report says only what happened, nothing of a panel put back.
TEST(ModuleCheck, AnAdapterPulledMidwayIsNotSaidToBeInitialised)
{
    FtdiRig rig(Healthy());
    rig.sink->SetRetryAdvice("die Prüfung neu starten"); // as --check has it: there is no port to choose
    drv::Bus bus(rig.Sink(), gBase);
    drv::ModuleCheck check(bus, &rig.Reader(), [] {});
    // Two portions run while the adapter is still there, so the check has begun; Run() then
    // carries the same check to its end. That makes the headline differ from that of the test
    // above.
    check.RunSome();
    check.RunSome();
    rig.chip->unplugAfterTrips = 0;
    check.Run();
    EXPECT_NE(check.Report().find("Lesen fehlgeschlagen: Verbindung zum FT232H"), std::string::npos) << check.Report();
    EXPECT_NE(check.Report().find("der Adapter wurde abgezogen; wieder einstecken und die Prüfung neu starten"),
              std::string::npos) << check.Report();
    EXPECT_NE(check.Report().find("Das Display wurde nicht neu initialisiert: das Modul ist nicht mehr erreichbar."),
              std::string::npos) << check.Report();
    EXPECT_EQ(check.Report().find("Das Display wurde neu initialisiert."), std::string::npos) << check.Report();
    // The last line must blame the connection and not the module, although the exit status is 1 as
    // for a fault.
    EXPECT_EQ(check.Lines().back(), "Ergebnis: nicht zu Ende geprüft – das Lesen über den Anschluss scheiterte; ein "
                                    "Fehler des Moduls ist das nicht.");
    EXPECT_EQ(check.Headline(), "Nicht zu Ende geprüft.");
    EXPECT_EQ(check.ExitStatus(), 1);
}

TEST(ModuleCheck, CancelStopsAndPutsThePanelBack)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    int restored = 0;
    drv::ModuleCheck check(bus, &rig.Reader(), [&] { ++restored; });
    // Three portions take the check far enough to have written to the module, so there is a panel
    // to put back.
    for (int i = 0; i < 3; ++i)
        check.RunSome();
    const int before = check.Percent();
    // Keeps the later comparison from passing as 0 against 0.
    EXPECT_GT(before, 0);
    check.Cancel();
    // Calls after Cancel() are allowed: they neither move the percentage nor put the panel back a
    // second time.
    check.RunSome();
    check.RunSome();
    EXPECT_TRUE(check.Done());
    EXPECT_EQ(check.Percent(), before) << "the bar stays where the check stopped";
    EXPECT_EQ(check.Headline(), "Abgebrochen.");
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
    // Sent before logging starts, so the command's own strobe stays out of the expected list.
    rig.sink->Flush();
    rig.chip->logging = true;
    uint8_t got = 0;
    rig.sink->Read(true, &got, 1);
    bus.WriteData(0x55);
    ASSERT_TRUE(rig.sink->Fetch());
    rig.sink->Flush();
    // D0-D7 become inputs before /RD falls and drive again only after it has risen. With either
    // pair reversed, adapter and module would drive the bus at once.
    const std::vector<std::string> expected = {"D in", "/RD low", "read", "/RD high", "D out", "/WR low", "/WR high"};
    EXPECT_EQ(rig.chip->events, expected);
}

// The bus read with /RD high: D0-D7 let go and driven again, /RD never low.
TEST(ModuleCheckSafety, ListeningLeavesRdHigh)
{
    FtdiRig ftdi(Healthy());
    drv::Bus fbus(ftdi.Sink(), gBase);
    fbus.WriteCommand(0x47);
    ftdi.sink->Flush();
    ftdi.chip->logging = true;
    uint8_t got[2] = {};
    ASSERT_TRUE(ftdi.sink->Listen(got, 2));
    ASSERT_TRUE(ftdi.sink->Fetch());
    // No /RD event at all, and one change of direction for both reads.
    EXPECT_EQ(ftdi.chip->events, (std::vector<std::string>{"D in", "read", "read", "D out"}));
    EXPECT_EQ(got[0], 0x47) << "the last byte, held by a bus nobody drives";

    GpioRig gpio(Healthy());
    drv::Bus gbus(gpio.Sink(), gBase);
    gbus.WriteCommand(0x47);
    gpio.sink->Flush();
    gpio.chip->logging = true;
    ASSERT_TRUE(gpio.sink->Listen(got, 2));
    ASSERT_TRUE(gpio.sink->Fetch());
    // While driving, D0-D7 and A0 share one request. To listen it is split, data lines as inputs
    // and A0 as an output, and afterwards joined again.
    const std::vector<std::string> expected = {
        "release D0,D1,D2,D3,D4,D5,D6,D7,A0", "request in D0,D1,D2,D3,D4,D5,D6,D7", "request out A0", "read", "read",
        "release D0,D1,D2,D3,D4,D5,D6,D7", "release A0", "request out D0,D1,D2,D3,D4,D5,D6,D7,A0"};
    EXPECT_EQ(gpio.chip->events, expected);
    EXPECT_EQ(got[1], 0x47);

    // Without /RD nothing is read, and no zeros are handed back as if read.
    FtdiRig noRd(Healthy(), {0, 1, -1, 3, 4});
    // The return value is the only sign that got was not filled, so a caller has to look at it
    // before using the bytes.
    EXPECT_FALSE(noRd.sink->Listen(got, 2));
    auto lines = drv::DefaultGpioLines();
    lines[drv::kGpioRd] = -1;
    GpioRig gpioNoRd(Healthy(), lines);
    EXPECT_FALSE(gpioNoRd.sink->Listen(got, 2));
}

TEST(ModuleCheckSafety, FtdiReadAfterWriteWaitsForWrHigh)
{
    FtdiRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    rig.chip->logging = true;
    bus.WriteCommand(0x47);
    uint8_t got[2] = {};
    // No flush stands between the write and this read: the back end itself must finish the /WR
    // pulse first. /RD pulses once per byte, but the bus is turned only once around both.
    rig.sink->Read(true, got, 2);
    ASSERT_TRUE(rig.sink->Fetch());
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
        // Goes past drv::Bus straight to the control port, because the bus always ends its own
        // writes with /WR high.
        rig->Sink().PortWrite(gBase + 2, drv::kCtrlStrobe);
        uint8_t got = 0;
        rig->Reader().Read(false, &got, 1);
        EXPECT_TRUE(rig->Reader().Fetch());
        rig->Sink().Flush();
        EXPECT_EQ(rig->pins->bothLow, 0);
        EXPECT_EQ(rig->pins->drivenWhileRead, 0);
    }
}

// The margins on GPIO are the requests' own time: A0's request before /RD falls, two releases and a request
// between /RD rising and D0-D7 driving again.
TEST(ModuleCheckSafety, GpioTurnsTheBusAroundWithRdHigh)
{
    GpioRig rig(Healthy());
    drv::Bus bus(rig.Sink(), gBase);
    // Switched on before the first write, so its /WR pulse is in the log and is seen to end before
    // the data lines are released.
    rig.chip->logging = true;
    bus.WriteCommand(0x43);
    uint8_t got = 0;
    rig.sink->Read(true, &got, 1);
    bus.WriteData(0x55);
    rig.sink->Flush();
    const std::vector<std::string> expected = {
        "/WR low",  "/WR high", "release D0,D1,D2,D3,D4,D5,D6,D7,A0", "request in D0,D1,D2,D3,D4,D5,D6,D7",
        "request out A0", "/RD low", "read", "/RD high", "release D0,D1,D2,D3,D4,D5,D6,D7", "release A0",
        "request out D0,D1,D2,D3,D4,D5,D6,D7,A0", "/WR low", "/WR high"};
    EXPECT_EQ(rig.chip->events, expected);
}

} // namespace

namespace {

// The read cycle's margins on the FT232H: A0 settled and the controller's bus let go for at least
// 100 ns (6 pin commands of 16.7 ns) before /RD falls and before ADBUS drives again.
TEST(ModuleCheckSafety, FtdiKeepsTheMarginsOfTheReadCycle)
{
    FtdiRig rig(Healthy());
    const Outcome o = Check(rig);
    // A check that passes has run its steps to the end, so the two margins below come from a full
    // run and not from a few reads.
    EXPECT_EQ(o.status, 0) << o.report;
    // Six pin commands of 16.7 ns make 100.2 ns; five would give only 83.5 ns.
    EXPECT_GE(rig.chip->rdRiseToDrive, 6);
    EXPECT_GE(rig.chip->a0ToRdFall, 6);
}

// GPIO: a request that fails while reading stops the back end with what failed, and D0-D7 are never
// driven again while /RD may be low.
TEST(ModuleCheckSafety, GpioSaysWhatFailedAndNeverDrivesWithRdLow)
{
    // Hides the Case of the table above within this test. plant puts an error into the chip model,
    // and said is the part of the report that must name it.
    struct Case {
        const char* name;
        void (*plant)(ModuleGpioChip&);
        const char* said;
    };
    const Case cases[] = {
        {"/RD does not rise", [](ModuleGpioChip& c) { c.failRdRise = EIO; },
         "/RD lässt sich nach dem Lesen nicht wieder auf high setzen (D0–D7 bleiben Eingänge"},
        {"the levels cannot be read", [](ModuleGpioChip& c) { c.failGet = EIO; },
         "die Pegel von D0–D7 lassen sich nicht lesen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpioRig rig(Healthy());
        // Planted after the rig is built, so setting up the lines succeeds and the error strikes
        // during the check.
        c.plant(*rig.chip);
        const Outcome o = Check(rig);
        EXPECT_NE(o.report.find(std::string("Lesen fehlgeschlagen: GPIO-Leitungen auf gpiochip0: ") + c.said),
                  std::string::npos)
            << o.report;
        // The first cause must stand in the report, not a later complaint about switching the
        // lines for reading.
        EXPECT_EQ(o.report.find("zum Lesen umschalten"), std::string::npos) << o.report;
        EXPECT_NE(o.report.find("Das Display wurde nicht neu initialisiert"), std::string::npos) << o.report;
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(rig.pins->drivenWhileRead, 0);
        EXPECT_EQ(rig.pins->bothLow, 0);
    }
}

} // namespace
