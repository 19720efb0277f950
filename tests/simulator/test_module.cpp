// SPDX-License-Identifier: GPL-3.0-or-later
// The module on the bus: strobes, addresses, registers, display memory and the log.
#include "simrig.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <algorithm>

using simtest::Rig;

namespace {

TEST(ModuleBus, DriverBytesReachTheRegisters)
{
    // Sends three bytes, the CSRW command and the address low byte first. Column 40, row 240
    // counts from 1, so with 40 bytes a row the cursor is 239 * 40 + 39 = 9599 = 0x257F, the last
    // byte of a 9600-byte page.
    Rig rig;
    drv::SetCursorAddress(rig.bus, drv::kTwoGraphics, drv::ComputeGeometry(2, false, 8, 8, {}), 40, 240);
    EXPECT_EQ(rig.module.Regs().CSR, 0x257F);
    EXPECT_EQ(rig.module.BytesReceived(), 3u);
}

// Control register sequences after a CSRW command; the byte on the data lines is 0x61.
struct StrobeCase {
    const char* name;
    // Values written to the control port in turn. Bit 0 set holds /WR low and clearing it ends the
    // pulse; bit 2 is A0, set for a command.
    std::vector<uint8_t> control;
    uint64_t bytes;     // strobes taken
    bool asCommand;     // A0 at the rising edge of /WR
};

class ModuleStrobe : public testing::TestWithParam<StrobeCase> {};

// The CSRW sent first makes a data strobe visible: 0x61 then lands in the low half of CSR. The
// count is taken as a difference, because that command is itself a received byte.
TEST_P(ModuleStrobe, ByteTakenWhenWrReturnsHigh)
{
    const StrobeCase& c = GetParam();
    Rig rig;
    rig.Send(drv::cmd::kCsrW);
    const uint64_t before = rig.module.BytesReceived();
    rig.module.PortWrite(0x378, 0x61);
    for (uint8_t v : c.control)
        rig.module.PortWrite(0x37A, v);
    EXPECT_EQ(rig.module.BytesReceived() - before, c.bytes);
    // With two pulses 0x61 is taken twice, so only the count is checked for that case.
    if (c.bytes == 1 && !c.asCommand) {
        EXPECT_EQ(rig.module.Regs().CSR & 0xFF, 0x61);
    }
    // 0x61 is no command the module knows, so a strobe with A0 high shows up as this log line and
    // leaves CSR alone.
    if (c.asCommand) {
        EXPECT_EQ(rig.module.Log().back(), "unbekannter Befehl 61 ignoriert");
    }
}

// In "UnwiredBitsIgnored" 0x0B has bit 0 set and bit 2 clear, and 0xFA has both clear, so the pair
// is a plain data pulse whatever the other bits are. "A0AtRelease" and "A0DuringPulseOnly" differ
// only in when A0 is high, which pins the sampling to the rising edge.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleStrobe,
                         testing::Values(StrobeCase{"Pulse", {0, 1, 0}, 1, false},
                                         StrobeCase{"LongPulse", {1, 1, 1, 0, 0}, 1, false},
                                         StrobeCase{"NoPulse", {0, 0, 4, 0}, 0, false},
                                         StrobeCase{"StillLow", {0, 1}, 0, false},
                                         StrobeCase{"UnwiredBitsIgnored", {0x0B, 0xFA}, 1, false},
                                         StrobeCase{"A0AtRelease", {1, 4}, 1, true},
                                         StrobeCase{"A0DuringPulseOnly", {5, 0}, 1, false},
                                         StrobeCase{"TwoPulses", {1, 0, 1, 0}, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModuleBus, WritesToOtherAddressesIgnored)
{
    Rig rig;
    rig.Send(drv::cmd::kCsrW, {0x11, 0x22});
    // Each address gets a data value and then 1 and 0, a full strobe if it were taken for a
    // control port. CSRW already has both its parameters, so it is the byte count that would give
    // away a stray strobe.
    for (uint16_t a : {0x379, 0x37B, 0x278, 0x27A, 0x3BC, 0x3BE}) {
        rig.module.PortWrite(a, 0xEE);
        rig.module.PortWrite(a, 1);
        rig.module.PortWrite(a, 0);
    }
    EXPECT_EQ(rig.module.BytesReceived(), 3u);
    EXPECT_EQ(rig.module.Regs().CSR, 0x2211);
}

TEST(ModuleBus, FollowsPortAddressChange)
{
    // The module's address and the driver's are set apart: bytes sent while they differ are lost,
    // and they arrive again once rig.port, which the bus follows, is changed too.
    Rig rig;
    rig.module.SetPortAddress(0x278);
    rig.Send(drv::cmd::kCsrW, {0x11, 0x22}); // still to 0x378
    EXPECT_EQ(rig.module.BytesReceived(), 0u);
    rig.port = 0x278;
    rig.Send(drv::cmd::kCsrW, {0x33, 0x44});
    EXPECT_EQ(rig.module.BytesReceived(), 3u);
    EXPECT_EQ(rig.module.Regs().CSR, 0x4433);
    EXPECT_EQ(rig.module.PortAddress(), 0x278);
}

TEST(ModuleBus, FlushTellsTheListenerOnly)
{
    Rig rig;
    int calls = 0;
    rig.module.SetFlushListener([&] { ++calls; });
    rig.Send(drv::cmd::kCsrW, {1, 2});
    // Received bytes alone must not call the listener; only the explicit flush does, and it leaves
    // the registers as the bytes set them.
    EXPECT_EQ(calls, 0);
    rig.bus.Flush();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rig.module.Regs().CSR, 0x0201);
}

struct MirrorCase {
    bool memory64K;
    int written;
    // Second address to look at: it differs from the written one in A15 alone.
    uint16_t readAt;
    // True when both addresses reach the same cell, as with 32K, where 0x8005 and 0x0005 are one.
    bool same;
};

class ModuleMemory : public testing::TestWithParam<MirrorCase> {};

TEST_P(ModuleMemory, A15MirrorsOn32K)
{
    const MirrorCase& c = GetParam();
    Rig rig;
    rig.module.SetMemory64K(c.memory64K);
    rig.Write(c.written, {0xC3});
    // The written address must read back in both memory sizes; only the second address tells
    // mirroring from separate cells.
    EXPECT_EQ(rig.module.Memory(static_cast<uint16_t>(c.written)), 0xC3);
    EXPECT_EQ(rig.module.Memory(c.readAt) == 0xC3, c.same);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleMemory,
                         testing::Values(MirrorCase{false, 0x8005, 0x0005, true},
                                         MirrorCase{false, 0xF000, 0x7000, true},
                                         MirrorCase{false, 0x1234, 0x9234, true},
                                         MirrorCase{true, 0x8005, 0x0005, false},
                                         MirrorCase{true, 0xF000, 0x7000, false}),
                         [](const auto& info) {
                             // Test names must be unique within the suite and hold only letters,
                             // digits and underscores. The name, such as Mem32K_Write8005, leaves
                             // out readAt, so two cases with the same memory size and written
                             // address would clash.
                             char name[32];
                             std::snprintf(name, sizeof name, "%s_Write%04X", info.param.memory64K ? "Mem64K" : "Mem32K",
                                           static_cast<unsigned>(info.param.written));
                             return std::string(name);
                         });

struct DirCase {
    uint8_t dirCommand;
    uint16_t start;
    std::vector<uint16_t> addresses; // where three bytes land (AP = 40)
};

class ModuleCursorDir : public testing::TestWithParam<DirCase> {};

TEST_P(ModuleCursorDir, MwriteStepsAndWraps)
{
    const DirCase& c = GetParam();
    Rig rig;
    // With 32K the mirroring would hide a wrong A15, as 0xFFE0 and 0x7FE0 would read alike.
    rig.module.SetMemory64K(true);
    // The last two parameters set AP to 40, low byte first. The up and down directions step by AP,
    // so this has to come before the MWRITE.
    rig.Send(drv::cmd::kSystemSet, {0x30, 7, 7, 39, 44, 0xEF, 40, 0});
    rig.Send(c.dirCommand);
    rig.Send(drv::cmd::kCsrW, {c.start & 0xFF, c.start >> 8});
    rig.Send(drv::cmd::kMWrite, {0x11, 0x22, 0x33});
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rig.module.Memory(c.addresses[i]), 0x11 * (i + 1)) << i;
}

