// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The logic analyser's choice in the settings file: section ANALYSER, DRIVER (as for --analyser), RATE
// (samples per second, empty: the analyser's best) and one key per bus line naming its channel (D0 … D7,
// WR, A0, CS; CS=- when /CS is not wired). Read key by key like the GPIO section; written by the dialog.

#include "settingsfile.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace settings {

inline constexpr const char* kAnalyserSection = "ANALYSER";
inline constexpr const char* kAnalyserKeyDriver = "DRIVER";
inline constexpr const char* kAnalyserKeyRate = "RATE";
inline constexpr std::array<const char*, 11> kAnalyserLineKeys = {"D0", "D1", "D2", "D3", "D4", "D5",
                                                                  "D6", "D7", "WR", "A0", "CS"};

struct AnalyserChoiceText {
    std::string driver; // "" when not given
    std::string rate;   // "" when not given
    std::array<std::optional<std::string>, kAnalyserLineKeys.size()> lines;
    // Keys given more than once, each with its values in order ("WR=8, WR=12"); the first counts.
    std::vector<std::string> repeated;
    // "WR=8,A0=9": the lines given, for the channel map to read; "" when none is.
    std::string LinesText() const;
    bool operator==(const AnalyserChoiceText&) const = default;
};

AnalyserChoiceText LoadAnalyserChoice(const SettingsLookup& settings);
// The file the first of the section's keys comes from, for a message; "" when none has one.
std::string AnalyserSource(const SettingsLookup& settings);
// Writes every key (the lines not given as they are), keeping every other line of the file. Throws
// std::runtime_error with a German message when the file cannot be written.
void SaveAnalyserChoice(const std::string& path, const AnalyserChoiceText& choice);

}  // namespace settings
