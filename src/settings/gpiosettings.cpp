// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpiosettings.h"

namespace settings {

GpioSettingsChoice LoadGpioChoice(const SettingsLookup& settings)
{
    GpioSettingsChoice result;
    const auto chip = settings.ReadString(kGpioSection, kGpioKeyChip);
    const auto lines = settings.ReadString(kGpioSection, kGpioKeyLines);
    const bool hasLines = lines && !lines->empty();
    if (!chip || chip->empty()) {
        // An empty CHIP turns GPIO off on purpose; LINES without any CHIP is a slip worth a word.
        if (!chip && hasLines) {
            result.file = settings.SourceOf(kGpioSection, kGpioKeyLines);
            result.problem = "GPIO-Einstellung ohne CHIP: LINES=" + *lines + " in " + result.file +
                             " (Abschnitt GPIO) nennt keinen Chip";
        }
        return result;
    }
    result.file = settings.SourceOf(kGpioSection, kGpioKeyChip);
    result.choice = hasLines ? *chip + ":" + *lines : *chip;
    return result;
}

}  // namespace settings
