// SPDX-License-Identifier: GPL-3.0-or-later
// The FT232H through libftdi1 1.5 and libusb 1.0.
#include "ftdichip.h"

#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace drv {

namespace {

constexpr unsigned kFtdiVendor = 0x0403;
constexpr unsigned kFt232hRelease = 0x0900;
// libftdi hands each USB transfer at most this much; one write call may span many.
constexpr int kChunk = 64 * 1024;

// The chip libftdi would take the device for, told from bcdDevice as libftdi does; only an FTDI device
// has an FTDI chip's name.
std::string ChipName(const libusb_device_descriptor& d)
{
    if (d.idVendor != kFtdiVendor)
        return "";
    switch (d.bcdDevice) {
    case 0x0200:
        return d.iSerialNumber == 0 ? "FT232BM" : "FT8U232AM";
    case 0x0400:
        return "FT232BM";
    case 0x0500:
        return "FT2232C";
    case 0x0600:
        return "FT232R";
    case 0x0700:
        return "FT2232H";
    case 0x0800:
        return "FT4232H";
    case 0x0900:
        return "FT232H";
    case 0x1000:
        return "FT230X";
    default:
        return "";
    }
}

std::string NodePath(libusb_device* dev)
{
    char path[64];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev));
    return path;
}

// The program that has the device node open, as "name (PID n)"; "" when we cannot see one.
std::string NodeHolder(const std::string& node)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return {};
    std::string found;
    const pid_t self = getpid();
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || atoi(e->d_name) == self)
            continue;
        const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds)
            continue;
        while (const dirent* f = readdir(fds)) {
            char target[256];
            const std::string link = fdDir + "/" + f->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == node) {
                std::string name;
                std::getline(std::ifstream(std::string("/proc/") + e->d_name + "/comm"), name);
                found = name + " (PID " + e->d_name + ")";
                break;
            }
        }
        closedir(fds);
        if (!found.empty())
            break;
    }
    closedir(proc);
    return found;
}

// Where a device sits: its bus and address. A device plugged into the same USB port gets a new address,
// while the old handle's configuration query would read the new device.
struct Place {
    uint8_t bus = 0;
    uint8_t address = 0;
};

bool OnTheBus(libusb_context* usb, Place place)
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(usb, &list);
    if (count < 0)
        return true; // cannot tell: not gone
    bool found = false;
    for (ssize_t i = 0; i < count && !found; ++i)
        found = libusb_get_bus_number(list[i]) == place.bus && libusb_get_device_address(list[i]) == place.address;
    libusb_free_device_list(list, 1);
    return found;
}

bool DeviceGone(ftdi_context* ftdi)
{
    int config = 0;
    if (!ftdi->usb_dev)
        return false;
    if (libusb_get_configuration(ftdi->usb_dev, &config) == LIBUSB_ERROR_NO_DEVICE)
        return true;
    libusb_device* dev = libusb_get_device(ftdi->usb_dev);
    return !OnTheBus(ftdi->usb_ctx, {libusb_get_bus_number(dev), libusb_get_device_address(dev)});
}

// The sysfs folder of the device's first interface, "/sys/bus/usb/devices/1-1.4:1.0".
std::string InterfaceFolder(libusb_device* dev)
{
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    if (n <= 0)
        return {};
    std::string name = "/sys/bus/usb/devices/" + std::to_string(libusb_get_bus_number(dev)) + "-";
    for (int i = 0; i < n; ++i)
        name += (i ? "." : "") + std::to_string(ports[i]);
    return name + ":1.0";
}

// ftdi_sio's serial port when a program has it open: the kernel's serial layer holds a runtime-PM
// reference on the interface while its port is open, and power/runtime_usage shows it to anyone.
// The node, "" when the port is closed or not ftdi_sio's.
std::string OpenSerialPort(libusb_device* dev)
{
    const std::string folder = InterfaceFolder(dev);
    if (folder.empty())
        return {};
    char driver[256];
    const ssize_t n = readlink((folder + "/driver").c_str(), driver, sizeof driver - 1);
    if (n <= 0)
        return {};
    const std::string name(driver, static_cast<size_t>(n));
    if (name.substr(name.rfind('/') + 1) != "ftdi_sio")
        return {};
    int usage = 0;
    std::ifstream(folder + "/power/runtime_usage") >> usage;
    if (usage <= 0)
        return {};
    std::string tty = "ttyUSB?";
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strncmp(e->d_name, "ttyUSB", 6) == 0)
                tty = e->d_name;
        closedir(d);
    }
    return "/dev/" + tty;
}

class LibftdiChip : public FtdiChip {
public:
    explicit LibftdiChip(ftdi_context* ftdi) : ftdi_(ftdi) {}

