// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Access to the PC's I/O ports on Linux: ppdev for the ports the kernel knows, direct I/O on request.
#include "portsink.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace drv {

struct PortAccessOptions {
    bool rawIo = false;                                 // --raw-io: ioperm/iopl and outb
    std::string procRoot = "/proc/sys/dev/parport";     // where the kernel lists its parallel ports
    std::string devRoot = "/dev";                       // where parportN lives
    int claimTimeoutMs = 300;                           // a busy port must not hang the window
};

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

    // Which back end serves a base address (asks, opens and caches like a write would).
    PortBackend BackendFor(uint16_t base);
    // "/dev/parport0" for ppdev, empty otherwise.
    std::string DeviceFor(uint16_t base);

private:
    struct Target {
        PortBackend backend = PortBackend::None;
        int fd = -1;          // ppdev device
        bool control = false; // the register behind the address: data or control
        std::string device;
    };
    const Target& Resolve(uint16_t address);
    int OpenDevice(int number, std::string& path);

    PortAccessOptions options_;
    std::map<uint16_t, Target> targets_;
    std::map<int, int> devices_; // parport number -> claimed fd (-1: not usable)
    bool rawTried_ = false;
    bool rawOk_ = false;
};

} // namespace drv
