// SPDX-License-Identifier: GPL-3.0-or-later
#include "checkcommand.h"

#include "display.h"
#include "ftdisettings.h"
#include "ftdisink.h"
#include "gpiosettings.h"
#include "gpiosink.h"
#include "module.h"
#include "modulecheck.h"
#include "portaccess.h"
#include "settingsfile.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace app {

namespace {

// Said once, in the report: the chosen back end cannot be had, so nothing is checked.
int CannotRead(const std::string& message)
{
    std::printf("Die Modulprüfung kann nicht lesen: %s\nErgebnis: nicht geprüft.\n", message.c_str());
    return 1;
}

} // namespace

int RunCheckCommand(const cli::Parsed& options, const std::string& exePath)
{
    const settings::SettingsPaths paths = settings::ResolveSettingsPath(exePath);
    const settings::SettingsLookup lookup(paths.lookup);
    uint16_t base = settings::LoadPortSettings(lookup).PortAddress;

    // The same choice as the window makes: --gpio or --ftdi, else the settings files, else the port.
    settings::GpioSettingsChoice gpioSetting;
    if (options.IsSet("gpio"))
        gpioSetting.choice = options.Value("gpio");
    else if (!options.IsSet("ftdi"))
        gpioSetting = settings::LoadGpioChoice(lookup);
    const settings::FtdiChoiceText ftdiFile = settings::LoadFtdiChoice(lookup);
    std::optional<std::string> ftdiDevice = options.IsSet("ftdi") ? options.Value("ftdi") : ftdiFile.device;
    if (options.IsSet("gpio"))
        ftdiDevice.reset();
    const bool gpioWanted = gpioSetting.choice || !gpioSetting.problem.empty();

    std::unique_ptr<drv::GpioSink> gpio;
    std::unique_ptr<drv::FtdiSink> ftdi;
    std::unique_ptr<drv::PortAccess> port;
    drv::BusReader* reader = nullptr;
    drv::LineWhere where;
    drv::PortSink* hardware = nullptr;
    sim::Module module;
    if (gpioWanted && ftdiDevice)
        return CannotRead("die Einstellungsdateien nennen GPIO und FTDI; --gpio oder --ftdi wählt eines");
    if (ftdiDevice) {
        std::string error;
        // A wiring without /RD is said before the adapter is even looked for.
        if (const auto choice = drv::ParseFtdiChoice(*ftdiDevice, ftdiFile.pins, ftdiFile.wrLow, error, ftdiFile.usbId))
            if (const std::string problem = drv::FtdiReadProblem(*choice); !problem.empty())
                return CannotRead(problem);
        ftdi = drv::MakeFtdiSink(*ftdiDevice, ftdiFile.pins, ftdiFile.wrLow, error, ftdiFile.usbId);
        if (ftdi && !ftdi->Ok())
            error = ftdi->Error();
        if (!error.empty())
            return CannotRead(error);
        ftdi->SetPortAddress(base);
        ftdi->SetRetryAdvice("die Prüfung neu starten");
        reader = ftdi.get();
        hardware = ftdi.get();
        where = [f = ftdi.get()](int line) { return f->LineWhere(line); };
    } else if (gpioWanted) {
        if (!gpioSetting.problem.empty())
            return CannotRead(gpioSetting.problem);
        std::string error;
        if (const auto choice = drv::ParseGpioChoice(*gpioSetting.choice, error))
            if (const std::string problem = drv::GpioReadProblem(*choice); !problem.empty())
                return CannotRead(problem);
        gpio = drv::OpenGpio(*gpioSetting.choice, error);
        if (!gpio)
            return CannotRead(error);
        gpio->SetPortAddress(base);
        reader = gpio.get();
        hardware = gpio.get();
        where = [g = gpio.get()](int line) { return g->LineWhere(line); };
    } else {
        drv::PortAccessOptions portOptions;
        portOptions.rawIo = options.IsSet("raw-io");
        port = std::make_unique<drv::PortAccess>(portOptions);
        if (port->BackendFor(base) != drv::PortBackend::None)
            hardware = port.get(); // no reader: the parallel port has no /RD
        else if (const std::string problem = port->Problem(base); !problem.empty())
            return CannotRead("--raw-io: " + problem); // asked for and refused: no healthy simulation instead
        else
            reader = &module; // the check says it is the virtual module, and exits with a status of its own
    }
    module.SetPortAddress(base);
    drv::PortFanout fanout;
    if (hardware)
        fanout.Add(hardware);
    fanout.Add(&module);
    drv::Bus bus(fanout, base);

    // No window holds anything: the panel gets the start-up's organisation with empty pages.
    auto restore = [&] {
        const drv::DisplayGeometry g =
            drv::SendSetup(bus, drv::kTwoGraphics, false, 8, 8, drv::DisplayGeometry{}, drv::AttributeControls{});
        const std::vector<uint8_t> empty(drv::kGraphicPageBytes, 0);
        drv::WriteMemory(bus, g.GraphicStart1, empty.data(), empty.size());
        drv::WriteMemory(bus, g.GraphicStart2, empty.data(), empty.size());
        bus.Flush();
    };
    drv::ModuleCheck check(bus, reader, restore, where);
    size_t printed = 0;
    while (!check.Done()) {
        check.RunSome();
        for (; printed < check.Lines().size(); ++printed)
            std::printf("%s\n", check.Lines()[printed].c_str());
        std::fflush(stdout);
    }
    fanout.Flush();
    return check.ExitStatus();
}

} // namespace app
