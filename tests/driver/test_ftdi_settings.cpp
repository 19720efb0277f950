// SPDX-License-Identifier: GPL-3.0-or-later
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

// The user's file overrides the administrator's key by key; an empty DEVICE turns the adapter off.
TEST(FtdiSettings, UsersFileOverridesTheAdministratorsKeyByKey)
{
    const std::string dir = ::testing::TempDir();
    const std::string user = dir + "/ftdi-user-" + std::to_string(::getpid()) + ".INI";
    const std::string admin = dir + "/ftdi-admin-" + std::to_string(::getpid()) + ".INI";
    std::ofstream(admin, std::ios::binary) << "[FTDI]\nDEVICE=i:0x0403:0x6014\nPINS=C5,C6\nWRLOW=20\n";
    struct Case {
        const char* userFile;
        settings::FtdiChoiceText expected;
    };
    // Each key with the file it comes from, so a message about it names that file.
    const Case cases[] = {
        {"[COMMON]\nLPTADDRESS=632\n", {"i:0x0403:0x6014", "C5,C6", "20", admin, "", admin, admin, ""}},
        {"[FTDI]\nWRLOW=30\n", {"i:0x0403:0x6014", "C5,C6", "30", admin, "", admin, user, ""}},
        {"[FTDI]\nDEVICE=s:0x0403:0x6014:FT1\nPINS=C0,C0\n", {"s:0x0403:0x6014:FT1", "C0,C0", "20", user, "", user, admin, ""}},
        {"[FTDI]\nDEVICE=\nUSBID=1234:5678\n", {std::nullopt, "C5,C6", "20", "", "1234:5678", admin, admin, user}},
    };
    for (const Case& c : cases) {
        std::ofstream(user, std::ios::binary) << c.userFile;
        EXPECT_EQ(settings::LoadFtdiChoice(settings::SettingsLookup({user, admin})), c.expected) << c.userFile;
    }
    std::remove(user.c_str());
    std::remove(admin.c_str());
}

} // namespace