    bool Present() const override { return !DeviceGone(ftdi_); }
    ~LibftdiChip() override
    {
        // Back to the UART, so the serial port works again once ftdi_sio has it back (at the close).
        if (!DeviceGone(ftdi_))
            ftdi_set_bitmode(ftdi_, 0, BITMODE_RESET);
        ftdi_usb_close(ftdi_);
        ftdi_free(ftdi_);
    }

    FtdiFault Write(const uint8_t* data, size_t size, std::string& detail) override
    {
        const int n = ftdi_write_data(ftdi_, data, static_cast<int>(size));
        if (n == static_cast<int>(size))
            return FtdiFault::None;
        // Pulled out, the write fails a moment before the kernel has taken the device away: look again
        // for a little while, so the user hears "pulled out" and not a bare transfer error.
        for (int i = 0; i < 25; ++i) {
            if (DeviceGone(ftdi_))
                return FtdiFault::Unplugged;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        detail = n < 0 ? "die USB-Übertragung wurde abgebrochen (libftdi: " + std::string(ftdi_get_error_string(ftdi_)) + ")"
                       : "nur " + std::to_string(n) + " von " + std::to_string(size) + " Bytes übertragen";
        return FtdiFault::Failed;
    }

    FtdiFault Read(uint8_t* data, size_t size, std::string& detail) override
    {
        // The answers were asked for with 0x87, so they come without the latency timer; a chip that gives
        // nothing for a second has stopped.
        size_t got = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got < size) {
            const int n = ftdi_read_data(ftdi_, data + got, static_cast<int>(size - got));
            if (n < 0) {
                if (DeviceGone(ftdi_))
                    return FtdiFault::Unplugged;
                detail = "die USB-Übertragung wurde abgebrochen (libftdi: " + std::string(ftdi_get_error_string(ftdi_)) + ")";
                return FtdiFault::Failed;
            }
            if (n > 0) {
                got += static_cast<size_t>(n);
                deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            } else if (std::chrono::steady_clock::now() > deadline) {
                detail = "der Chip antwortet nicht (" + std::to_string(got) + " von " + std::to_string(size) +
                         " Lesebytes)";
                return DeviceGone(ftdi_) ? FtdiFault::Unplugged : FtdiFault::Failed;
            }
        }
        return FtdiFault::None;
    }

private:
    ftdi_context* ftdi_;
};

struct Context {
    ftdi_context* ftdi = nullptr;
    libusb_device** list = nullptr;
    ~Context()
    {
        if (list)
            libusb_free_device_list(list, 1);
        if (ftdi)
            ftdi_free(ftdi);
    }
};

FtdiOpened Fault(FtdiFault fault, std::string detail = {}, const libusb_device_descriptor* d = nullptr)
{
    FtdiOpened r;
    r.fault = fault;
    r.detail = std::move(detail);
    if (d) {
        r.vendor = d->idVendor;
        r.product = d->idProduct;
    }
    return r;
}

