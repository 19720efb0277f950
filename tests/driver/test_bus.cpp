// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus.h"
#include "busdecode.h"
#include "tracesink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using drv::PortWrite;
using testsupport::C;
using testsupport::D;

namespace {

// Checks the register writes that a bus makes for each module byte, and the sinks that record,
// trace or distribute them. The bus reads the port variable anew for each byte, so tests change
// the address by assigning to port after construction. Data goes to the base address and control
// values to base + 2; the recorder keeps the writes in order, and decoding turns them back into
// command and data bytes.
struct BusFixture : ::testing::Test {
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus{rec, port};
};

TEST_F(BusFixture, DataByteIsSixWritesWithStrobeInTheMiddle)
{
    bus.WriteData(0xA5);
    const std::vector<PortWrite> expected = {
        {0x378, 0xA5}, {0x37A, 0}, {0x37A, 0}, {0x37A, 1}, {0x37A, 0}, {0x37A, 0}};
    EXPECT_EQ(rec.writes, expected);
}

TEST_F(BusFixture, CommandByteHoldsA0AndReturnsToIdle)
{
    // Bit 2 (value 4) stays set around the strobe value 5 and drops with the sixth write, after
    // the strobe has ended.
    port = 0x278;
    bus.WriteCommand(0x40);
    const std::vector<PortWrite> expected = {
        {0x278, 0x40}, {0x27A, 4}, {0x27A, 4}, {0x27A, 5}, {0x27A, 4}, {0x27A, 0}};
    EXPECT_EQ(rec.writes, expected);
}

TEST_F(BusFixture, ParameterAfterCommandIsPlacedWhileA0LowAndWrHigh)
{
    bus.WriteCommand(0x46);
    bus.WriteData(0x12);
    // The control register is idle before the data register changes for the parameter.
    ASSERT_EQ(rec.writes.size(), 12u);
    EXPECT_EQ(rec.writes[5], (PortWrite{0x37A, 0}));
    EXPECT_EQ(rec.writes[6], (PortWrite{0x378, 0x12}));
    EXPECT_EQ(testsupport::DecodeBus(rec.writes), (std::vector{C(0x46), D(0x12)}));
}

TEST_F(BusFixture, AddressChangeBetweenBytesMovesTheWholeNextByte)
{
    bus.WriteData(1);
    port = 0x3BC;
    bus.WriteData(2);
    ASSERT_EQ(rec.writes.size(), 12u);
    // The mask joins a port's data and control registers: 0x378 and 0x37A both give 0x370, while
    // 0x3BC and 0x3BE give 0x3B0.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rec.writes[i].address & 0xFFF0, 0x370) << i;
    for (int i = 6; i < 12; ++i)
        EXPECT_EQ(rec.writes[i].address & 0xFFF0, 0x3B0) << i;
    EXPECT_EQ(testsupport::DecodeBus(rec.writes, 0x3BC), (std::vector{D(2)}));
}

TEST_F(BusFixture, ValuesAboveOrBelowAByteSendTheirLowBits)
{
    struct Case {
        int value;
        uint8_t sent;
    };
    for (const Case c : {Case{0x1FF, 0xFF}, Case{256, 0}, Case{-1, 0xFF}, Case{0x12345, 0x45}}) {
        rec.Clear();
        bus.WriteData(c.value);
        EXPECT_EQ(rec.writes.front().value, c.sent) << c.value;
    }
}

TEST_F(BusFixture, AddressGoesLowByteFirstWithTruncatingDivision)
{
    struct Case {
        int address;
        uint8_t low, high;
    };
    // 1199 is 4 * 256 + 175, so 0xAF then 0x04. For -1 the division by 256 truncates to 0, which
    // makes the high byte 0x00 and not 0xFF.
    for (const Case c : {Case{0, 0, 0}, Case{1199, 0xAF, 0x04}, Case{0xF000, 0x00, 0xF0}, Case{-1, 0xFF, 0x00}}) {
        rec.Clear();
        bus.WriteAddress(c.address);
        EXPECT_EQ(testsupport::DecodeBus(rec.writes), (std::vector{D(c.low), D(c.high)})) << c.address;
    }
}

TEST(TraceSink, WritesOneLinePerWriteAndIsCompleteAfterFlush)
{
    const std::string path = ::testing::TempDir() + "trace_test.txt";
    drv::TraceSink trace(path);
    ASSERT_TRUE(trace.Ok());
    uint16_t port = 0x378;
    drv::Bus bus(trace, port);
    bus.WriteCommand(0x40);
    port = 0xD010;
    bus.WriteData(0x0A);
    // The trace is still open when the file is read, so its lines must be flushed first.
    trace.Flush();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "0378 40\n037A 04\n037A 04\n037A 05\n037A 04\n037A 00\n"
                          "D010 0A\nD012 00\nD012 00\nD012 01\nD012 00\nD012 00\n");
    std::remove(path.c_str());
}

TEST(TraceSink, UnwritablePathIsHarmless)
{
    drv::TraceSink trace("/nonexistent-folder/trace.txt");
    EXPECT_FALSE(trace.Ok());
    trace.PortWrite(0x378, 1);
    trace.Flush();
}

TEST(PortFanout, EveryWriteReachesEverySinkInOrder)
{
    drv::PortRecorder a, b;
    drv::PortFanout fan;
    fan.Add(&a);
    fan.Add(&b);
    fan.PortWrite(0x378, 7);
    fan.Flush();
    // Removed after the flush: both sinks count one flush, but the second write reaches b alone.
    fan.Remove(&a);
    fan.PortWrite(0x37A, 1);
    EXPECT_EQ(a.writes, (std::vector<PortWrite>{{0x378, 7}}));
    EXPECT_EQ(b.writes, (std::vector<PortWrite>{{0x378, 7}, {0x37A, 1}}));
    EXPECT_EQ(a.flushes, 1);
    EXPECT_EQ(b.flushes, 1);
}

} // namespace
