// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulation window's status line says of the parallel port at an address: its ppdev device,
// direct I/O, or that there is none and, where direct I/O was asked for, why.
#include "portaccess.h"

#include <QString>

#include <cstdint>

QString PortBackendText(drv::PortAccess& access, uint16_t base);
