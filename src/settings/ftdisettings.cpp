#include "ftdisettings.h"

#include "profilefile.h"

namespace settings {

FtdiChoiceText LoadFtdiChoice(const std::string& path)
{
    const ProfileFile file(path);
    FtdiChoiceText choice;
    const auto device = file.ReadString(kFtdiSection, kFtdiKeyDevice);
    if (device && !device->empty())
        choice.device = *device;
    choice.pins = file.ReadString(kFtdiSection, kFtdiKeyPins).value_or("");
    choice.wrLow = file.ReadString(kFtdiSection, kFtdiKeyWrLow).value_or("");
    return choice;
}

}  // namespace settings
