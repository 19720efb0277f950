// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO choice read from the settings files.
#include "gpiosettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Writes small INI texts to temporary files, reads them back through settings::SettingsLookup and
// settings::LoadGpioChoice, and compares the choice, the file it is credited to and the problem
// text. One table uses a single file, the other a user's file ahead of an administrator's. Paths
// are fixed before the loop and each case overwrites its file, so no case depends on the one
// before it. The process number in the name keeps parallel runs apart.
std::string TempIni(const char* name)
{
    return (std::filesystem::path(::testing::TempDir()) / (name + std::to_string(::getpid()) + ".INI")).string();
}

TEST(GpioSettings, ChipAndLinesMakeTheCommandLineForm)
{
    // An empty CHIP= means no GPIO and is no problem even with LINES set, while LINES without any
    // CHIP key is one. Section and key names match in either case, and blanks around the equals
    // sign and the carriage return are dropped: "chip = gpiochip2" under "[gpio]" gives
    // "gpiochip2".
    const struct {
        const char* content;
        std::optional<std::string> expected;
        bool problem;
    } cases[] = {
        {"[COMMON]\nLPTADDRESS=888\n[GPIO]\nCHIP=gpiochip0\nLINES=0,1,2,3,4,5,6,7,8,9\n",
         "gpiochip0:0,1,2,3,4,5,6,7,8,9", false},
        {"[gpio]\r\nchip = gpiochip2\r\n", "gpiochip2", false},
        {"[GPIO]\nCHIP=\nLINES=0,1,2,3,4,5,6,7,8,9\n", std::nullopt, false},
        {"[GPIO]\nLINES=0,1,2,3,4,5,6,7,8,9\n", std::nullopt, true},
        {"[GPIO]\nCHIP=\nLINES=\n", std::nullopt, false},
        {"[COMMON]\nCHIP=gpiochip0\n", std::nullopt, false},
        {"", std::nullopt, false},
    };
    const std::string path = TempIni("gpio-");
    for (const auto& c : cases) {
        // The unnamed stream is closed at the end of this statement, so the content is in the file
        // before the load. Binary mode keeps "\r\n" as written.
        std::ofstream(path, std::ios::binary) << c.content;
        const settings::GpioSettingsChoice got = settings::LoadGpioChoice(settings::SettingsLookup({path}));
        EXPECT_EQ(got.choice, c.expected) << c.content;
        // A problem names its file as a choice does. Otherwise the name stays empty, although the
        // file was read.
        EXPECT_EQ(got.file, c.expected || c.problem ? path : "") << c.content;
        if (c.problem)
            EXPECT_EQ(got.problem, "GPIO-Einstellung ohne CHIP: LINES=0,1,2,3,4,5,6,7,8,9 in " + path +
                                       " (Abschnitt GPIO) nennt keinen Chip");
        else
            EXPECT_EQ(got.problem, "") << c.content;
    }
    std::remove(path.c_str());
    // A file that does not exist counts as no choice.
    EXPECT_EQ(settings::LoadGpioChoice(settings::SettingsLookup({path})).choice, std::nullopt);
}

// The user's file first, the administrator's after it: each key from the first file that has it.
TEST(GpioSettings, TheUsersFileOverridesTheAdministratorsKeyByKey)
{
    const std::string admin = "[COMMON]\nLPTADDRESS=632\n[GPIO]\nCHIP=pinctrl-rp1\nLINES=0,1,2,3,4,5,6,7,8,9\n";
    // Keys mix across the files: a user's LINES alone gives "pinctrl-rp1:9,8,7,6,5,4,3,2,1,0". A
    // key that is present but empty still hides the administrator's, so LINES= leaves the bare
    // chip and CHIP= switches the choice off.
    const struct {
        const char* user;
        std::optional<std::string> expected;
        bool fromUser; // the chip named in the user's file
    } cases[] = {
        {"[COMMON]\nLPTADDRESS=956\nLPTBIDIR=0\n", "pinctrl-rp1:0,1,2,3,4,5,6,7,8,9", false},
        {"", "pinctrl-rp1:0,1,2,3,4,5,6,7,8,9", false},
        {"[GPIO]\nCHIP=gpiochip4\n", "gpiochip4:0,1,2,3,4,5,6,7,8,9", true},
        {"[GPIO]\nLINES=9,8,7,6,5,4,3,2,1,0\n", "pinctrl-rp1:9,8,7,6,5,4,3,2,1,0", false},
        {"[GPIO]\nCHIP=gpiochip1\nLINES=\n", "gpiochip1", true},
        {"[GPIO]\nCHIP=\n", std::nullopt, false},
    };
    const std::string userPath = TempIni("gpio-user-");
    const std::string adminPath = TempIni("gpio-admin-");
    std::ofstream(adminPath, std::ios::binary) << admin;
    for (const auto& c : cases) {
        std::ofstream(userPath, std::ios::binary) << c.user;
        const settings::GpioSettingsChoice got =
            settings::LoadGpioChoice(settings::SettingsLookup({userPath, adminPath}));
        EXPECT_EQ(got.choice, c.expected) << c.user;
        // The file reported is the one that supplied CHIP, even when LINES came from the other.
        EXPECT_EQ(got.file, !c.expected ? "" : c.fromUser ? userPath : adminPath) << c.user;
        EXPECT_EQ(got.problem, "") << c.user;
    }
    std::remove(userPath.c_str());
    std::remove(adminPath.c_str());
}

} // namespace
