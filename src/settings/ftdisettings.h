// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FT232H choice in the settings file: section FTDI, DEVICE (as for --ftdi), PINS (the control lines)
// and WRLOW (GPIO commands /WR stays low). Only read; --ftdi wins over DEVICE.

#include "settingsfile.h"

#include <optional>
#include <string>

namespace settings {

inline constexpr const char* kFtdiSection = "FTDI";
inline constexpr const char* kFtdiKeyDevice = "DEVICE";
inline constexpr const char* kFtdiKeyPins = "PINS";
inline constexpr const char* kFtdiKeyWrLow = "WRLOW";
// VID:PID of an FT232H whose EEPROM gives it other ids than FTDI's: taken for an FT232H all the same.
inline constexpr const char* kFtdiKeyUsbId = "USBID";

struct FtdiChoiceText {
    std::optional<std::string> device; // nullopt when the file names none
    std::string pins;                  // "" when not given
    std::string wrLow;                 // "" when not given
    std::string file;                  // where DEVICE comes from; "" when no file names one
    std::string usbId;                 // "" when not given
    // Where PINS, WRLOW and USBID come from ("" when no file has the key), for a message about one of them.
    std::string pinsFile;
    std::string wrLowFile;
    std::string usbIdFile;
    bool operator==(const FtdiChoiceText&) const = default;
};

// PINS and WRLOW describe the wiring and hold with --ftdi too. Key by key through the lookup, like the
// GPIO section: the user's file first, then the administrator's.
FtdiChoiceText LoadFtdiChoice(const SettingsLookup& settings);
FtdiChoiceText LoadFtdiChoice(const std::string& path);

}  // namespace settings