// One attempt; `settingUp` tells that the device was ours and a request of the set-up failed.
FtdiOpened OpenOnce(const FtdiDevice& device, bool& settingUp)
{
    settingUp = false;
    Context c;
    c.ftdi = ftdi_new();
    if (!c.ftdi)
        return Fault(FtdiFault::Failed, "die USB-Bibliothek lässt sich nicht starten");
    ftdi_set_interface(c.ftdi, INTERFACE_A);
    // libftdi 1.5 has no setter; with this mode the close gives the device back to ftdi_sio.
    c.ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    const ssize_t count = libusb_get_device_list(c.ftdi->usb_ctx, &c.list);
    if (count < 0)
        return Fault(FtdiFault::Failed, std::string("die Liste der USB-Geräte lässt sich nicht lesen (libusb: ") +
                                            libusb_strerror(static_cast<int>(count)) + ")");
    libusb_device* chosen = nullptr;
    libusb_device_descriptor desc {};
    std::string deniedNode; // a candidate whose serial number we were not allowed to read
    libusb_device_descriptor deniedDesc {};
    unsigned index = device.index;
    for (ssize_t i = 0; i < count && !chosen; ++i) {
        libusb_device* dev = c.list[i];
        libusb_device_descriptor d {};
        if (libusb_get_device_descriptor(dev, &d) != 0)
            continue;
        if (device.form == FtdiDevice::Form::BusDevice) {
            if (libusb_get_bus_number(dev) == device.bus && libusb_get_device_address(dev) == device.address)
                chosen = dev;
        } else if (d.idVendor == device.vendor && d.idProduct == device.product) {
            if (device.form == FtdiDevice::Form::Index) {
                if (index-- == 0) {
                    chosen = dev;
                    desc = d;
                }
                continue;
            }
            libusb_device_handle* h = nullptr;
            const int rc = libusb_open(dev, &h);
            if (rc == LIBUSB_ERROR_ACCESS) {
                deniedNode = NodePath(dev);
                deniedDesc = d;
                continue;
            }
            if (rc != 0)
                continue;
            unsigned char serial[256] = {};
            const int n = d.iSerialNumber
                              ? libusb_get_string_descriptor_ascii(h, d.iSerialNumber, serial, sizeof serial)
                              : 0;
            libusb_close(h);
            if (n > 0 && device.serial == reinterpret_cast<const char*>(serial))
                chosen = dev;
        }
        if (chosen)
            desc = d;
    }
    if (!chosen)
        return deniedNode.empty() ? Fault(FtdiFault::NotFound)
                                  : Fault(FtdiFault::NoPermission, deniedNode, &deniedDesc);

    // Nothing is sent to a device that is no FT232H: a wrong d: could name a keyboard, another maker's
    // device may have the same bcdDevice. A reprogrammed FT232H has the ids the user gave it.
    const bool byFtdi = desc.idVendor == kFtdiVendor ||
                      (device.ownVendor && desc.idVendor == device.ownVendor && desc.idProduct == device.ownProduct);
    if (!byFtdi || desc.bcdDevice != kFt232hRelease)
        return Fault(FtdiFault::NotFt232h, ChipName(desc), &desc);

    const std::string node = NodePath(chosen);
    libusb_device_handle* probe = nullptr;
    const int rc = libusb_open(chosen, &probe);
    if (rc == LIBUSB_ERROR_ACCESS)
        return Fault(FtdiFault::NoPermission, node, &desc);
    if (rc == LIBUSB_ERROR_NO_DEVICE)
        return Fault(FtdiFault::NotFound);
    if (rc != 0)
        return Fault(FtdiFault::Failed, std::string("das USB-Gerät lässt sich nicht öffnen (libusb: ") + libusb_strerror(rc) + ")",
                     &desc);
    libusb_close(probe);

    // A serial port in use is not taken from under the program that has it open.
    if (const std::string tty = OpenSerialPort(chosen); !tty.empty()) {
        FtdiOpened r = Fault(FtdiFault::SerialBusy, tty, &desc);
        r.holder = NodeHolder(tty);
        return r;
    }

    switch (ftdi_usb_open_dev(c.ftdi, chosen)) {
    case 0:
        break;
    case -5: // the interface is claimed through another handle
        return Fault(FtdiFault::Busy, NodeHolder(node), &desc);
    case -8:
        return Fault(FtdiFault::NoPermission, node, &desc);
    default:
        return Fault(FtdiFault::Failed,
                     std::string("der Adapter lässt sich nicht übernehmen (libftdi: ") + ftdi_get_error_string(c.ftdi) + ")",
                     &desc);
    }
    // The list goes before the context can: the handle keeps the device.
    libusb_free_device_list(c.list, 1);
    c.list = nullptr;
    // From here the chip owns the context: its destructor closes the device and hands it back.
    auto chip = std::make_unique<LibftdiChip>(c.ftdi);
    ftdi_context* ftdi = c.ftdi;
    c.ftdi = nullptr;
    if (ftdi_set_latency_timer(ftdi, 16) != 0 || ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) != 0 ||
        ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) != 0 || ftdi_tcioflush(ftdi) != 0 ||
        ftdi_write_data_set_chunksize(ftdi, kChunk) != 0) {
        settingUp = true;
        if (DeviceGone(ftdi))
            return Fault(FtdiFault::Unplugged, {}, &desc);
        return Fault(FtdiFault::Failed,
                     std::string("der Adapter nimmt die Einstellungen nicht an (libftdi: ") + ftdi_get_error_string(ftdi) + ")",
                     &desc);
    }
    FtdiOpened r;
    r.chip = std::move(chip);
    r.vendor = desc.idVendor;
    r.product = desc.idProduct;
    return r;
}

} // namespace

FtdiOpened OpenFtdiChip(const FtdiDevice& device)
{
    // Right after ftdi_sio has let go, a request of the set-up can fail once: the first attempt's failure
    // stands only when the next ones fail as well (a device that really went away is then not found).
    bool settingUp = false;
    FtdiOpened first = OpenOnce(device, settingUp);
    for (int attempt = 1; attempt < 3 && settingUp; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        FtdiOpened again = OpenOnce(device, settingUp);
        if (again.chip)
            return again;
        if (again.fault != FtdiFault::NotFound)
            first = std::move(again);
    }
    return first;
}

} // namespace drv
