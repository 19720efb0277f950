// SPDX-License-Identifier: GPL-3.0-or-later
// Asks the software FT232H through libftdi what a real chip would answer: open (chip type), latency timer,
// EEPROM, modem status, the MPSSE sync check with two bad commands, a pin read back, a clocking command
// (which the gadget must report), how long a read waits when the chip has nothing to say, and how long a
// graphics page (9,600 module bytes as the back end sends them by default) takes to write.
// One "PROBE key value" line each on stdout.
//   ftdiprobe VID PID
#include <ftdi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double NowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Reads until `want` bytes came or a second passed; libftdi returns 0 for a status-only packet.
std::string ReadHex(ftdi_context* ftdi, size_t want)
{
    std::vector<unsigned char> got;
    const double end = NowMs() + 1000;
    while (got.size() < want && NowMs() < end) {
        unsigned char buffer[64];
        const int n = ftdi_read_data(ftdi, buffer, static_cast<int>(want - got.size()));
        if (n < 0)
            return "error";
        got.insert(got.end(), buffer, buffer + n);
    }
    std::string hex;
    for (unsigned char b : got) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02X", hex.empty() ? "" : " ", b);
        hex += two;
    }
    return hex.empty() ? "none" : hex;
}

bool Send(ftdi_context* ftdi, std::vector<unsigned char> bytes)
{
    return ftdi_write_data(ftdi, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ftdiprobe VID PID\n");
        return 2;
    }
    ftdi_context* ftdi = ftdi_new();
    if (ftdi_usb_open(ftdi, std::strtol(argv[1], nullptr, 0), std::strtol(argv[2], nullptr, 0)) != 0) {
        std::printf("PROBE open %s\n", ftdi_get_error_string(ftdi));
        return 1;
    }
    std::printf("PROBE open %s\n", ftdi->type == TYPE_232H ? "FT232H" : "other");
    unsigned char latency = 0;
    const int setRc = ftdi_set_latency_timer(ftdi, 4);
    const int getRc = ftdi_get_latency_timer(ftdi, &latency);
    std::printf("PROBE latency %d\n", setRc == 0 && getRc == 0 ? latency : -1);
    unsigned short word = 0;
    std::printf("PROBE eeprom %04X\n", ftdi_read_eeprom_location(ftdi, 0, &word) == 0 ? word : 0);
    unsigned short status = 0;
    std::printf("PROBE status %s\n", ftdi_poll_modem_status(ftdi, &status) == 0 ? "ok" : "error");
    if (ftdi_set_bitmode(ftdi, 0, BITMODE_MPSSE) != 0 || ftdi_tcioflush(ftdi) != 0) {
        std::printf("PROBE mpsse %s\n", ftdi_get_error_string(ftdi));
        return 1;
    }
    Send(ftdi, {0xAA});
    std::printf("PROBE sync1 %s\n", ReadHex(ftdi, 2).c_str());
    Send(ftdi, {0xAB});
    std::printf("PROBE sync2 %s\n", ReadHex(ftdi, 2).c_str());
    Send(ftdi, {0x80, 0xA5, 0xFF, 0x81, 0x87});
    std::printf("PROBE pins %s\n", ReadHex(ftdi, 1).c_str());
    // Nothing to say: the status-only packet of the latency timer ends the read.
    unsigned char idle[8];
    const double t = NowMs();
    const int n = ftdi_read_data(ftdi, idle, sizeof idle);
    std::printf("PROBE idle %d bytes in %.0f ms\n", n, NowMs() - t);
    // Per module byte: D0-D7, then /WR (ACBUS0) low for 14 commands and high again; /RD and RES high.
    std::vector<unsigned char> page;
    for (int i = 0; i < 9600; ++i) {
        page.insert(page.end(), {0x80, static_cast<unsigned char>(i), 0xFF});
        for (int c = 0; c < 14; ++c)
            page.insert(page.end(), {0x82, 0x14, 0x1F});
        page.insert(page.end(), {0x82, 0x15, 0x1F});
    }
    ftdi_write_data_set_chunksize(ftdi, 64 * 1024);
    const double p = NowMs();
    const bool sent = Send(ftdi, page);
    std::printf("PROBE page %s %zu bytes in %.1f ms\n", sent ? "sent" : "failed", page.size(), NowMs() - p);
    // A bad command after it: its answer says the gadget has decoded all before.
    Send(ftdi, {0x8E, 0x00, 0xAB});
    std::printf("PROBE decoded %s\n", ReadHex(ftdi, 2).c_str());
    ftdi_set_bitmode(ftdi, 0, BITMODE_RESET);
    ftdi_usb_close(ftdi);
    ftdi_free(ftdi);
    return 0;
}
