// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An FT232H in MPSSE mode as the port sink needs it: open it, hand it command bytes. Small, so the sink
// can be tested against a fake; the real one (ftdichip.cpp) goes through libftdi1 and libusb.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace drv {

// A device in libftdi's own forms: "i:VID:PID[:INDEX]", "s:VID:PID:SERIAL", "d:BUS/DEV".
struct FtdiDevice {
    enum class Form { Index, Serial, BusDevice };
    Form form = Form::Index;
    std::string text; // as the user wrote it
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned index = 0;
    std::string serial;
    unsigned bus = 0;
    unsigned address = 0;
    // Other USB ids the user gives an FT232H whose EEPROM was reprogrammed (settings key USBID); 0: none.
    unsigned ownVendor = 0;
    unsigned ownProduct = 0;
};

enum class FtdiFault {
    None,
    NotFound,     // no such device
    NoPermission, // detail: the device node
    Busy,         // detail: the program holding it, "" when unknown
    SerialBusy,   // ftdi_sio's serial port is open; detail: its node, holder: the program, "" when unknown
    NotFt232h,    // detail: what the FTDI chip is instead, "" for another maker's device
    Unplugged,    // the device went away
    Failed,       // detail: libftdi's or libusb's words
};

class FtdiChip {
public:
    virtual ~FtdiChip() = default;
    // Hands the bytes to the MPSSE engine in one call (USB transfers of 64 KiB, the last one shorter).
    // Nothing is read back. On failure `detail` may say more.
    virtual FtdiFault Write(const uint8_t* data, size_t size, std::string& detail) = 0;
    // Waits for exactly `size` answer bytes of the commands written (0x81 reads, sent on 0x87).
    virtual FtdiFault Read(uint8_t* data, size_t size, std::string& detail)
    {
        (void)data;
        (void)size;
        detail = "dieser Zugang kann nicht lesen";
        return FtdiFault::Failed;
    }
    // False once the device opened has left the bus, also when another one has taken its USB port since.
    virtual bool Present() const { return true; }
};

struct FtdiOpened {
    std::unique_ptr<FtdiChip> chip; // set when the chip is ours and in MPSSE mode
    FtdiFault fault = FtdiFault::None;
    std::string detail;
    std::string holder; // for SerialBusy
    // The USB ids of the device found (for the udev rule in a permission message), 0 when none was.
    unsigned vendor = 0;
    unsigned product = 0;
};

using FtdiOpener = std::function<FtdiOpened(const FtdiDevice&)>;

// Finds the device, takes it from the kernel's ftdi_sio (given back when the chip is destroyed), checks
// that it is an FT232H and switches it to MPSSE mode with all pins as inputs.
FtdiOpened OpenFtdiChip(const FtdiDevice& device);

} // namespace drv