// Addresses wrap at 16 bits. Up from 0x0030 (48) goes to 8 and then to -32, which is 0xFFE0; down
// from 0xFFF8 adds 40 to give 0x10020, cut to 0x0020.
INSTANTIATE_TEST_SUITE_P(Cases, ModuleCursorDir,
                         testing::Values(DirCase{drv::cmd::kCsrDirRight, 0xFFFE, {0xFFFE, 0xFFFF, 0x0000}},
                                         DirCase{drv::cmd::kCsrDirLeft, 0x0001, {0x0001, 0x0000, 0xFFFF}},
                                         DirCase{drv::cmd::kCsrDirUp, 0x0030, {0x0030, 0x0008, 0xFFE0}},
                                         DirCase{drv::cmd::kCsrDirDown, 0xFFD0, {0xFFD0, 0xFFF8, 0x0020}}),
                         [](const auto& info) {
                             const uint8_t dir = info.param.dirCommand;
                             return std::string(dir == drv::cmd::kCsrDirRight  ? "Right"
                                                : dir == drv::cmd::kCsrDirLeft ? "Left"
                                                : dir == drv::cmd::kCsrDirUp   ? "Up"
                                                                               : "Down");
                         });

TEST(ModuleRegisters, ScrollCutShortKeepsUnwrittenValues)
{
    Rig rig;
    // Known values to start from: SAD1=1000, SL1=20, SAD2=3000, SL2=40. Whatever the shorter
    // command below does not complete must still show them.
    rig.Send(drv::cmd::kScroll, {0x00, 0x10, 0x20, 0x00, 0x30, 0x40});
    // SAD1 complete, SL1, then only SAD2's low byte before the next command.
    rig.Send(drv::cmd::kScroll, {0x34, 0x12, 0x50, 0x78});
    // Any new command ends the open SCROLL; its parameter must go to CSR and not on into SAD2.
    rig.Send(drv::cmd::kCsrW, {0x99});
    const sim::Registers& r = rig.module.Regs();
    EXPECT_EQ(r.SAD[0], 0x1234);
    EXPECT_EQ(r.SL1, 0x50);
    // The lone low byte 0x78 is not applied: a start address changes only when its high byte
    // arrives, so this is 0x3000 and not 0x3078. CSRW differs, taking each half at once.
    EXPECT_EQ(r.SAD[1], 0x3000);
    EXPECT_EQ(r.SL2, 0x40);
    EXPECT_EQ(r.CSR & 0xFF, 0x99);
    const auto log = rig.module.Log();
    // Stops the test here on a wrong size, since the lines below index into the log.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "SCROLL SAD1=1234 SL1=50 SAD2L=78 (abgebrochen)");
    EXPECT_EQ(log[2], "CSRW CSRL=99");
}

