// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line, read before the window system is opened: --help and --version must work
// from a shell without a display, and every text is German.
#include <map>
#include <string>
#include <vector>

namespace cli {

struct Option {
    std::string name;      // without the leading "--"
    std::string valueName; // empty: a switch without a value
    std::string help;      // German
};

// The program's own options, in the order the help lists them.
const std::vector<Option>& ProgramOptions();

struct Parsed {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    std::map<std::string, std::string> values; // option name -> value ("" for a switch)
    std::string error;                         // German, for Action::Error

    bool IsSet(const std::string& name) const { return values.count(name) != 0; }
    std::string Value(const std::string& name) const
    {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

// Reads argv[1..]. The window system's own options (-platform, -display, -style, …) are passed over,
// they stay for the toolkit. "--name value" and "--name=value" both work; a single dash as well.
Parsed Parse(const std::vector<std::string>& args, const std::vector<Option>& options = ProgramOptions());

std::string HelpText(const std::string& programName, const std::vector<Option>& options = ProgramOptions());
std::string VersionText();

} // namespace cli
