// The GPIO choice read from the settings file.
#include "gpiosettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

TEST(GpioSettings, ChipAndLinesMakeTheCommandLineForm)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"[COMMON]\nLPTADDRESS=888\n[GPIO]\nCHIP=gpiochip0\nLINES=0,1,2,3,4,5,6,7,8,9\n",
         "gpiochip0:0,1,2,3,4,5,6,7,8,9"},
        {"[gpio]\r\nchip = gpiochip2\r\n", "gpiochip2"},
        {"[GPIO]\nCHIP=\nLINES=0,1,2,3,4,5,6,7,8,9\n", std::nullopt},
        {"[COMMON]\nCHIP=gpiochip0\n", std::nullopt},
        {"", std::nullopt},
    };
    const std::string path = (std::filesystem::path(::testing::TempDir()) /
                              ("gpio-" + std::to_string(::getpid()) + ".INI")).string();
    for (const auto& [content, expected] : cases) {
        std::ofstream(path, std::ios::binary) << content;
        EXPECT_EQ(settings::LoadGpioChoice(path), expected) << content;
    }
    std::remove(path.c_str());
    EXPECT_EQ(settings::LoadGpioChoice(path), std::nullopt);
}

} // namespace
