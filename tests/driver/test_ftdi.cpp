// SPDX-License-Identifier: GPL-3.0-or-later
// The FT232H back end against a fake chip that runs the MPSSE stream as the pins would see it.
#include "busdecode.h"
#include "bus.h"
#include "ftdisink.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using testsupport::BusByte;
using testsupport::C;
using testsupport::D;
using Bytes = std::vector<uint8_t>;

// Everything the fake saw, shared with the test after the sink owns the chip.
struct Log {
    // Filled by writes that succeed, one entry for each call with the bytes as passed. A failed
    // write shows up in events but not here, so its bytes are missing from a later replay of the
    // pins.
    std::vector<Bytes> writes;
    std::vector<std::string> events; // "open", "write 6", "sleep 1", "close"
    // Write number (counted from 0 over the chip's life) that fails, and how.
    int failAt = -1;
    // Returned when failAt hits. Both fields belong to the log and not to one chip, so they also
    // apply to a chip opened later unless its opener resets them.
    drv::FtdiFault failWith = drv::FtdiFault::Unplugged;
    std::string failDetail;
    bool present = true; // false: the device has left the bus
};

// Writes what happens to it into a Log it does not own, which therefore has to outlive it: even
// the destructor still adds "close". That entry is how a test sees the moment at which the sink
// lets go of the chip.
class FakeChip : public drv::FtdiChip {
public:
    explicit FakeChip(Log& log) : log_(log) {}
    ~FakeChip() override { log_.events.push_back("close"); }
    drv::FtdiFault Write(const uint8_t* data, size_t size, std::string& detail) override
    {
        // The counter moves on failed calls too and starts at 0 with each new chip. With failAt =
        // 3 the writes 0 to 2 succeed and the fourth fails, while -1 never matches.
        if (count_++ == log_.failAt) {
            detail = log_.failDetail;
            log_.events.push_back("failed write");
            return log_.failWith;
        }
        log_.writes.emplace_back(data, data + size);
        log_.events.push_back("write " + std::to_string(size));
        return drv::FtdiFault::None;
    }

    bool Present() const override { return log_.present; }

private:
    Log& log_;
    int count_ = 0;
};

// The pins as the commands leave them, one command at a time. Only the two GPIO commands may appear:
// anything else could clock ADBUS0, which is D0.
struct Pins {
    // Each rising edge of /WR as the module samples it, with the command counts that make its timing.
    struct Strobe {
        BusByte byte;
        int lowFor;        // commands /WR was low (from the first low to the one setting it high)
        int dataSteadyFor; // commands D0-D7 stood unchanged before the edge
        int a0SteadyFor;   // commands A0 stood unchanged before /WR went low
    };
    std::vector<Strobe> strobes;
    int badCommands = 0;
    // The pins begin as low inputs. Their state stays between calls of Run, so writes have to be
    // replayed in the order in which they were sent.
    uint8_t adbus = 0, adbusDir = 0, acbus = 0, acbusDir = 0;

    void Run(const Bytes& stream, const std::array<int, drv::kFtdiRoles>& pins)
    {
        // A role's pin number becomes a bit of the ACBUS byte: C3 gives 1 << 3 = 0x08. Both roles
        // need a pin here, because an unassigned role is -1, which is no valid shift.
        const uint8_t wr = static_cast<uint8_t>(1u << pins[drv::kFtdiWr]);
        const uint8_t a0 = static_cast<uint8_t>(1u << pins[drv::kFtdiA0]);
        for (size_t i = 0; i < stream.size();) {
            const uint8_t op = stream[i];
            // A GPIO command is three bytes: opcode, pin levels, pin directions. Anything else, or
            // a command cut off by the end of the stream, counts as bad and parsing moves on by
            // one byte, so one fault may count several times. Each write is parsed separately, so
            // a command split over two writes is bad as well.
            if ((op != drv::kMpsseSetLow && op != drv::kMpsseSetHigh) || i + 2 >= stream.size()) {
                ++badCommands;
                ++i;
                continue;
            }
            ++commands_;
            const uint8_t value = stream[i + 1], dir = stream[i + 2];
            i += 3;
            if (op == drv::kMpsseSetLow) {
                // Sending the value that is already there does not restart the count: data left
                // alone across two bytes is steady since its last real change.
                if (value != adbus)
                    dataSince_ = commands_;
                adbus = value;
                adbusDir = dir;
                continue;
            }
            // Without the direction test, the start-up command that turns /WR from a low input
            // into a high output would look like a rising edge and yield a byte that was not sent.
            const bool wasLow = (acbusDir & wr) && !(acbus & wr); // an input is no edge
            // Has to stand before the test for falling /WR. If one command changes A0 and lowers
            // /WR together, a0Since_ then equals commands_ and a0AtFall_ becomes 0, which the
            // timing test rejects.
            if ((value ^ acbus) & a0)
                a0Since_ = commands_;
            // Repeated low commands do not get here, since wasLow is then true, and so the low
            // time runs from the first of them.
            if (!wasLow && !(value & wr))
                lowSince_ = commands_, a0AtFall_ = commands_ - a0Since_;
            // With data set in command 5, /WR low in 6 and high in 7, lowFor is 7 - 6 = 1 and
            // dataSteadyFor is 7 - 5 = 2. A0 is taken from the command that makes the edge, the
            // data from the last ADBUS command.
            if (wasLow && (value & wr))
                strobes.push_back({{(value & a0) != 0, adbus}, commands_ - lowSince_, commands_ - dataSince_, a0AtFall_});
            acbus = value;
            acbusDir = dir;
        }
    }
    std::vector<BusByte> Bytes() const
    {
        std::vector<BusByte> out;
        for (const Strobe& s : strobes)
            out.push_back(s.byte);
        return out;
    }

private:
    // Numbers of commands, not times. They run on over the life of the object, so an interval that
    // spans two writes is still measured.
    int commands_ = 0, lowSince_ = 0, dataSince_ = 0, a0Since_ = 0, a0AtFall_ = 0;
};

