#include "gpiosettings.h"

#include "profilefile.h"

namespace settings {

std::optional<std::string> LoadGpioChoice(const std::string& path)
{
    const ProfileFile file(path);
    const auto chip = file.ReadString(kGpioSection, kGpioKeyChip);
    if (!chip || chip->empty())
        return std::nullopt;
    const auto lines = file.ReadString(kGpioSection, kGpioKeyLines);
    return lines && !lines->empty() ? *chip + ":" + *lines : *chip;
}

}  // namespace settings
