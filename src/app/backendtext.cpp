// SPDX-License-Identifier: GPL-3.0-or-later
#include "backendtext.h"

QString PortBackendText(drv::PortAccess& access, uint16_t base)
{
    switch (access.BackendFor(base)) {
    case drv::PortBackend::Ppdev:
        return QString::fromStdString(access.DeviceFor(base));
    case drv::PortBackend::DirectIo:
        return QStringLiteral("direkter Portzugriff");
    case drv::PortBackend::None:
        break;
    }
    // The reason up to its first colon; the whole of it goes to standard error.
    if (const std::string problem = access.Problem(base); !problem.empty())
        return QStringLiteral("direkter Portzugriff abgelehnt: ") +
               QString::fromStdString(problem.substr(0, problem.find(": "))) + QStringLiteral(" – nur Simulation");
    return QStringLiteral("kein Portzugriff: nur Simulation");
}