drv::FtdiChoice Choice(const std::string& pins = "", const std::string& wrLow = "",
                       const std::string& device = "i:0x0403:0x6014")
{
    // Goes through the real parser, so empty pins or an empty count stand for its defaults. A
    // refused text marks the test as failed but still returns a default choice, and the caller
    // goes on.
    std::string error;
    auto choice = drv::ParseFtdiChoice(device, pins, wrLow, error);
    EXPECT_TRUE(choice) << error;
    return choice.value_or(drv::FtdiChoice {});
}

class FtdiBus : public ::testing::Test {
protected:
    // A fresh sink; `opens` are what the opener gives, one per open (the last one again after them).
    void Open(drv::FtdiChoice c = Choice(), std::vector<std::function<drv::FtdiOpened(Log&)>> opens = {})
    {
        // The old sink has to go before the log is emptied: destroying its chip records "close",
        // which would otherwise turn up among the events of the new run.
        sink.reset();
        log = {};
        reports.clear();
        // Set before the sink is built, because the opener below compares the device it is given
        // with this member.
        choice = c;
        opens_ = opens;
        sink = std::make_unique<drv::FtdiSink>(
            choice,
            [this](const drv::FtdiDevice& device) {
                EXPECT_EQ(device.text, choice.device.text);
                log.events.push_back("open");
                if (opens_.empty())
                    return Chip(log);
                // Copied out first, because erasing the front element destroys the original. The
                // last opener stays in the list and serves any further opens, as when a test
                // reopens after a failed start.
                auto make = opens_.front();
                if (opens_.size() > 1)
                    opens_.erase(opens_.begin());
                return make(log);
            },
            [this](int ms) { log.events.push_back("sleep " + std::to_string(ms)); });
        // Attached after construction, so tests learn the outcome of the first start from Ok() and
        // Error() and not from reports.
        sink->SetReport([this](const std::string& m) { reports.push_back(m); });
    }
    static drv::FtdiOpened Chip(Log& log)
    {
        drv::FtdiOpened o;
        o.chip = std::make_unique<FakeChip>(log);
        return o;
    }
    // The stream after the start-up writes, as one.
    Bytes After(size_t startWrites = 2) const
    {
        // Joins the writes so that a test can compare commands without caring where the sink cut
        // them. The default skips the two writes of one start-up; after a reopen the log holds
        // further start-up writes, which this does not remove.
        Bytes all;
        for (size_t i = startWrites; i < log.writes.size(); ++i)
            all.insert(all.end(), log.writes[i].begin(), log.writes[i].end());
        return all;
    }
    Pins Run() const
    {
        // Replays the log from its first entry on fresh pins, start-up included, since that sets
        // the directions and the idle levels.
        Pins pins;
        for (const Bytes& w : log.writes)
            pins.Run(w, choice.pins);
        return pins;
    }

    // Must stay above sink. Members are destroyed in reverse order, and the chip owned by the sink
    // still writes "close" into this log when it goes.
    Log log;
    drv::FtdiChoice choice;
    std::unique_ptr<drv::FtdiSink> sink;
    std::vector<std::string> reports;
    uint16_t port = 0x378;

private:
    std::vector<std::function<drv::FtdiOpened(Log&)>> opens_;
};

TEST_F(FtdiBus, StartsWithIdlePinsAndAResetPulse)
{
    Open();
    ASSERT_TRUE(sink->Ok()) << sink->Error();
    // The 13 lines are the eight data lines plus five control lines.
    EXPECT_EQ(sink->Description(), "FT232H i:0x0403:0x6014, 13 Leitungen");
    // ACBUS C0-C4 out: /WR, /RD high, A0, /CS low, RES low; D0-D7 low and out; 1 ms later RES high.
    EXPECT_EQ(log.events, (std::vector<std::string> {"open", "write 6", "sleep 1", "write 3"}));
    ASSERT_EQ(log.writes.size(), 2u);
    // With the default pins, bits 0 to 4 are /WR, A0, /RD, /CS and RES. 0x05 therefore raises /WR
    // and /RD while RES is low; the later 0x15 adds bit 4. The 0x1F makes these five pins outputs
    // and leaves C5 to C7 as inputs.
    EXPECT_EQ(log.writes[0], (Bytes {0x82, 0x05, 0x1F, 0x80, 0x00, 0xFF}));
    EXPECT_EQ(log.writes[1], (Bytes {0x82, 0x15, 0x1F}));
    sink.reset();
    EXPECT_EQ(log.events.back(), "close");
}

