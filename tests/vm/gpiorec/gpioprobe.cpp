// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the LCD module the recording GPIO chip plays (its debugfs file "module") through the kernel's GPIO
// character device, with the ioctls libgpiod 1.6 uses: D0-D7 in one request, the control lines in another;
// D0-D7 reconfigured as inputs before /RD falls and as outputs again after it rose. Then, on purpose, one
// read with D0-D7 still outputs, which the chip must count as unsafe (its debugfs file "unsafe" read
// before and after). Linked statically for the initramfs.
// One "PROBE key value" line each on stdout.
//   gpioprobe CHIP LINES   LINES: offsets of D0-D7, /WR, A0, /RD, /CS, RES as --gpio lists them
#include <linux/gpio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

enum { kWr, kA0, kRd, kCs, kRes, kControls };

struct Bus {
    int data = -1;
    int control = -1;
    unsigned char levels[kControls] = {1, 0, 1, 0, 1};

    bool Controls()
    {
        gpiohandle_data d {};
        std::memcpy(d.values, levels, kControls);
        return ioctl(control, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &d) == 0;
    }
    bool Line(int role, unsigned char level)
    {
        levels[role] = level;
        return Controls();
    }
    bool DataDirection(bool output, unsigned char value = 0)
    {
        gpiohandle_config c {};
        c.flags = output ? GPIOHANDLE_REQUEST_OUTPUT : GPIOHANDLE_REQUEST_INPUT;
        for (int i = 0; i < 8; ++i)
            c.default_values[i] = value >> i & 1;
        return ioctl(data, GPIOHANDLE_SET_CONFIG_IOCTL, &c) == 0;
    }
    bool Data(unsigned char value)
    {
        gpiohandle_data d {};
        for (int i = 0; i < 8; ++i)
            d.values[i] = value >> i & 1;
        return ioctl(data, GPIOHANDLE_SET_LINE_VALUES_IOCTL, &d) == 0;
    }
    int Sample()
    {
        gpiohandle_data d {};
        if (ioctl(data, GPIOHANDLE_GET_LINE_VALUES_IOCTL, &d) != 0)
            return -1;
        int v = 0;
        for (int i = 0; i < 8; ++i)
            v |= (d.values[i] & 1) << i;
        return v;
    }
    void Write(int a0, std::initializer_list<unsigned> bytes)
    {
        Line(kA0, static_cast<unsigned char>(a0));
        for (unsigned b : bytes) {
            Data(static_cast<unsigned char>(b));
            Line(kWr, 0);
            Line(kWr, 1);
        }
    }
    void Cursor(unsigned address)
    {
        Write(1, {0x46});
        Write(0, {address & 0xFF, address >> 8});
    }
    // The careful way: inputs first, /RD low, sample, /RD high, outputs again.
    std::string Read(int a0, int count)
    {
        std::string hex;
        Line(kA0, static_cast<unsigned char>(a0));
        DataDirection(false);
        for (int k = 0; k < count; ++k) {
            Line(kRd, 0);
            const int v = Sample();
            Line(kRd, 1);
            char two[4];
            std::snprintf(two, sizeof two, "%s%02X", hex.empty() ? "" : " ", v & 0xFF);
            hex += v < 0 ? std::string(" error") : std::string(two);
        }
        DataDirection(true);
        return hex;
    }
};

int Request(int chip, const std::vector<int>& offsets, const unsigned char* values, const char* label)
{
    gpiohandle_request r {};
    for (size_t i = 0; i < offsets.size(); ++i) {
        r.lineoffsets[i] = static_cast<unsigned>(offsets[i]);
        r.default_values[i] = values ? values[i] : 0;
    }
    r.lines = static_cast<unsigned>(offsets.size());
    r.flags = GPIOHANDLE_REQUEST_OUTPUT;
    std::snprintf(r.consumer_label, sizeof r.consumer_label, "%s", label);
    return ioctl(chip, GPIO_GET_LINEHANDLE_IOCTL, &r) == 0 ? r.fd : -1;
}

// The chip's counts of safety faults, on one line.
std::string Unsafe()
{
    std::string text;
    if (std::FILE* f = std::fopen("/sys/kernel/debug/dt_gpiorec/unsafe", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f)) {
            line[std::strcspn(line, "\n")] = 0;
            text += (text.empty() ? "" : ", ") + std::string(line);
        }
        std::fclose(f);
    }
    return text.empty() ? "unknown" : text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gpioprobe CHIP LINES\n");
        return 2;
    }
    std::vector<int> lines;
    for (const char* at = argv[2]; *at;) {
        char* end = nullptr;
        lines.push_back(static_cast<int>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
        if (end == at && *at)
            break;
    }
    const int chip = open(argv[1], O_RDWR);
    Bus bus;
    if (chip >= 0 && lines.size() == 8 + kControls) {
        bus.data = Request(chip, std::vector<int>(lines.begin(), lines.begin() + 8), nullptr, "gpioprobe-d");
        bus.control = Request(chip, std::vector<int>(lines.begin() + 8, lines.end()), bus.levels, "gpioprobe-c");
    }
    if (bus.data < 0 || bus.control < 0) {
        std::printf("PROBE open %s\n", std::strerror(errno));
        return 1;
    }
    std::string status = bus.Read(0, 200);
    int busy = 0, changes = 0;
    for (size_t i = 0; i + 2 <= status.size(); i += 3) {
        busy += status.compare(i, 2, "40") == 0;
        changes += i > 0 && status.compare(i, 2, status, i - 3, 2) != 0;
    }
    std::printf("PROBE status 200 reads, %d busy, %d changes\n", busy, changes);
    bus.Cursor(0x0010);
    bus.Write(1, {0x4C, 0x42});
    bus.Write(0, {0x11, 0x22, 0xA5});
    bus.Cursor(0x0010);
    bus.Write(1, {0x43});
    std::string back = bus.Read(1, 3);
    bus.Write(1, {0x47});
    std::printf("PROBE mread %s %s\n", back.c_str(), bus.Read(1, 2).c_str());
    const unsigned addresses[] = {0x0000, 0x2000, 0x4000, 0x8000};
    for (unsigned i = 0; i < 4; ++i) {
        bus.Cursor(addresses[i]);
        bus.Write(1, {0x42});
        bus.Write(0, {1u << i});
    }
    std::string mirrors;
    for (unsigned a : addresses) {
        bus.Cursor(a);
        bus.Write(1, {0x43});
        mirrors += (mirrors.empty() ? "" : " ") + bus.Read(1, 1);
    }
    std::printf("PROBE mirrors %s\n", mirrors.c_str());
    std::printf("PROBE unsafe before %s\n", Unsafe().c_str());
    bus.Line(kRd, 0); // D0-D7 still outputs
    bus.Line(kRd, 1);
    std::printf("PROBE unsafe after %s\n", Unsafe().c_str());
    return 0;
}