TEST(ModuleRegisters, SystemSetParametersTakeEffectAsTheyArrive)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics);
    // 0x35 has bits 0 and 2 set, which are M0 and M2. Only three of the eight parameters are sent,
    // and the CSRDIR after them cuts the command short.
    rig.Send(drv::cmd::kSystemSet, {0x35, 0x0B, 0x0F});
    rig.Send(drv::cmd::kCsrDirRight);
    const sim::Registers& r = rig.module.Regs();
    EXPECT_TRUE(r.M0);
    EXPECT_TRUE(r.M2);
    EXPECT_EQ(r.FX, 0x0B);
    EXPECT_EQ(r.FY, 0x0F);
    EXPECT_EQ(r.CR, 40);  // not yet written: kept
    EXPECT_EQ(r.AP, 40);
    // The last entry is the CSRDIR, so the interrupted SYSTEM SET is the one before it.
    EXPECT_EQ(rig.module.Log()[rig.module.Log().size() - 2], "SYSTEM SET P1=35 P2=0B P3=0F (abgebrochen)");
}

TEST(ModuleRegisters, CsrwHalvesAreIndependent)
{
    Rig rig;
    rig.Send(drv::cmd::kCsrW, {0x34, 0x12});
    rig.Send(drv::cmd::kCsrW, {0x78});
    // Only the low half is replaced: 0x1234 becomes 0x1278.
    EXPECT_EQ(rig.module.Regs().CSR, 0x1278);
}

TEST(ModuleRegisters, DispOnWithoutParameterKeepsAttributes)
{
    Rig rig;
    // DISP OFF takes the attribute byte as well, which gives the later DISP ON a value to keep.
    rig.Send(drv::cmd::kDispOff, {0x34});
    EXPECT_FALSE(rig.module.Regs().DisplayOn);
    rig.Send(drv::cmd::kDispOn);
    EXPECT_TRUE(rig.module.Regs().DisplayOn);
    EXPECT_EQ(rig.module.Regs().Attr, 0x34);
}