TEST_F(FtdiBus, CommandStreamForAFewBytes)
{
    struct Case {
        const char* name;
        std::string pins;
        std::string wrLow;
        std::function<void(drv::Bus&)> send;
        Bytes stream;
    };
    // With the default pins the idle level is 0x15; /WR low makes it 0x14, A0 high makes it 0x17,
    // and both together 0x16. A0 changes in a command of its own ahead of the falling /WR. After a
    // command byte, its return to low comes behind the next data value, or at the very end if
    // nothing follows. In the last case /WR is C7, A0 C5 and RES C6, which gives 0xE0, 0x60 and
    // 0xC0.
    const Case cases[] = {
        {"a data byte", "", "1", [](drv::Bus& b) { b.WriteData(0x5A); },
         {0x80, 0x5A, 0xFF, 0x82, 0x14, 0x1F, 0x82, 0x15, 0x1F}},
        {"the same byte twice: D0-D7 stay", "", "1",
         [](drv::Bus& b) {
             // Even the first of the two needs no ADBUS command, because the start-up has already
             // left D0-D7 at 0.
             b.WriteData(0x00);
             b.WriteData(0x00);
         },
         {0x82, 0x14, 0x1F, 0x82, 0x15, 0x1F, 0x82, 0x14, 0x1F, 0x82, 0x15, 0x1F}},
        {"command and parameter, /WR low for two commands", "", "2",
         [](drv::Bus& b) {
             b.WriteCommand(0x40);
             b.WriteData(0x30);
         },
         {0x80, 0x40, 0xFF, 0x82, 0x17, 0x1F, 0x82, 0x16, 0x1F, 0x82, 0x16, 0x1F, 0x82, 0x17, 0x1F,
          0x80, 0x30, 0xFF, 0x82, 0x15, 0x1F, 0x82, 0x14, 0x1F, 0x82, 0x14, 0x1F, 0x82, 0x15, 0x1F}},
        {"a command at the end: A0 low after it", "", "1", [](drv::Bus& b) { b.WriteCommand(0x59); },
         {0x80, 0x59, 0xFF, 0x82, 0x17, 0x1F, 0x82, 0x16, 0x1F, 0x82, 0x17, 0x1F, 0x82, 0x15, 0x1F}},
        {"D0-D7 changed while /WR is low: held low again before the edge", "", "1",
         [](drv::Bus& b) {
             // Goes to the sink directly, since the byte methods of the bus set the data before
             // the strobe. The late value 0x77 is followed by one more 0x14, so the data stands
             // for a full low time before /WR rises.
             b.Sink().PortWrite(0x37A, drv::kCtrlStrobe);
             b.Sink().PortWrite(0x378, 0x77);
             b.Sink().PortWrite(0x37A, drv::kCtrlIdle);
         },
         {0x82, 0x14, 0x1F, 0x80, 0x77, 0xFF, 0x82, 0x14, 0x1F, 0x82, 0x15, 0x1F}},
        {"A0 raised while /WR is low: /WR stays low with it, then its full time", "", "1",
         [](drv::Bus& b) {
             // The first 0x16 only brings A0 up with /WR still low. The second is the low time
             // counted from that change, and 0x17 then makes the edge with A0 high, so the module
             // sees a command.
             b.Sink().PortWrite(0x37A, drv::kCtrlStrobe);
             b.Sink().PortWrite(0x37A, drv::kCtrlA0Strobe);
             b.Sink().PortWrite(0x37A, drv::kCtrlA0);
             b.Sink().PortWrite(0x37A, drv::kCtrlIdle);
         },
         {0x82, 0x14, 0x1F, 0x82, 0x16, 0x1F, 0x82, 0x16, 0x1F, 0x82, 0x17, 0x1F, 0x82, 0x15, 0x1F}},
        {"other pins, without /RD and /CS", "C7,C5,-,-,C6", "1", [](drv::Bus& b) { b.WriteCommand(0x42); },
         {0x80, 0x42, 0xFF, 0x82, 0xE0, 0xE0, 0x82, 0x60, 0xE0, 0x82, 0xE0, 0xE0, 0x82, 0xC0, 0xE0}},
    };
    for (const Case& c : cases) {
        Open(Choice(c.pins, c.wrLow));
        ASSERT_TRUE(sink->Ok()) << c.name << ": " << sink->Error();
        drv::Bus bus(*sink, port);
        c.send(bus);
        bus.Flush();
        EXPECT_EQ(log.writes.size(), 3u) << c.name; // the operation in one write
        EXPECT_EQ(After(), c.stream) << c.name;
    }
}

