// SPDX-License-Identifier: GPL-3.0-or-later
// The port lines as a value-change dump.
#include "bus.h"
#include "vcdwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Each test reads back a dump file of its own, named after process and test. The writers live in
// an inner block, so they are destroyed before Read() opens the file.
class VcdFile : public testing::Test {
protected:
    std::string path = (std::filesystem::temp_directory_path() /
                        ("sim_vcd_" + std::to_string(::getpid()) + "_" +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + ".vcd"))
                           .string();
    void TearDown() override { std::remove(path.c_str()); }

    std::string Read() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Everything after the initial values.
    std::string Body() const
    {
        const std::string all = Read();
        const std::string mark = "$dumpvars\n";
        // Header declarations end in $end too, so the search starts at the $dumpvars mark; 5 is
        // the length of "$end\n".
        const size_t at = all.find("$end\n", all.find(mark));
        return all.substr(at + 5);
    }
};

TEST_F(VcdFile, HeaderDeclaresTheLines)
{
    {
        sim::VcdWriter vcd(path);
        ASSERT_TRUE(vcd.Ok());
    }
    const std::string text = Read();
    for (const char* line : {"$timescale 1us $end", "$var wire 1 A D0 $end", "$var wire 1 H D7 $end",
                             "$var wire 1 s nStrobe $end", "$var wire 1 a nAutoFd $end", "$var wire 1 i nInit $end",
                             "$var wire 1 l nSelectIn $end", "$enddefinitions $end",
                             // idle port: data 0, nStrobe, nAutoFd, nSelectIn high, nInit low
                             "$dumpvars\n0A\n0B\n0C\n0D\n0E\n0F\n0G\n0H\n1s\n1a\n0i\n1l\n$end\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(VcdFile, CommandByteAsConnectorLevels)
{
    {
        sim::VcdWriter vcd(path, 0x278);
        uint16_t port = 0x278;
        drv::Bus bus(vcd, port);
        bus.WriteCommand(0x41); // 0x278 := 41, 0x27A := 4 4 5 4 0
        vcd.PortWrite(0x279, 0xFF); // status register: not ours, no time step
        vcd.Flush();
    }
    // One time step per port write: the data byte falls at time 0 without a stamp, the five
    // control writes at 1 to 5. The second 4, at time 2, changes no line, so #2 is missing; #6
    // closes the dump.
    EXPECT_EQ(Body(), "1A\n1G\n"  // D0 and D6
                      "#1\n1i\n"      // A0 = 1 on nInit, not inverted
                      "#3\n0s\n"      // /WR low: nStrobe is bit 0 inverted
                      "#4\n1s\n"
                      "#5\n0i\n"
                      "#6\n");
}

TEST_F(VcdFile, InvertedBitsAndOtherBase)
{
    {
        sim::VcdWriter vcd(path);
        vcd.PortWrite(0x37A, 0x0F);
        vcd.PortWrite(0x27A, 0x00); // not at our base
        vcd.SetPortAddress(0x278);
        vcd.PortWrite(0x27A, 0x00);
    }
    // 0x0F pulls the inverted nStrobe, nAutoFd and nSelectIn low and nInit high. The ignored write
    // takes no time step, so the one after SetPortAddress falls at #1.
    EXPECT_EQ(Body(), "0s\n0a\n1i\n0l\n"
                      "#1\n1s\n1a\n0i\n1l\n"
                      "#2\n");
}

TEST(Vcd, UnwritableFileIsNotOk)
{
    sim::VcdWriter vcd("/nonexistent-dir/x.vcd");
    EXPECT_FALSE(vcd.Ok());
    // After a failed open these calls must still return without throwing or crashing.
    vcd.PortWrite(0x378, 1);
    vcd.Flush();
}

} // namespace
