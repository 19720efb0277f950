// SPDX-License-Identifier: GPL-3.0-or-later
// The command line is read before the window system: every outcome of a few typical calls.
#include "commandline.h"

#include <gtest/gtest.h>

namespace {

using Action = cli::Parsed::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    std::map<std::string, std::string> values; // for Run
    std::string error;                         // a part of the message, for Error
};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, Outcome)
{
    const Case& c = GetParam();
    const cli::Parsed p = cli::Parse(c.args);
    EXPECT_EQ(p.action, c.action);
    if (c.action == Action::Run) {
        EXPECT_EQ(p.values, c.values);
    }
    if (c.action == Action::Error) {
        EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        Case{{}, Action::Run, {}, ""},
        Case{{"--trace", "t.txt", "--snapshot=p.png", "--raw-io"},
             Action::Run,
             {{"trace", "t.txt"}, {"snapshot", "p.png"}, {"raw-io", ""}},
             ""},
        Case{{"-vcd", "l.vcd"}, Action::Run, {{"vcd", "l.vcd"}}, ""},
        // The toolkit's own options stay for the toolkit, with their values.
        Case{{"-platform", "offscreen", "--style=Fusion", "-reverse", "--trace", "x"},
             Action::Run,
             {{"trace", "x"}},
             ""},
        Case{{"--help"}, Action::Help, {}, ""},
        Case{{"-h", "--bogus"}, Action::Help, {}, ""},
        Case{{"--version"}, Action::Version, {}, ""},
        Case{{"--bogus"}, Action::Error, {}, "Unbekannte Option: --bogus"},
        Case{{"--trace"}, Action::Error, {}, "--trace erwartet einen Wert <Datei>"},
        Case{{"--raw-io=1"}, Action::Error, {}, "--raw-io erwartet keinen Wert"},
        Case{{"datei.txt"}, Action::Error, {}, "Unerwartetes Argument: datei.txt"},
        // --raw-io concerns the parallel port, which --gpio leaves alone: in either order, a usage error.
        Case{{"--gpio", "gpiochip0", "--raw-io"}, Action::Error, {}, "--gpio und --raw-io schließen einander aus"},
        Case{{"--raw-io", "--gpio=gpiochip0:4,17,27,22,5,6,13,19,26,21"},
             Action::Error,
             {},
             "--gpio und --raw-io schließen einander aus"},
        Case{{"--gpio", "gpiochip0"}, Action::Run, {{"gpio", "gpiochip0"}}, ""},
        Case{{"--ftdi", "s:0x0403:0x6014:FT9X2K"}, Action::Run, {{"ftdi", "s:0x0403:0x6014:FT9X2K"}}, ""},
        // Two back ends at once: which one drives the module would be a guess.
        Case{{"--gpio", "gpiochip0", "--ftdi=i:0x0403:0x6014"}, Action::Error, {},
             "Die Optionen --ftdi und --gpio schließen einander aus."},
        Case{{"--ftdi", "i:0x0403:0x6014", "--raw-io"}, Action::Error, {}, "--ftdi und --raw-io schließen einander aus"}));

TEST(CommandLineHelp, ListsEveryOptionInGerman)
{
    const std::string help = cli::HelpText("displaytest");
    EXPECT_EQ(help.rfind("Aufruf: displaytest", 0), 0u);
    for (const cli::Option& o : cli::ProgramOptions()) {
        EXPECT_NE(help.find("--" + o.name), std::string::npos) << o.name;
        EXPECT_NE(help.find(o.help), std::string::npos) << o.name;
    }
    EXPECT_EQ(help.find("Usage"), std::string::npos);
    EXPECT_EQ(help.find("Displays"), std::string::npos);
}

} // namespace