TEST_F(FtdiBus, BytesOnThePinsAreTheBusBytesWithTheirTiming)
{
    for (const char* wrLow : {"1", "14", "40"}) {
        // The roles sit on other pins than the default, so fixed bit positions in the sink would
        // show up as wrong bytes or levels.
        Open(Choice("C3,C2,C1,C0,C4", wrLow));
        drv::Bus bus(*sink, port);
        std::vector<BusByte> sent;
        // A fixed seed gives the same 500 bytes in each run and for each /WR count, so a failure
        // can be repeated.
        std::mt19937 random(3);
        for (int i = 0; i < 500; ++i) {
            const BusByte b {random() % 4 == 0, static_cast<uint8_t>(random())};
            b.command ? bus.WriteCommand(b.value) : bus.WriteData(b.value);
            sent.push_back(b);
        }
        bus.Flush();
        const Pins pins = Run();
        EXPECT_EQ(pins.badCommands, 0) << wrLow;
        EXPECT_EQ(pins.Bytes(), sent) << wrLow;
        const int least = std::stoi(wrLow);
        for (const Pins::Strobe& s : pins.strobes) {
            ASSERT_GE(s.lowFor, least) << wrLow;
            // Data must be in place for at least the whole low time. A repeated value passes
            // easily, since it counts from its last change.
            ASSERT_GE(s.dataSteadyFor, least) << wrLow;
            ASSERT_GE(s.a0SteadyFor, 1) << wrLow; // A0 settles before /WR falls, not with it
        }
        EXPECT_EQ(pins.acbus & 0x0F, 0x0A) << wrLow; // /WR (C3), /RD (C1) high; A0 (C2), /CS (C0) low
        EXPECT_EQ(pins.acbus & 0x10, 0x10) << wrLow; // RES high
        EXPECT_EQ(pins.acbusDir, 0x1F) << wrLow;
        EXPECT_EQ(pins.adbusDir, 0xFF) << wrLow;
    }
}

// A graphics page as the transfer sends it: CSRW, address, MWRITE, 9,600 bytes, the cursor put back.
TEST_F(FtdiBus, AnOperationGoesOutInFewLargeWrites)
{
    struct Case {
        int bytes;
        size_t writes;
    };
    // 14 /WR commands: 48 bytes of stream a byte, so 1 MiB holds 21,845 module bytes.
    for (const Case c : {Case {9600, 1}, Case {30000, 2}, Case {50000, 3}}) {
        Open();
        drv::Bus bus(*sink, port);
        std::mt19937 random(5);
        bus.WriteCommand(0x46);
        bus.WriteAddress(0x1000);
        bus.WriteCommand(0x42);
        // Starts at the value of the command just sent, so the first data byte differs from what
        // D0-D7 already hold and needs its own ADBUS command.
        int value = 0x42;
        for (int i = 0; i < c.bytes; ++i) {
            // The step is 1 + (0 to 254), so from 1 to 255, and modulo 256 it cannot come back to
            // the same value. An equal neighbour would save three bytes and upset the length
            // computed below.
            value = (value + 1 + static_cast<int>(random() % 255)) & 0xFF; // each byte differs from the last
            bus.WriteData(value);
        }
        bus.WriteCommand(0x46);
        bus.WriteAddress(0);
        EXPECT_EQ(log.writes.size(), 2 + c.writes - 1) << c.bytes; // nothing waits for the flush but the rest
        bus.Flush();
        ASSERT_EQ(log.writes.size(), 2 + c.writes) << c.bytes;
        // Leaves out the last write, which holds the remainder. Because a command split over two
        // writes counts as bad below, these sizes must also divide by 3, so they are multiples of
        // 3 * 65,536 = 196,608.
        for (size_t w = 2; w + 1 < log.writes.size(); ++w)
            EXPECT_EQ(log.writes[w].size() % (64 * 1024), 0u) << c.bytes; // whole USB transfers
        // The extra 7 are two cursor commands with two address bytes each and the command before
        // the data: 3 + 1 + 3. For 9,600 data bytes the stream is then 9,607 * 48 + 18 - 3 =
        // 461,151 bytes.
        const size_t moduleBytes = static_cast<size_t>(c.bytes) + 7;
        // 9 bytes + 3 for each further /WR-low command, 3 for each of the 6 changes of A0; the second 0 of
        // the last address leaves D0-D7 as they are.
        EXPECT_EQ(After().size(), moduleBytes * (9 + 3 * 13) + 6 * 3 - 3) << c.bytes;
        EXPECT_EQ(Run().Bytes().size(), moduleBytes) << c.bytes;
        EXPECT_EQ(Run().badCommands, 0) << c.bytes;
    }
}

TEST_F(FtdiBus, FollowsThePortAddress)
{
    Open(Choice("", "1"));
    drv::Bus bus(*sink, port);
    bus.WriteData(0x11);
    port = 0x278;
    bus.WriteData(0x22); // not our port yet
    sink->SetPortAddress(0x278);
    bus.WriteData(0x33);
    bus.Flush();
    // The byte sent to 0x278 too early is dropped and not kept: it is still missing after the sink
    // has moved to that address.
    EXPECT_EQ(Run().Bytes(), (std::vector<BusByte> {D(0x11), D(0x33)}));
}