TEST(ModuleRegisters, ReadsAndUnknownCodesChangeNothing)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics);
    rig.Write(0x0100, {0xAB});
    // A copy, so that the commands sent below cannot change what they are compared with.
    const sim::Registers before = rig.module.Regs();
    for (uint8_t code : {drv::cmd::kCsrR, drv::cmd::kMRead, uint8_t{0x60}, uint8_t{0x00}, uint8_t{0xFF}})
        rig.Send(code, {0x12, 0x34});
    const sim::Registers& r = rig.module.Regs();
    EXPECT_EQ(r.CSR, before.CSR);
    EXPECT_EQ(r.SAD, before.SAD);
    EXPECT_EQ(r.Attr, before.Attr);
    EXPECT_EQ(rig.module.Memory(0x0100), 0xAB);
    const auto log = rig.module.Log();
    EXPECT_EQ(log[log.size() - 5], "CSRR, 0 Bytes gelesen, 2 Bytes ignoriert");
    // The one-byte write at 0x0100 moved the cursor on, hence 0101. The log offsets follow the
    // order of the five codes in the loop.
    EXPECT_EQ(log[log.size() - 4], "MREAD ab 0101, 0 Bytes gelesen, 2 Bytes ignoriert");
    EXPECT_EQ(log[log.size() - 3], "unbekannter Befehl 60 ignoriert, 2 Bytes ignoriert");
}

TEST(ModuleLog, InitialisationReadsAsCommands)
{
    Rig rig;
    const drv::DisplayGeometry g = rig.Setup(drv::kTwoGraphics);
    std::vector<uint8_t> page(drv::kGraphicPageBytes, 0x55);
    rig.Write(g.GraphicStart2, page);
    // The whole log is compared, so order and number of entries count. Setup gives the first
    // seven, and the page write adds a CSRW and a single MWRITE entry for all 9600 bytes.
    const std::vector<std::string> expected = {
        "SYSTEM SET P1=30 P2=07 P3=07 C/R=28 TC/R=2C L/F=EF APL=28 APH=00",
        "SCROLL SAD1=0000 SL1=F0 SAD2=3000 SL2=F0",
        "CSRFORM CRX=04 CRY=06 Block",
        "CSRDIR rechts",
        "OVLAY 0C (OR, Block 1 Grafik, Block 3 Grafik, zwei Ebenen)",
        "HDOT SCR 00",
        "DISP ON 34",
        "CSRW 3000",
        "MWRITE 9600 Bytes ab 3000",
    };
    EXPECT_EQ(rig.module.Log(), expected);
}

TEST(ModuleLog, DataWithoutCommandAndBound)
{
    Rig rig;
    rig.bus.WriteData(1);
    rig.bus.WriteData(2);
    // Checked before the loop, whose 1500 commands may push this entry out of the bounded log.
    EXPECT_EQ(rig.module.Log().front(), "Daten ohne Befehl: 2 Bytes ignoriert");
    for (int i = 0; i < 1500; ++i)
        rig.Send(drv::cmd::kCsrW, {i & 0xFF, i >> 8});
    const auto log = rig.module.Log();
    EXPECT_EQ(log.size(), sim::Module::kLogLimit);
    // The newest entry survives the bound: the last i is 1499, which is 0x05DB.
    EXPECT_EQ(log.back(), "CSRW 05DB");
}

TEST(ModuleTiming, FrameRateFromOscillatorAndSystemSet)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics); // TC/R 44, L/F 239
    // A frame is 9 clocks for each of TC/R + 1 = 45 bytes on L/F + 1 = 240 lines, 97200 clocks, so
    // about 102.9 Hz at the 10 MHz a new module starts with and about 70 Hz at 6.8 MHz.
    EXPECT_NEAR(rig.module.FrameRateHz(), 10e6 / (9.0 * 45 * 240), 1e-9);
    rig.module.SetOscillatorHz(6.8e6);
    EXPECT_NEAR(rig.module.FrameRateHz(), 6.8e6 / (9.0 * 45 * 240), 1e-9);
}

} // namespace

