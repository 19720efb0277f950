#pragma once
// The GPIO choice in the settings file: section GPIO, CHIP (e.g. gpiochip0) and LINES (as after the
// colon of --gpio). Only read; the command line wins over it.

#include <optional>
#include <string>

namespace settings {

inline constexpr const char* kGpioSection = "GPIO";
inline constexpr const char* kGpioKeyChip = "CHIP";
inline constexpr const char* kGpioKeyLines = "LINES";

// "CHIP" or "CHIP:LINES" in --gpio's form; nullopt when the file names no chip.
std::optional<std::string> LoadGpioChoice(const std::string& path);

}  // namespace settings