TEST_F(FtdiBus, OpenFailuresGiveTheirMessageAndLaterWritesDoNothing)
{
    struct Case {
        const char* device;
        drv::FtdiFault fault;
        const char* detail;
        // Independent of the ids in the device text, because a bus and device number names no ids:
        // for d:1/2 the message can take them only from here.
        unsigned vendor, product; // of the device found
        std::string message;
        // The program that holds the serial port, kept apart from detail, which names the port
        // itself. When it is empty, the message leaves out the bracket about the user.
        const char* holder = "";
    };
    using F = drv::FtdiFault;
    // Messages show ids as four hex digits without 0x, and bus and device filled up to three
    // digits: d:3/17 becomes 003 and 017. The same fault can have several texts, depending on the
    // form of the device and on whether detail or holder is empty.
    const Case cases[] = {
        {"i:0x0403:0x6014", F::NotFound, "", 0, 0,
         "FT232H i:0x0403:0x6014 nicht gefunden: kein USB-Gerät 0403:6014 angeschlossen; lsusb zeigt die "
         "angeschlossenen Geräte (ein FT232H meldet sich als 0403:6014)"},
        {"i:0x0403:0x6014:1", F::NotFound, "", 0, 0,
         "FT232H i:0x0403:0x6014:1 nicht gefunden: kein USB-Gerät 0403:6014 mit der Nummer 1 (gezählt ab 0); "
         "lsusb zeigt die angeschlossenen Geräte (ein FT232H meldet sich als 0403:6014)"},
        {"s:0x0403:0x6014:FT9X2K", F::NotFound, "", 0, 0,
         "FT232H s:0x0403:0x6014:FT9X2K nicht gefunden: kein USB-Gerät 0403:6014 mit der Seriennummer „FT9X2K“; "
         "lsusb zeigt die angeschlossenen Geräte (ein FT232H meldet sich als 0403:6014)"},
        {"d:3/17", F::NotFound, "", 0, 0,
         "FT232H d:3/17 nicht gefunden: kein USB-Gerät an Bus 003, Gerät 017; lsusb zeigt die angeschlossenen "
         "Geräte (ein FT232H meldet sich als 0403:6014)"},
        {"i:0x0403:0x6014",
         F::NoPermission, "/dev/bus/usb/001/004", 0x0403, 0x6014,
         "Keine Berechtigung für /dev/bus/usb/001/004 (FT232H i:0x0403:0x6014): das Paket bringt dafür die "
         "udev-Regel /usr/lib/udev/rules.d/60-displaytest-ft232h.rules mit; ohne das Paket als root die Zeile "
         "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0403\", ATTR{idProduct}==\"6014\", TAG+=\"uaccess\" in "
         "/etc/udev/rules.d/60-displaytest-ft232h.rules eintragen; danach den Adapter neu einstecken"},
        {"i:0x0403:0x6014", F::Busy, "openocd (PID 4711)", 0x0403, 0x6014,
         "FT232H i:0x0403:0x6014 belegt von openocd (PID 4711): das andere Programm beenden, dann die "
         "Druckerschnittstelle neu wählen"},
        {"i:0x0403:0x6014", F::Busy, "", 0x0403, 0x6014,
         "FT232H i:0x0403:0x6014 belegt von einem anderen Programm: das andere Programm beenden, dann die "
         "Druckerschnittstelle neu wählen"},
        {"s:0x0403:0x6014:FT1", F::SerialBusy, "/dev/ttyUSB0", 0x0403, 0x6014,
         "FT232H s:0x0403:0x6014:FT1 wird als serielle Schnittstelle /dev/ttyUSB0 benutzt (von minicom (PID 812)): das "
         "Programm, das sie offen hält, beenden, dann die Druckerschnittstelle neu wählen",
         "minicom (PID 812)"},
        {"i:0x0403:0x6014", F::SerialBusy, "/dev/ttyUSB1", 0x0403, 0x6014,
         "FT232H i:0x0403:0x6014 wird als serielle Schnittstelle /dev/ttyUSB1 benutzt: das Programm, das sie offen "
         "hält, beenden, dann die Druckerschnittstelle neu wählen"},
        {"i:0x0403:0x6010", F::NotFt232h, "FT2232H", 0x0403, 0x6010,
         "i:0x0403:0x6010 ist kein FT232H, sondern ein FT2232H: das Programm steuert nur den FT232H (USB-ID "
         "0403:6014)"},
        {"d:1/2", F::NotFt232h, "", 0x046d, 0xc52b,
         "d:1/2 ist kein FT232H, sondern das USB-Gerät 046d:c52b: das Programm steuert nur den FT232H (USB-ID "
         "0403:6014; einen FT232H, dem sein EEPROM eine andere ID gibt, nennt USBID=046d:c52b im Abschnitt FTDI der "
         "Einstellungsdatei)"},
        {"i:0x0403:0x6014", F::Failed, "usb bulk write failed", 0, 0,
         "FT232H i:0x0403:0x6014 lässt sich nicht öffnen: usb bulk write failed"},
    };
    for (const Case& c : cases) {
        // This opener leaves the chip pointer unset and passes the case's fault on. It holds c by
        // reference, which is valid because it is called within the same pass of the loop.
        Open(Choice("", "", c.device), {[&c](Log&) {
                 drv::FtdiOpened o;
                 o.fault = c.fault;
                 o.detail = c.detail;
                 o.holder = c.holder;
                 o.vendor = c.vendor;
                 o.product = c.product;
                 return o;
             }});
        EXPECT_FALSE(sink->Ok()) << c.device;
        EXPECT_EQ(sink->Error(), c.message);
        drv::Bus bus(*sink, port);
        bus.WriteCommand(0x40);
        bus.Flush();
        // A single "open" shows that the command sent after the failure neither reached a chip nor
        // caused another attempt to open one, and that no reset pause was made.
        EXPECT_EQ(log.events, (std::vector<std::string> {"open"})) << c.device;
        EXPECT_TRUE(reports.empty()) << c.device; // the caller reads Error() after the start
    }
}

