// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the LCD module on the software FT232H's pins through libftdi as a careful program would (D0-D7
// inputs before /RD falls, outputs again after it rose, /RD low for 14 commands, answers batched and sent
// with 0x87), then, after leaving and re-entering MPSSE mode, makes one read the unsafe way on purpose
// (/RD low while D0-D7 are still outputs), which the gadget must report. Default wiring: /WR C0, A0 C1,
// /RD C2, /CS C3, RES C4. One "PROBE key value" line each on stdout.
//   moduleprobe VID PID
#include <ftdi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

constexpr unsigned char kWr = 0x01, kA0 = 0x02, kRd = 0x04, kRes = 0x10, kOutputs = 0x1F;
constexpr int kLow = 14;

unsigned char Idle(int a0) { return static_cast<unsigned char>(kWr | kRd | kRes | (a0 ? kA0 : 0)); }

void Write(Bytes& out, int a0, std::initializer_list<unsigned> bytes)
{
    for (unsigned b : bytes) {
        out.insert(out.end(), {0x80, static_cast<unsigned char>(b), 0xFF, 0x82, Idle(a0), kOutputs});
        for (int i = 0; i < kLow; ++i)
            out.insert(out.end(), {0x82, static_cast<unsigned char>(Idle(a0) & ~kWr), kOutputs});
        out.insert(out.end(), {0x82, Idle(a0), kOutputs});
    }
}

void Cursor(Bytes& out, unsigned address)
{
    Write(out, 1, {0x46});
    Write(out, 0, {address & 0xFF, address >> 8});
}

void Read(Bytes& out, int a0, int count)
{
    out.insert(out.end(), {0x82, Idle(a0), kOutputs, 0x80, 0x00, 0x00});
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < kLow; ++i)
            out.insert(out.end(), {0x82, static_cast<unsigned char>(Idle(a0) & ~kRd), kOutputs});
        out.insert(out.end(), {0x81, 0x82, Idle(a0), kOutputs});
    }
    out.insert(out.end(), {0x80, 0x00, 0xFF});
}

// Sends the commands with 0x87 after them and collects `want` answers (or what came in two seconds).
Bytes Run(ftdi_context* ftdi, Bytes out, size_t want)
{
    out.push_back(0x87);
    if (ftdi_write_data(ftdi, out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size()))
        return {};
    Bytes got;
    const double end = NowMs() + 2000;
    while (got.size() < want && NowMs() < end) {
        unsigned char buffer[4096];
        const int n = ftdi_read_data(ftdi, buffer, static_cast<int>(std::min(sizeof buffer, want - got.size())));
        if (n < 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

std::string Hex(const Bytes& bytes)
{
    std::string hex;
    for (unsigned char b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", hex.empty() ? "" : " ", b);
        hex += two;
    }
    return hex.empty() ? "none" : hex;
}

bool Mpsse(ftdi_context* ftdi)
{
    return ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) == 0 && ftdi_tcioflush(ftdi) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: moduleprobe VID PID\n");
        return 2;
    }
    ftdi_context* ftdi = ftdi_new();
    if (ftdi_usb_open(ftdi, std::strtol(argv[1], nullptr, 0), std::strtol(argv[2], nullptr, 0)) != 0 ||
        ftdi_set_latency_timer(ftdi, 1) != 0 || !Mpsse(ftdi)) {
        std::printf("PROBE open %s\n", ftdi_get_error_string(ftdi));
        return 1;
    }
    ftdi_write_data_set_chunksize(ftdi, 64 * 1024);

    // 2,000 status reads in one round trip: the busy flag changes between them, at line rate.
    Bytes out;
    Read(out, 0, 2000);
    const double t = NowMs();
    const Bytes status = Run(ftdi, out, 2000);
    const double ms = NowMs() - t;
    int changes = 0, busy = 0;
    for (size_t i = 0; i < status.size(); ++i) {
        changes += i > 0 && status[i] != status[i - 1];
        busy += status[i] == 0x40;
    }
    std::printf("PROBE status %zu reads in %.1f ms, %d busy, %d changes\n", status.size(), ms, busy, changes);

    // Three bytes from 0x0010 read back, then the cursor.
    out.clear();
    Cursor(out, 0x0010);
    Write(out, 1, {0x4C, 0x42});
    Write(out, 0, {0x11, 0x22, 0xA5});
    Cursor(out, 0x0010);
    Write(out, 1, {0x43});
    Read(out, 1, 3);
    Write(out, 1, {0x47});
    Read(out, 1, 2);
    std::printf("PROBE mread %s\n", Hex(Run(ftdi, out, 5)).c_str());

    // Distinct bytes at 0x0000, 0x2000, 0x4000, 0x8000: the mirrors.
    out.clear();
    const unsigned addresses[] = {0x0000, 0x2000, 0x4000, 0x8000};
    for (unsigned i = 0; i < 4; ++i) {
        Cursor(out, addresses[i]);
        Write(out, 1, {0x42});
        Write(out, 0, {1u << i});
    }
    for (unsigned a : addresses) {
        Cursor(out, a);
        Write(out, 1, {0x43});
        Read(out, 1, 1);
    }
    std::printf("PROBE mirrors %s\n", Hex(Run(ftdi, out, 4)).c_str());

    // Out of MPSSE and back, then the unsafe read: /RD falls while D0-D7 still drive.
    ftdi_set_bitmode(ftdi, 0, BITMODE_RESET);
    if (!Mpsse(ftdi)) {
        std::printf("PROBE mpsse %s\n", ftdi_get_error_string(ftdi));
        return 1;
    }
    out = {0x82, Idle(0), kOutputs, 0x80, 0x00, 0xFF, 0x82, static_cast<unsigned char>(Idle(0) & ~kRd), kOutputs,
           0x81, 0x82, Idle(0), kOutputs};
    std::printf("PROBE unsafe %s\n", Hex(Run(ftdi, out, 1)).c_str());
    ftdi_set_bitmode(ftdi, 0, BITMODE_RESET);
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    return 0;
}
