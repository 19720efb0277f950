// The FT232H choice read from the settings file.
#include "ftdisettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(FtdiSettings, DeviceWiringAndWrCountAreRead)
{
    using T = settings::FtdiChoiceText;
    const std::pair<const char*, T> cases[] = {
        {"[COMMON]\nLPTADDRESS=888\n[FTDI]\nDEVICE=s:0x0403:0x6014:FT9X2K\nPINS=C5,C6,C7\nWRLOW=20\n",
         T {"s:0x0403:0x6014:FT9X2K", "C5,C6,C7", "20"}},
        {"[ftdi]\r\ndevice = i:0x0403:0x6014\r\n", T {"i:0x0403:0x6014", "", ""}},
        // The wiring holds for --ftdi as well, so it is read without a device.
        {"[FTDI]\nDEVICE=\nPINS=C0,C1\n", T {std::nullopt, "C0,C1", ""}},
        {"[GPIO]\nDEVICE=i:0x0403:0x6014\n", T {}},
        {"", T {}},
    };
    const std::string path = (std::filesystem::path(::testing::TempDir()) /
                              ("ftdi-" + std::to_string(::getpid()) + ".INI")).string();
    for (const auto& [content, expected] : cases) {
        std::ofstream(path, std::ios::binary) << content;
        const T read = settings::LoadFtdiChoice(path);
        EXPECT_EQ(read.device, expected.device) << content;
        EXPECT_EQ(read.pins, expected.pins) << content;
        EXPECT_EQ(read.wrLow, expected.wrLow) << content;
    }
    std::remove(path.c_str());
    EXPECT_EQ(settings::LoadFtdiChoice(path), T {});
}

} // namespace
