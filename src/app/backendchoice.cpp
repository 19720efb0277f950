// SPDX-License-Identifier: GPL-3.0-or-later
#include "backendchoice.h"

#include "settingsfile.h"

namespace app {

// An option beats the settings files: with --gpio or --ftdi the GPIO section is not even loaded.
// With neither, both files may name a device, which Conflict() then reports.
Backend ChooseBackend(const cli::Parsed& options, const std::string& exePath)
{
    const settings::SettingsPaths paths = settings::ResolveSettingsPath(exePath);
    const settings::SettingsLookup lookup(paths.lookup);
    Backend b;
    b.base = settings::LoadPortSettings(lookup).PortAddress;
    if (options.IsSet("gpio"))
        b.gpioSetting.choice = options.Value("gpio");
    else if (!options.IsSet("ftdi"))
        b.gpioSetting = settings::LoadGpioChoice(lookup);
    // Loaded even when --ftdi names the device, because the pins, wrLow and usbId come only from
    // here.
    b.ftdiFile = settings::LoadFtdiChoice(lookup);
    b.ftdiDevice = options.IsSet("ftdi") ? options.Value("ftdi") : b.ftdiFile.device;
    // With --gpio the adapter is dropped, whether --ftdi or the file named it.
    if (options.IsSet("gpio"))
        b.ftdiDevice.reset();
    // A problem counts as wanted, so OpenBackend returns it instead of falling through to the
    // parallel port.
    b.gpioWanted = b.gpioSetting.choice || !b.gpioSetting.problem.empty();
    b.rawIo = options.IsSet("raw-io");
    return b;
}

// Tests the adapter first, so the caller must rule out Conflict() beforehand.
std::string OpenBackend(Backend& b, bool needRead)
{
    std::string error;
    if (b.ftdiDevice) {
        const settings::FtdiChoiceText& f = b.ftdiFile;
        if (needRead)
            if (const auto choice = drv::ParseFtdiChoice(*b.ftdiDevice, f.pins, f.wrLow, error, f.usbId))
                if (std::string problem = drv::FtdiReadProblem(*choice); !problem.empty())
                    return problem;
        b.ftdi = drv::MakeFtdiSink(*b.ftdiDevice, f.pins, f.wrLow, error, f.usbId);
        if (b.ftdi && !b.ftdi->Ok())
            error = b.ftdi->Error();
        // Covers both a sink that was not made and one that is not Ok; the dereference below
        // relies on a null sink having left a message.
        if (!error.empty())
            return error;
        b.ftdi->SetPortAddress(b.base);
        b.hardware = b.ftdi.get();
        b.reader = b.ftdi.get();
    } else if (b.gpioWanted) {
        // Past this check the choice is set, since gpioWanted means a choice or a problem.
        if (!b.gpioSetting.problem.empty())
            return b.gpioSetting.problem;
        if (needRead)
            if (const auto choice = drv::ParseGpioChoice(*b.gpioSetting.choice, error))
                if (std::string problem = drv::GpioReadProblem(*choice); !problem.empty())
                    return problem;
        b.gpio = drv::OpenGpio(*b.gpioSetting.choice, error);
        if (!b.gpio)
            return error;
        b.gpio->SetPortAddress(b.base);
        b.hardware = b.gpio.get();
        b.reader = b.gpio.get();
    } else {
        drv::PortAccessOptions portOptions;
        portOptions.rawIo = b.rawIo;
        b.port = std::make_unique<drv::PortAccess>(portOptions);
        // With no back end and no problem, hardware stays null and the call still succeeds.
        if (b.port->BackendFor(b.base) != drv::PortBackend::None)
            b.hardware = b.port.get();
        else if (const std::string problem = b.port->Problem(b.base); !problem.empty())
            return "--raw-io: " + problem; // asked for and refused
    }
    return {};
}

} // namespace app
