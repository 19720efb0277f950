// SPDX-License-Identifier: GPL-3.0-or-later
// The command line is read before the window system: every outcome of a few typical calls.
#include "commandline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>

namespace {

using Action = cli::Parsed::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    std::map<std::string, std::string> values; // for Run
    std::string error;                         // a part of the message, for Error
};

// The arguments name a row in the test's name.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << "[";
    for (size_t i = 0; i < c.args.size(); ++i)
        *os << (i ? " " : "") << c.args[i];
    *os << "]";
}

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
        Case{{"--ftdi", "i:0x0403:0x6014", "--raw-io"}, Action::Error, {}, "--ftdi und --raw-io schließen einander aus"},
        // An empty value names no file: a usage error, not a file that cannot be created.
        Case{{"--trace="}, Action::Error, {}, "Die Option --trace erwartet einen Wert <Datei>, der Wert ist leer."},
        Case{{"--snapshot", ""}, Action::Error, {}, "Die Option --snapshot erwartet einen Wert <Datei>, der Wert ist leer."},
        Case{{"--replay="}, Action::Error, {}, "--replay erwartet einen Wert <Datei>, der Wert ist leer."},
        // The device forgotten: the next option is no device.
        Case{{"--ftdi", "--raw-io"},
             Action::Error,
             {},
             "Die Option --ftdi erwartet einen Wert <Gerät>, nicht die Option --raw-io (ein Wert mit „-“ am Anfang: "
             "--ftdi=--raw-io)."},
        Case{{"--trace", "-v"}, Action::Error, {}, "--trace erwartet einen Wert <Datei>, nicht die Option -v"},
        Case{{"--trace=-t.txt", "--vcd", "-"}, Action::Run, {{"trace", "-t.txt"}, {"vcd", "-"}}, ""},
        // Only one of two files would be written.
        Case{{"--trace", "a", "--trace=b"}, Action::Error, {}, "Die Option --trace ist doppelt angegeben (a und b)."},
        // A repeated switch is refused like a repeated value.
        Case{{"--raw-io", "--raw-io"}, Action::Error, {}, "Die Option --raw-io ist doppelt angegeben."},
        Case{{"--check", "--trace=t", "--check"}, Action::Error, {}, "Die Option --check ist doppelt angegeben."},
        // The analyser: its target and channels read at once, its companions only with it.
        Case{{"--analyser", "fx2lafw:conn=1.2", "--analyser-channels=WR=10,CS=11", "--save-capture", "c.vcd"},
             Action::Run, {{"analyser", "fx2lafw:conn=1.2"}, {"analyser-channels", "WR=10,CS=11"}, {"save-capture", "c.vcd"}}, ""},
        Case{{"--analyser", "fx2lafw", "--analyser-channels", "WR=3"}, Action::Error, {},
             "Kanal 3 des Logikanalysators ist zweimal belegt: D3 und /WR."},
        Case{{"--analyser", "fx2lafw:conn"}, Action::Error, {}, "Unverständliche Option „conn“ für den Logikanalysator"},
        Case{{"--save-capture", "c.vcd"}, Action::Error, {}, "Die Option --save-capture gilt nur zusammen mit --analyser."},
        Case{{"--analyser", "fx2lafw", "--replay", "r.vcd"}, Action::Error, {},
             "Die Optionen --analyser und --replay schließen einander aus"},
        // The check chooses its back end like the window; it opens no window and writes no outputs.
        Case{{"--check", "--ftdi", "i:0x0403:0x6014"}, Action::Run, {{"check", ""}, {"ftdi", "i:0x0403:0x6014"}}, ""},
        Case{{"--check", "--vcd", "v.vcd"}, Action::Error, {}, "Die Optionen --check und --vcd schließen einander aus"},
        Case{{"--replay=r.trace", "--check"}, Action::Error, {}, "--check und --replay schließen einander aus"},
        Case{{"--check=1"}, Action::Error, {}, "--check erwartet keinen Wert"},
        // --send takes the back end and the outputs, nothing that shows a recording.
        Case{{"--send", "-", "--gpio", "gpiochip0", "--snapshot", "s.png"}, Action::Run,
             {{"send", "-"}, {"gpio", "gpiochip0"}, {"snapshot", "s.png"}}, ""},
        Case{{"--send", "s.txt", "--replay", "r.trace"}, Action::Error, {}, "--send und --replay schließen einander aus"},
        Case{{"--send", "s.txt", "--check"}, Action::Error, {}, "--send und --check schließen einander aus"},
        Case{{"--send", "s.txt", "--export-c", "x.h"}, Action::Error, {}, "--send und --export-c schließen einander aus"},
        Case{{"--replay", "r.trace", "--save-script", "s.txt"}, Action::Run, {{"replay", "r.trace"}, {"save-script", "s.txt"}}, ""},
        Case{{"--save-script", "s.txt"}, Action::Error, {}, "--save-script gilt nur zusammen mit --replay oder --analyser"}));

// The descriptions start in one column, whatever the option's value is called ("<Gerät>" has an umlaut).
TEST(CommandLineHelp, DescriptionsStartInOneColumn)
{
    const std::string help = cli::HelpText("displaytest");
    std::set<size_t> columns;
    size_t start = 0;
    while (start < help.size()) {
        size_t end = help.find('\n', start);
        if (end == std::string::npos)
            end = help.size();
        const std::string line = help.substr(start, end - start);
        start = end + 1;
        if (line.rfind("  -", 0) != 0)
            continue;
        const size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        const size_t text = line.find_first_not_of(' ', gap);
        // Characters before the description, not bytes.
        const std::string before = line.substr(0, text);
        columns.insert(static_cast<size_t>(
            std::count_if(before.begin(), before.end(), [](char c) { return (c & 0xC0) != 0x80; })));
    }
    EXPECT_EQ(columns.size(), 1u) << help;
}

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

#include "outputs.h"
#include "settingsfile.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Installed where the user cannot write, the program reads the user's file and the administrator's beside
// it: an output naming either is refused.
TEST(OutputConflicts, NeitherSettingsFileIsOverwritten)
{
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("admin-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "opt" / "bin");
    std::filesystem::create_directories(dir / "home" / "displaytest");
    const std::string admin = (dir / "opt" / "bin" / "displaytest.INI").string();
    const std::string user = (dir / "home" / "displaytest" / "displaytest.INI").string();
    std::ofstream(admin) << "[COMMON]\nLPTADDRESS=888\n";
    std::ofstream(user) << "[COMMON]\nLPTADDRESS=632\n";
    const settings::SettingsPaths paths = settings::ResolveSettingsPath(
        (dir / "opt" / "bin" / "displaytest").string(),
        [&](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "XDG_CONFIG_HOME")
                return (dir / "home").string();
            return std::nullopt;
        },
        [](const std::string&) { return false; });
    ASSERT_EQ(paths.lookup.size(), 2u);
    for (const std::string& file : {user, admin}) {
        SCOPED_TRACE(file);
        const cli::Parsed options = cli::Parse({"--vcd", file});
        EXPECT_EQ(outputs::PathConflict(options, paths.lookup),
                  "--vcd nennt die Einstellungsdatei (" + file + "): die Einstellungen würden überschrieben.");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
