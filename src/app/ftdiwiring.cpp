// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftdiwiring.h"

#include "ftdisink.h"
#include "mainform.h"
#include "simwindow.h"

#include <QPointer>

#include <cstdio>

QString FtdiText(const drv::FtdiSink& ftdi)
{
    if (ftdi.Ok())
        return QString::fromStdString(ftdi.Description());
    const std::string& error = ftdi.Error();
    return QString::fromStdString(error.substr(0, error.find(": "))) + QStringLiteral(" – nur Simulation");
}

void WireFtdi(TMainForm& form, SimulationWindow& simulation, drv::FtdiSink& ftdi)
{
    // Pulled out while running: said once, at the operation that found it. The window may be gone by then
    // (the last writes at the end).
    ftdi.SetReport([window = QPointer<SimulationWindow>(&simulation), &ftdi](const std::string& message) {
        std::fprintf(stderr, "displaytest: %s\n", message.c_str());
        if (window)
            window->SetBackendText(FtdiText(ftdi), false);
    });
    QObject::connect(&form, &TMainForm::PortChosen, &simulation, [&simulation, &ftdi] {
        if (!ftdi.Reopen())
            std::fprintf(stderr, "displaytest: %s\n", ftdi.Error().c_str());
        simulation.SetBackendText(FtdiText(ftdi), false);
    });
}
