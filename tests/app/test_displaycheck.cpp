// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the window system could start, decided before Qt is asked.
#include "displaycheck.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each row gives command line arguments and an environment, and says whether a display is missing.
// The test hands both to MissingDisplay, with the environment as a lookup function, so the real
// environment of the machine plays no part in the rows.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool missing;
};

class MissingDisplayTest : public testing::TestWithParam<Case> {};

TEST_P(MissingDisplayTest, SaysWhatIsMissing)
{
    const Case& c = GetParam();
    // Like getenv, gives null for an unset name, while a variable set to "" arrives as an empty
    // string.
    const std::string text = app::MissingDisplay(c.args, [&](const char* n) -> const char* {
        auto it = c.env.find(n);
        return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(!text.empty(), c.missing) << text;
    if (c.missing) {
        EXPECT_NE(text.find("DISPLAY"), std::string::npos) << text;
        EXPECT_NE(text.find("displaytest --check"), std::string::npos) << text;
        EXPECT_NE(text.find("QT_QPA_PLATFORM=offscreen"), std::string::npos) << text;
    }
}

// An empty DISPLAY counts as none. In a platform list one entry that needs no display is enough:
// "xcb;offscreen" passes, "wayland;xcb" does not. The -platform argument outranks the variable.
// Row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Environments, MissingDisplayTest,
    testing::Values(Case{"nothing", {}, {}, true},
                    Case{"emptyDisplay", {}, {{"DISPLAY", ""}}, true},
                    Case{"x11", {}, {{"DISPLAY", ":0"}}, false},
                    Case{"wayland", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, false},
                    Case{"offscreen", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
                    Case{"xcbNamed", {}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
                    Case{"listOfDisplays", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, true},
                    Case{"listWithOffscreen", {}, {{"QT_QPA_PLATFORM", "xcb;offscreen"}}, false},
                    Case{"pluginOptions", {}, {{"QT_QPA_PLATFORM", "vnc:size=320x240"}}, false},
                    Case{"argumentWins", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
                    Case{"argumentOffscreen", {"--replay", "x.vcd", "-platform", "offscreen"}, {}, false},
                    Case{"displayArgument", {"-display", ":1"}, {}, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
