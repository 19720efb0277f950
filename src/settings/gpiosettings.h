// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The GPIO choice in the settings file: section GPIO, CHIP (e.g. gpiochip0) and LINES (as after the
// colon of --gpio). Only read; the command line wins over it.

#include "settingsfile.h"

#include <optional>
#include <string>

namespace settings {

inline constexpr const char* kGpioSection = "GPIO";
inline constexpr const char* kGpioKeyChip = "CHIP";
inline constexpr const char* kGpioKeyLines = "LINES";

struct GpioSettingsChoice {
    // "CHIP" or "CHIP:LINES" in --gpio's form; nullopt when no file names a chip.
    std::optional<std::string> choice;
    // The file the section's CHIP (or, without one, its LINES) comes from.
    std::string file;
    // German, set when the section cannot be used as it stands (LINES but no CHIP key).
    std::string problem;
};

// Key by key through the lookup, so CHIP and LINES may come from different files; an empty CHIP in
// the user's file turns off the administrator's choice.
GpioSettingsChoice LoadGpioChoice(const SettingsLookup& settings);

}  // namespace settings
