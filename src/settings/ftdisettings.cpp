// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftdisettings.h"

namespace settings {

// Collects the FTDI values, with the file behind each so that a message can name it. An empty
// DEVICE counts as none given and leaves both device and file unset, while the other three ask for
// their source without looking at the value.
FtdiChoiceText LoadFtdiChoice(const SettingsLookup& settings)
{
    FtdiChoiceText choice;
    const auto device = settings.ReadString(kFtdiSection, kFtdiKeyDevice);
    if (device && !device->empty()) {
        choice.device = *device;
        choice.file = settings.SourceOf(kFtdiSection, kFtdiKeyDevice);
    }
    choice.pins = settings.ReadString(kFtdiSection, kFtdiKeyPins).value_or("");
    choice.wrLow = settings.ReadString(kFtdiSection, kFtdiKeyWrLow).value_or("");
    choice.usbId = settings.ReadString(kFtdiSection, kFtdiKeyUsbId).value_or("");
    choice.pinsFile = settings.SourceOf(kFtdiSection, kFtdiKeyPins);
    choice.wrLowFile = settings.SourceOf(kFtdiSection, kFtdiKeyWrLow);
    choice.usbIdFile = settings.SourceOf(kFtdiSection, kFtdiKeyUsbId);
    return choice;
}

FtdiChoiceText LoadFtdiChoice(const std::string& path)
{
    // A lookup over this one file, under the same rules.
    return LoadFtdiChoice(SettingsLookup({path}));
}

}  // namespace settings