TEST_F(FtdiBus, UnpluggedWhileRunningIsToldOnceAndChoosingThePortAgainReopens)
{
    Open(Choice("", "1"), {[](Log& log) {
                               // Writes 0 and 1 are the start-up and 2 is the first data byte, so
                               // 3 is the byte 0x22.
                               log.failAt = 3; // the second operation
                               return Chip(log);
                           },
                           [](Log&) {
                               drv::FtdiOpened o;
                               o.fault = drv::FtdiFault::NotFound;
                               return o;
                           },
                           [](Log& log) {
                               // The number is still set in the log from the first chip and would
                               // hit the fourth write of this one too.
                               log.failAt = -1;
                               return Chip(log);
                           }});
    ASSERT_TRUE(sink->Ok());
    drv::Bus bus(*sink, port);
    bus.WriteData(0x11);
    bus.Flush();
    bus.WriteData(0x22);
    bus.Flush(); // the adapter is gone
    const std::string lost = "Verbindung zum FT232H i:0x0403:0x6014 verloren: der Adapter wurde abgezogen; wieder "
                             "einstecken und die Druckerschnittstelle neu wählen oder das Programm neu starten";
    EXPECT_FALSE(sink->Ok());
    EXPECT_EQ(sink->Error(), lost);
    EXPECT_EQ(reports, (std::vector<std::string> {lost}));
    EXPECT_EQ(log.events.back(), "close"); // let go at once
    // Nothing more goes anywhere, however much follows (more than a send buffer's worth).
    const size_t events = log.events.size();
    // At a /WR count of 1 a changed data byte takes 9 bytes of stream, so this would be 3.6
    // million bytes, enough to force writes even without a flush.
    for (int i = 0; i < 400000; ++i)
        bus.WriteData(static_cast<uint8_t>(i));
    bus.Flush();
    EXPECT_EQ(log.events.size(), events);

    // Still out: the port chosen again says so.
    EXPECT_FALSE(sink->Reopen());
    EXPECT_EQ(sink->Error().substr(0, 40), "FT232H i:0x0403:0x6014 nicht gefunden: k");
    // Back in: the start again, then the bytes.
    EXPECT_TRUE(sink->Reopen()) << sink->Error();
    bus.WriteData(0x44);
    bus.Flush();
    // The two "open" entries in a row are the attempt without a device and the one that succeeds.
    // The new chip gets the full start-up with its reset pulse before any data.
    EXPECT_EQ(log.events, (std::vector<std::string> {"open", "write 6", "sleep 1", "write 3", "write 9",
                                                      "failed write", "close", "open", "open", "write 6", "sleep 1",
                                                      "write 3", "write 9"}));
    // 0x22 was in the failed write and is not sent again after the reopening.
    EXPECT_EQ(Run().Bytes(), (std::vector<BusByte> {D(0x11), D(0x44)}));
    EXPECT_EQ(reports.size(), 1u);
}

