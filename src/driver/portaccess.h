// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Access to the PC's I/O ports on Linux: ppdev for the ports the kernel knows, direct I/O on request.
#include "portsink.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace drv {

struct PortAccessOptions {
    bool rawIo = false;                                 // --raw-io: ioperm/iopl and outb
    std::string procRoot = "/proc/sys/dev/parport";     // where the kernel lists its parallel ports
    std::string devRoot = "/dev";                       // where parportN lives
    int claimTimeoutMs = 300;                           // a busy port must not hang the window
    std::string ioportsPath = "/proc/ioports";          // who owns which I/O ports
    std::string pciRoot = "/sys/bus/pci/devices";       // a PCI function's class, for a card without driver
    // Direct I/O itself (ioperm, iopl, outb); empty: the system's.
    std::function<int(unsigned long from, unsigned long count, int on)> ioperm;
    std::function<int(int level)> iopl;
    std::function<void(uint8_t value, uint16_t address)> outb;
};

// Why direct I/O must not write to `address` (German), empty when it may: below $0100 sit the mainboard's
// own controllers; an address /proc/ioports gives to another device is refused, one listed for a parallel
// port (or a PCI parallel port card) or not listed at all is allowed. Where the list hides its addresses
// (not root), only the three usual parallel port addresses are allowed.
std::string DirectIoRefusal(uint16_t address, const std::string& ioportsText, const std::string& pciRoot);
// ioperm's errno in German words.
std::string DirectIoErrorText(int err);

enum class PortBackend { None, Ppdev, DirectIo };

struct ParportEntry {
    int number = -1;   // N of parportN
    int base = 0;      // base address
};

// The kernel's parallel port whose base is `address` or `address - 2`, from procRoot/parportN/base-addr.
std::optional<ParportEntry> FindParport(const std::string& procRoot, uint16_t address);

class PortAccess : public PortSink {
public:
    explicit PortAccess(PortAccessOptions options = {});
    ~PortAccess() override;
    PortAccess(const PortAccess&) = delete;
    PortAccess& operator=(const PortAccess&) = delete;

    // Never fails: a write where no access was obtained has no effect.
    void PortWrite(uint16_t address, uint8_t value) override;
    // The port in use: direct I/O then writes only its registers, and only where it serves the whole port
    // (a refused data register must not leave its control register strobed).
    void SetPortAddress(uint16_t base) { base_ = base; }

    // Which back end serves a base address (asks, opens and caches like a write would).
    PortBackend BackendFor(uint16_t base);
    // "/dev/parport0" for ppdev, empty otherwise.
    std::string DeviceFor(uint16_t base);
    // Why direct I/O (--raw-io) was refused for the address, in German; empty when it was not asked for or
    // works (or ppdev serves the address instead).
    std::string Problem(uint16_t base);

private:
    struct Target {
        PortBackend backend = PortBackend::None;
        int fd = -1;          // ppdev device
        bool control = false; // the register behind the address: data or control
        std::string device;
        std::string problem;
    };
    const Target& Resolve(uint16_t address);
    // The data register's target, given up where direct I/O reaches it but not the control register.
    const Target& ResolveBase(uint16_t base);
    int OpenDevice(int number, std::string& path);

    PortAccessOptions options_;
    std::map<uint16_t, Target> targets_;
    std::map<int, int> devices_; // parport number -> claimed fd (-1: not usable)
    std::optional<uint16_t> base_;
    bool rawTried_ = false;
    bool rawOk_ = false;
};

} // namespace drv
