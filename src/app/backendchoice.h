// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The back end --check and --send drive: chosen as the window chooses it (--gpio or --ftdi, else the
// settings files, else the parallel port), opened without a window to fall back on.
#include "commandline.h"
#include "ftdisettings.h"
#include "ftdisink.h"
#include "gpiosettings.h"
#include "gpiosink.h"
#include "portaccess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace app {

struct Backend {
    // What the command line and the settings files choose.
    uint16_t base = 0x378; // the port address of the settings
    settings::GpioSettingsChoice gpioSetting;
    settings::FtdiChoiceText ftdiFile;
    std::optional<std::string> ftdiDevice;
    bool gpioWanted = false; // a chip named, or a GPIO section that cannot be used
    bool rawIo = false;
    // The settings files name both (an option would have chosen one): nothing may be opened.
    bool Conflict() const { return gpioWanted && ftdiDevice; }

    // What OpenBackend opened, at the port address.
    std::unique_ptr<drv::GpioSink> gpio;
    std::unique_ptr<drv::FtdiSink> ftdi;
    std::unique_ptr<drv::PortAccess> port;
    drv::PortSink* hardware = nullptr; // null: no port access, only the virtual module is there
    drv::BusReader* reader = nullptr;  // the GPIO lines or the adapter; the parallel port has no /RD
};

Backend ChooseBackend(const cli::Parsed& options, const std::string& exePath);

// Opens the chosen back end (not after a conflict). Empty, or in German why it cannot be had: then nothing
// stands in for it, not even the simulation where --raw-io was refused. With `needRead` a wiring without
// /RD is such a reason too, said before the chip or the adapter is looked for.
std::string OpenBackend(Backend& backend, bool needRead);

} // namespace app
