// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's words for the parallel port: what serves the address, or why direct I/O does not.
#include "backendtext.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Runs the text function on PortAccess objects whose system calls are replaced by lambdas, first
// without raw I/O and then with it. The whole German sentence is compared, so a change of wording
// fails here too.
TEST(PortBackendText, SaysWhyDirectIoWasRefused)
{
    drv::PortAccessOptions options;
    options.procRoot = "/nonexistent";
    options.ioportsPath = "/nonexistent";
    {
        drv::PortAccess access(options);
        EXPECT_EQ(PortBackendText(access, 0x378), QStringLiteral("kein Portzugriff: nur Simulation"));
    }
    options.rawIo = true;
    // The comma expression sets errno first and then yields -1, as a refused system call does.
    options.ioperm = [](unsigned long, unsigned long, int) { return errno = EPERM, -1; };
    options.iopl = [](int) { return errno = EPERM, -1; };
    options.outb = [](uint8_t, uint16_t) { ADD_FAILURE() << "written"; };
    drv::PortAccess access(options);
    EXPECT_EQ(PortBackendText(access, 0x378),
              QStringLiteral("direkter Portzugriff abgelehnt: keine Berechtigung für direkten Portzugriff (ioperm "
                             "meldet EPERM) – nur Simulation"));
    // The same object gives another reason here: 0x20 lies below 0x100, and the address is named
    // instead of the refused permission.
    EXPECT_EQ(PortBackendText(access, 0x20),
              QStringLiteral("direkter Portzugriff abgelehnt: Adresse $0020 liegt unter $0100, bei den Bausteinen der "
                             "Hauptplatine (DMA, Interrupt-Controller, Zeitgeber, Tastatur) – nur Simulation"));
}

} // namespace