// Reads through /RD: the flag D6 follows the line timing, 1 in the retrace (TC/R - C/R of TC/R + 1 bytes
// at 9 clocks each), MREAD steps by CSRDIR, CSRR gives the cursor low byte first.
TEST(ModuleReads, LineStandbyFlagChangesAtLineRateNotAtEveryRead)
{
    Rig rig;
    std::vector<uint8_t> status(4000);
    rig.module.Read(false, status.data(), status.size());
    EXPECT_EQ(std::count(status.begin(), status.end(), 0x40), 0) << "no SYSTEM SET, no scanning";

    // C/R 7 and TC/R 0x3F make 8 shown bytes of 64 in a line. At 9 clocks a byte that is 576
    // clocks, or 57.6 µs at 10 MHz.
    rig.Send(drv::cmd::kSystemSet, {0x30, 7, 7, 7, 0x3F, 0xEF, 0x28, 0});
    rig.module.Read(false, status.data(), status.size());
    size_t changes = 0;
    for (size_t i = 1; i < status.size(); ++i)
        changes += status[i] != status[i - 1];
    // 1 µs a read, 57.6 µs a line: two changes a line.
    EXPECT_NEAR(static_cast<double>(changes), 2.0 * 4000 / 57.6, 3.0);
    const auto standby = std::count(status.begin(), status.end(), 0x40);
    // The retrace is 63 - 7 = 56 of the 64 byte times, so the flag is set in about 3500 of the
    // 4000 reads.
    EXPECT_NEAR(static_cast<double>(standby) / 4000, 56.0 / 64, 0.02);

    rig.module.SetOscillatorHz(0);
    rig.module.Read(false, status.data(), status.size());
    EXPECT_EQ(std::count(status.begin(), status.end(), 0x40), 4000) << "without a clock the flag stands still";
    // The level of the stopped flag can be chosen; until then it reads as set.
    rig.module.SetStoppedFlag(false);
    rig.module.Read(false, status.data(), status.size());
    EXPECT_EQ(std::count(status.begin(), status.end(), 0x00), 4000) << "... where it stopped";
}

TEST(ModuleReads, MreadStepsByCursorDirectionAndCsrrGivesLowThenHigh)
{
    Rig rig;
    rig.Setup(drv::kTwoGraphics);
    // Puts 0x22 at 0x1234 and 0x33 at 0x1235. The write moves the cursor, so CSRW has to set it
    // again before MREAD.
    rig.Write(0x1233, {0x11, 0x22, 0x33});
    rig.Send(drv::cmd::kCsrW, {0x34, 0x12});
    rig.Send(drv::cmd::kMRead);
    uint8_t got[2] = {};
    rig.module.Read(true, got, 2);
    EXPECT_EQ(got[0], 0x22);
    EXPECT_EQ(got[1], 0x33);
    rig.Send(drv::cmd::kCsrDirLeft);
    rig.Send(drv::cmd::kCsrW, {0x35, 0x12});
    rig.Send(drv::cmd::kMRead);
    rig.module.Read(true, got, 2);
    EXPECT_EQ(got[0], 0x33);
    EXPECT_EQ(got[1], 0x22);
    rig.Send(drv::cmd::kCsrR);
    rig.module.Read(true, got, 2);
    // This 0x33 is an address byte, not memory: two reads leftwards from 0x1235 leave the cursor
    // at 0x1233.
    EXPECT_EQ(got[0], 0x33);
    EXPECT_EQ(got[1], 0x12);
    const auto log = rig.module.Log();
    EXPECT_EQ(log.back(), "CSRR, 2 Bytes gelesen");
    EXPECT_EQ(log[log.size() - 2], "MREAD ab 1235, 2 Bytes gelesen");
}

// One byte is "1 Byte" in every log line that counts bytes.
TEST(ModuleLog, OneByteIsSingular)
{
    Rig rig;
    rig.bus.WriteData(1);
    rig.Send(drv::cmd::kCsrW, {0x00, 0x30});
    rig.Send(drv::cmd::kMWrite, {0xAA});
    rig.Send(uint8_t{0x60}, {0x12});
    rig.Send(drv::cmd::kMRead);
    uint8_t got = 0;
    rig.module.Read(true, &got, 1);
    const auto log = rig.module.Log();
    // Guards the offsets from the end below, which would wrap round on a shorter log.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "Daten ohne Befehl: 1 Byte ignoriert");
    EXPECT_EQ(log[log.size() - 3], "MWRITE 1 Byte ab 3000");
    EXPECT_EQ(log[log.size() - 2], "unbekannter Befehl 60 ignoriert, 1 Byte ignoriert");
    // MREAD starts at 3001 because the one-byte MWRITE at 3000 stepped the cursor, to the right
    // even without a CSRDIR.
    EXPECT_EQ(log.back(), "MREAD ab 3001, 1 Byte gelesen");
}
