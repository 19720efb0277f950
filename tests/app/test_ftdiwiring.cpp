// SPDX-License-Identifier: GPL-3.0-or-later
// The FT232H in the windows: a pulled adapter is said in the simulation window's status line at once, and
// choosing the port again in the port dialog (OK, the same port) opens it anew.
#include "ftdisink.h"
#include "ftdiwiring.h"
#include "mainform.h"
#include "module.h"
#include "printerform.h"
#include "simwindow.h"
#include "ui_mainform.h"

#include <QDialog>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A chip that takes writes until it is told it was pulled out.
struct Adapter {
    bool plugged = true;
    int opens = 0;
};

class Chip : public drv::FtdiChip {
public:
    explicit Chip(Adapter& adapter) : adapter_(adapter) {}
    drv::FtdiFault Write(const uint8_t*, size_t, std::string&) override
    {
        return adapter_.plugged ? drv::FtdiFault::None : drv::FtdiFault::Unplugged;
    }
    bool Present() const override { return adapter_.plugged; }

private:
    Adapter& adapter_;
};

TEST(FtdiWiring, PulledOutIsShownAtOnceAndThePortDialogReopens)
{
    QTemporaryDir dir;

    Adapter adapter;
    drv::FtdiChoice choice;
    std::string error;
    choice.device = *drv::ParseFtdiDevice("i:0x0403:0x6014", error);
    drv::FtdiSink ftdi(
        choice,
        [&](const drv::FtdiDevice&) {
            ++adapter.opens;
            drv::FtdiOpened opened;
            if (adapter.plugged)
                opened.chip = std::make_unique<Chip>(adapter);
            else
                opened.fault = drv::FtdiFault::NotFound;
            return opened;
        },
        [](int) {});
    ASSERT_TRUE(ftdi.Ok());
    sim::Module module;
    SimulationWindow simulation(module);
    TMainForm form(ftdi, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
    form.ReportError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    TPrinterForm printer;
    form.SetDialogs(nullptr, &printer);
    printer.SetModalRun([](TPrinterForm&) { return int(QDialog::Accepted); }); // OK on the port it has
    form.show();
    WireFtdi(form, simulation, ftdi);
    simulation.SetBackendText(FtdiText(ftdi), false);
    const QString working = QString::fromStdString(ftdi.Description());
    EXPECT_TRUE(simulation.StatusText().contains(working)) << simulation.StatusText().toStdString();

    // Pulled out: the next operation finds it, and the status line says so then, not at the next choice.
    adapter.plugged = false;
    form.Controls()->BitBtn1->click(); // "Display initialisieren"
    EXPECT_FALSE(ftdi.Ok());
    EXPECT_TRUE(simulation.StatusText().startsWith(QStringLiteral("Verbindung zum FT232H i:0x0403:0x6014 verloren – nur Simulation")))
        << simulation.StatusText().toStdString() << " (the FT232H has no port address to name)";

    // Still out: choosing the port says it is not there.
    const int opensBefore = adapter.opens;
    form.Controls()->Druckerschnittstelle1->trigger();
    EXPECT_EQ(adapter.opens, opensBefore + 1);
    EXPECT_TRUE(simulation.StatusText().startsWith(QStringLiteral("FT232H i:0x0403:0x6014 nicht gefunden – nur Simulation")))
        << simulation.StatusText().toStdString();

    // Plugged in again: the same port chosen once more opens it, and the status line is back.
    adapter.plugged = true;
    form.Controls()->Druckerschnittstelle1->trigger();
    EXPECT_TRUE(ftdi.Ok()) << ftdi.Error();
    EXPECT_TRUE(simulation.StatusText().startsWith(working)) << simulation.StatusText().toStdString();
    form.close();
}

} // namespace