// Pulled and plugged in again while nothing was sent: choosing the port again opens the new device.
TEST_F(FtdiBus, ReplugWhileIdleIsFoundWhenThePortIsChosenAgain)
{
    Open(Choice("", "1"), {[](Log& log) { return Chip(log); }, [](Log& log) {
                               // Set by the opener because the flag lives in the log: left at
                               // false, it would make the new chip look absent as well.
                               log.present = true;
                               return Chip(log);
                           }});
    ASSERT_TRUE(sink->Ok());
    EXPECT_TRUE(sink->Reopen()); // still the same device: left alone
    EXPECT_EQ(log.events, (std::vector<std::string> {"open", "write 6", "sleep 1", "write 3"}));
    log.present = false;
    // The sink finds the loss by asking the chip, with no failed write before it. The old chip is
    // closed before the new one is opened, as the order of events shows, and nothing is reported
    // because the reopening succeeds.
    EXPECT_TRUE(sink->Reopen()) << sink->Error();
    drv::Bus bus(*sink, port);
    bus.WriteData(0x44);
    bus.Flush();
    EXPECT_EQ(log.events, (std::vector<std::string> {"open", "write 6", "sleep 1", "write 3", "close", "open",
                                                      "write 6", "sleep 1", "write 3", "write 9"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(FtdiBus, AFailedWriteNamesTheReason)
{
    Open(Choice(), {[](Log& log) {
             // The first write after the two of the start-up, so the sink has started and the
             // failure goes to the report callback.
             log.failAt = 2;
             log.failWith = drv::FtdiFault::Failed;
             log.failDetail = "usb bulk write failed";
             return Chip(log);
         }});
    drv::Bus bus(*sink, port);
    bus.WriteData(1);
    bus.Flush();
    EXPECT_EQ(reports, (std::vector<std::string> {"Schreiben zum FT232H i:0x0403:0x6014 fehlgeschlagen: usb bulk "
                                                  "write failed; die Druckerschnittstelle neu wählen oder das "
                                                  "Programm neu starten"}));
    // Failing in the start itself: no report, the caller reads Error().
    Open(Choice(), {[](Log& log) {
             // The single opener serves the reopening too, and each new chip counts from 0, so
             // both attempts fail at their first write. Each time the chip is closed again.
             log.failAt = 0;
             return Chip(log);
         }});
    EXPECT_FALSE(sink->Ok());
    EXPECT_FALSE(sink->Reopen()); // nor when the port is chosen again
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(log.events, (std::vector<std::string> {"open", "failed write", "close", "open", "failed write", "close"}));
}

TEST(FtdiChoice, PinsAndWrCountFromTheSettings)
{
    struct Case {
        const char* pins;
        const char* wrLow;
        // In the order /WR, A0, /RD, /CS, RES, with -1 for a line that is not connected.
        std::array<int, drv::kFtdiRoles> expected;
        int wr;
        int lines;
    };
    // Spaces and small letters are accepted, and so is a bare number for a pin. A dash or a
    // missing tail leaves lines unconnected, while an entirely empty text means all five defaults.
    // The line count is 8 data lines plus the connected ones, so C7,C6 gives 10.
    const Case cases[] = {
        {"", "", {0, 1, 2, 3, 4}, drv::kFtdiDefaultWrLow, 13},
        {"C5,C6,C7,C0,C1", "20", {5, 6, 7, 0, 1}, 20, 13},
        {" c1 , 2,-,C3", " 1 ", {1, 2, -1, 3, -1}, 1, 11},
        {"C7,C6", "255", {7, 6, -1, -1, -1}, 255, 10},
    };
    for (const Case& c : cases) {
        const drv::FtdiChoice choice = Choice(c.pins, c.wrLow);
        EXPECT_EQ(choice.pins, c.expected) << c.pins;
        EXPECT_EQ(choice.wrLow, c.wr) << c.pins;
        EXPECT_EQ(choice.LineCount(), c.lines) << c.pins;
    }
    EXPECT_EQ(drv::kFtdiDefaultWrLow * 1000 / 60, 233); // ns at 60 MHz: the controller's 220 ns and more
}

TEST(FtdiChoice, DevicesInLibftdisForms)
{
    std::string error;
    // Without a third number the index is 0, the first matching device.
    const auto i = drv::ParseFtdiDevice("i:0x0403:0x6014", error);
    ASSERT_TRUE(i) << error;
    EXPECT_EQ(i->form, drv::FtdiDevice::Form::Index);
    EXPECT_EQ(i->vendor, 0x0403u);
    EXPECT_EQ(i->product, 0x6014u);
    EXPECT_EQ(i->index, 0u);
    // The ids as lsusb prints them (hexadecimal, no 0x), the number in decimal.
    const auto second = drv::ParseFtdiDevice("i:0403:6014:10", error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->vendor, 0x0403u);
    EXPECT_EQ(second->product, 0x6014u);
    EXPECT_EQ(second->index, 10u);
    const auto upper = drv::ParseFtdiDevice("s:0X0403:6014:A", error);
    ASSERT_TRUE(upper) << error;
    EXPECT_EQ(upper->product, 0x6014u);
    // Everything after the third colon is the serial number, further colons included.
    const auto s = drv::ParseFtdiDevice("s:0x0403:0x6014:FT:9X", error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->form, drv::FtdiDevice::Form::Serial);
    EXPECT_EQ(s->serial, "FT:9X");
    // Leading zeros are padding and not an octal prefix: 012 means 12, where octal would give 10.
    const auto d = drv::ParseFtdiDevice("d:001/012", error); // as lsusb prints them
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->form, drv::FtdiDevice::Form::BusDevice);
    EXPECT_EQ(d->bus, 1u);
    EXPECT_EQ(d->address, 12u);
}

TEST(FtdiChoice, MalformedTextIsRefusedWithTheReason)
{
    const std::string forms = " (Formen: i:VID:PID[:NR], s:VID:PID:SERIENNUMMER oder d:BUS/GERÄT)";
    const std::string pinsForm = " (Form: WR,A0[,RD[,CS[,RES]]] mit C0 … C7)";
    struct Case {
        const char* device;
        const char* pins;
        const char* wrLow;
        std::string message;
    };
    // In each case one part is faulty and the others are valid or empty, so the message can be
    // tied to that part. 0x10000 is well-formed hex but exceeds the 16 bits of a USB id. C8 gets a
    // text of its own, apart from C12, which is not accepted as a line name.
    const Case cases[] = {
        {"0403:6014", "", "", "Ungültige FT232H-Angabe „0403:6014“: sie beginnt nicht mit i:, s: oder d:" + forms},
        {"i:0x0403", "", "", "Ungültige FT232H-Angabe „i:0x0403“: die Produkt-ID (PID) fehlt" + forms},
        {"i:0403", "", "", "Ungültige FT232H-Angabe „i:0403“: die Produkt-ID (PID) fehlt" + forms},
        {"i:4711x:6014", "", "", "Ungültige FT232H-Angabe „i:4711x:6014“: „4711x“ ist keine Hersteller-ID (VID)" + forms},
        {"i:0x0403:ft", "", "", "Ungültige FT232H-Angabe „i:0x0403:ft“: „ft“ ist keine Produkt-ID (PID)" + forms},
        {"i:0x10000:1", "", "", "Ungültige FT232H-Angabe „i:0x10000:1“: „0x10000“ ist keine Hersteller-ID (VID)" + forms},
        {"i:0x0403:0x6014:x", "", "", "Ungültige FT232H-Angabe „i:0x0403:0x6014:x“: „x“ ist keine Gerätenummer" + forms},
        {"s:0x0403:0x6014", "", "", "Ungültige FT232H-Angabe „s:0x0403:0x6014“: die Seriennummer fehlt" + forms},
        {"d:1-4", "", "",
         "Ungültige FT232H-Angabe „d:1-4“: Bus und Gerät als Zahlen erwartet, wie lsusb sie zeigt (d:001/004)" + forms},
        {"i:0x0403:0x6014", "C0", "", "Ungültige FT232H-Belegung „C0“: 2 bis 5 Leitungen erwartet, 1 angegeben" + pinsForm},
        {"i:0x0403:0x6014", "C0,C1,C2,C3,C4,C5", "",
         "Ungültige FT232H-Belegung „C0,C1,C2,C3,C4,C5“: 2 bis 5 Leitungen erwartet, 6 angegeben" + pinsForm},
        {"i:0x0403:0x6014", "-,C1", "", "Ungültige FT232H-Belegung „-,C1“: die Leitung für /WR fehlt" + pinsForm},
        {"i:0x0403:0x6014", "C0,D1", "", "Ungültige FT232H-Belegung „C0,D1“: „D1“ (A0) ist keine ACBUS-Leitung" + pinsForm},
        {"i:0x0403:0x6014", "C0,C12", "", "Ungültige FT232H-Belegung „C0,C12“: „C12“ (A0) ist keine ACBUS-Leitung" + pinsForm},
        {"i:0x0403:0x6014", "C0,C1,C8", "",
         "Ungültige FT232H-Belegung „C0,C1,C8“: C8 (/RD) lässt sich im MPSSE-Betrieb nicht schalten" + pinsForm},
        {"i:0x0403:0x6014", "C0,C1,C2,C1", "", "ACBUS-Leitung C1 ist doppelt vergeben (A0 und /CS)"},
        {"i:0x0403:0x6014", "", "0", "Ungültige /WR-Dauer „0“: 1 bis 255 GPIO-Befehle erwartet (Vorgabe 14)"},
        {"i:0x0403:0x6014", "", "256", "Ungültige /WR-Dauer „256“: 1 bis 255 GPIO-Befehle erwartet (Vorgabe 14)"},
        {"i:0x0403:0x6014", "", "3x", "Ungültige /WR-Dauer „3x“: 1 bis 255 GPIO-Befehle erwartet (Vorgabe 14)"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(drv::ParseFtdiChoice(c.device, c.pins, c.wrLow, error)) << c.device << " " << c.pins;
        EXPECT_EQ(error, c.message);
        // Building a sink from the same texts has to stop at the parser and give a null pointer.
        EXPECT_EQ(drv::MakeFtdiSink(c.device, c.pins, c.wrLow, error), nullptr);
    }
}

} // namespace

namespace {

// Through libftdi and libusb, no adapter needed: devices nobody has.
TEST(FtdiOpen, ADeviceThatIsNotThereIsNotFound)
{
    // One text for each form: serial number, bus and device, index. They parse correctly, so the
    // failure has to come from the search on the real USB bus and not from the text.
    for (const char* text : {"s:0x0403:0x6014:keine-solche-Nummer", "d:255/255", "i:0xfffe:0xfffe:7"}) {
        std::string error;
        const auto device = drv::ParseFtdiDevice(text, error);
        ASSERT_TRUE(device) << error;
        const drv::FtdiOpened opened = drv::OpenFtdiChip(*device);
        EXPECT_EQ(opened.chip, nullptr) << text;
        // NotFound has to be told apart from Failed, since the sink words its message by the
        // fault; detail is printed to show what the library said.
        EXPECT_EQ(opened.fault, drv::FtdiFault::NotFound) << text << ": " << opened.detail;
    }
}

} // namespace
