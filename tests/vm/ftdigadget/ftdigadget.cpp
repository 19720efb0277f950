// SPDX-License-Identifier: GPL-3.0-or-later
// An FT232H made in software for the VM test: a FunctionFS function on the kernel's dummy USB device
// controller. The configfs gadget around it gives 0403:6014 and bcdDevice 0x0900; this program writes the
// interface (bulk IN 0x81, bulk OUT 0x02), answers FTDI's vendor requests on ep0, sends the two modem-status
// bytes on bulk IN every latency period, and decodes the MPSSE commands arriving on bulk OUT. Linked
// statically, so the initramfs needs no libraries for it.
//
//   ftdigadget serve FFSDIR UDCFILE UDC LOG [UNPLUG_AFTER]
//       FFSDIR: the mounted functionfs; UDCFILE/UDC: bound once the endpoints are open. With UNPLUG_AFTER the
//       gadget unbinds itself once that many bulk OUT bytes have arrived (the adapter pulled out).
//   ftdigadget decode STREAM LOG
//       the decoder alone, on a file of bulk OUT bytes handed over in small pieces; the answers meant for
//       bulk IN are logged as "R" lines.
//
// The log, one line each (numbers in hex unless said otherwise):
//   T usec bytes        a bulk OUT packet arrived (CLOCK_MONOTONIC; both decimal)
//   L index value dir   ADBUS0-7 set: the first time after a mode change, then only when value or direction
//                       changes. index: decimal running number of the MPSSE command, so the commands between
//                       two changes can be counted
//   H index value dir   the same for ACBUS0-7
//   E index command     a clocking or shifting command: it would clock ADBUS0 (TCK), i.e. toggle D0
//   R bytes...          answers queued for bulk IN (decode only)
//   # ...               control requests, mode changes, events
#include "ftdimodule.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <endian.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex logLock;
std::FILE* logFile = stdout;

void Log(const char* format, ...)
{
    std::lock_guard<std::mutex> hold(logLock);
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
}

void LogFlush()
{
    std::lock_guard<std::mutex> hold(logLock);
    std::fflush(logFile);
}

long long NowUs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

// MPSSE commands that move TCK: data shifting (0x10-0x3F), TMS shifting, clocking without data and the
// clock-until-GPIO commands.
bool Clocks(uint8_t c)
{
    return (c >= 0x10 && c <= 0x3F) || c == 0x4A || c == 0x4B || c == 0x6A || c == 0x6B || c == 0x6E ||
           c == 0x6F || c == 0x8E || c == 0x8F || c == 0x94 || c == 0x95 || c == 0x9C || c == 0x9D;
}

// Commands the chip knows that take no clock.
bool Known(uint8_t c)
{
    return Clocks(c) || (c >= 0x80 && c <= 0x8D) || c == 0x96 || c == 0x97 || c == 0x9E;
}

// Bytes the command at p takes; 0 while more are needed to tell.
size_t CommandLength(const uint8_t* p, size_t have)
{
    const uint8_t c = p[0];
    if (c >= 0x10 && c <= 0x3F) {
        const bool bits = c & 0x02;
        const bool writes = c & 0x10;
        if (bits)
            return writes ? 3 : 2;
        if (!writes)
            return 3;
        return have < 3 ? 0 : 3 + (p[1] | (p[2] << 8)) + 1u;
    }
    switch (c) {
    case 0x4A: case 0x4B: case 0x6A: case 0x6B: case 0x6E: case 0x6F:
    case 0x80: case 0x82: case 0x86: case 0x8F: case 0x9C: case 0x9D: case 0x9E:
        return 3;
    case 0x8E:
        return 2;
    default:
        return 1; // the rest, and a bad command, are one byte
    }
}

// The MPSSE engine as far as the test needs it: pin levels from 0x80/0x82, reads, bad-command answers.
class Mpsse {
public:
    using Answer = std::function<void(const std::vector<uint8_t>&, bool now)>;
    explicit Mpsse(Answer answer) : answer_(std::move(answer))
    {
        std::string error;
        if (!module_.Load(error)) {
            std::fprintf(stderr, "ftdigadget: %s\n", error.c_str());
            std::exit(2);
        }
    }

    void Reset()
    {
        if (module_.On()) {
            Log("# module: %s\n", module_.Summary().c_str());
            module_.Pins(0, 0, 0, 0); // the pins let go
        }
        pending_.clear();
        known_[0] = known_[1] = false;
    }

    // wallNs: when the packet arrived (0 in decode, where only the commands count time).
    void Feed(const uint8_t* data, size_t size, long long wallNs = 0)
    {
        module_.Arrived(wallNs);
        pending_.insert(pending_.end(), data, data + size);
        size_t at = 0;
        while (at < pending_.size()) {
            const size_t n = CommandLength(&pending_[at], pending_.size() - at);
            if (n == 0 || at + n > pending_.size())
                break;
            Execute(&pending_[at]);
            at += n;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
    }

private:
    void Execute(const uint8_t* p)
    {
        const long long index = index_++;
        const uint8_t c = p[0];
        module_.Tick();
        if (c == 0x80 || c == 0x82) {
            const int bus = c == 0x82;
            // With the module on, its own lines say what happened: a check's pin log would be huge.
            if (!module_.On() && (!known_[bus] || value_[bus] != p[1] || dir_[bus] != p[2]))
                Log("%c %lld %02X %02X\n", bus ? 'H' : 'L', index, p[1], p[2]);
            known_[bus] = true;
            value_[bus] = p[1];
            dir_[bus] = p[2];
            if (module_.On()) {
                const std::string unsafe = module_.Pins(value_[0], dir_[0], value_[1], dir_[1]);
                if (!unsafe.empty())
                    Log("X %lld %s\n", index, unsafe.c_str());
            }
        } else if (c == 0x81 || c == 0x83) {
            const int bus = c == 0x83;
            uint8_t level = value_[bus] & dir_[bus];
            if (module_.On()) // undriven ACBUS pins are pulled up
                level = bus ? (value_[1] & dir_[1]) | ~dir_[1] : module_.ReadAdbus();
            answer_({level}, false);
        } else if (c == 0x87) {
            answer_({}, true);
        } else if (Clocks(c)) {
            Log("E %lld %02X\n", index, c);
        } else if (!Known(c)) {
            answer_({0xFA, c}, false);
        }
    }

    Answer answer_;
    FtdiModule module_;
    std::vector<uint8_t> pending_; // a command cut by the end of a transfer
    long long index_ = 0;
    bool known_[2] = {};
    uint8_t value_[2] = {};
    uint8_t dir_[2] = {};
};

// --- the USB side ---------------------------------------------------------------------------------------

// FTDI's vendor requests.
enum : uint8_t {
    kReset = 0x00,
    kModemControl = 0x01,
    kFlowControl = 0x02,
    kBaudRate = 0x03,
    kData = 0x04,
    kPollModemStatus = 0x05,
    kEventChar = 0x06,
    kErrorChar = 0x07,
    kSetLatency = 0x09,
    kGetLatency = 0x0A,
    kSetBitmode = 0x0B,
    kReadPins = 0x0C,
    kReadEeprom = 0x90,
    kWriteEeprom = 0x91,
    kEraseEeprom = 0x92,
};
constexpr uint8_t kBitmodeMpsse = 0x02;
// Modem status as an idle FT232H reports it: no modem lines, transmitter empty.
constexpr uint8_t kStatus[2] = {0x01, 0x60};

struct Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 fsCount;
    __le32 hsCount;
    struct Speed {
        usb_interface_descriptor intf;
        usb_endpoint_descriptor_no_audio in;
        usb_endpoint_descriptor_no_audio out;
    } __attribute__((packed)) fs, hs;
} __attribute__((packed));

Descriptors::Speed Interface(uint16_t packet)
{
    Descriptors::Speed s {};
    s.intf = {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, 0xFF, 0xFF, 0xFF, 1};
    // Bulk IN first: FunctionFS numbers the endpoint files in this order (ep1 IN, ep2 OUT).
    s.in = {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 1 | USB_DIR_IN, USB_ENDPOINT_XFER_BULK, htole16(packet), 0};
    s.out = {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, 2 | USB_DIR_OUT, USB_ENDPOINT_XFER_BULK, htole16(packet), 0};
    return s;
}

constexpr char kInterfaceName[] = "FT232H (Software)";
struct Strings {
    usb_functionfs_strings_head header;
    __le16 language;
    char name[sizeof kInterfaceName];
} __attribute__((packed));

class Gadget {
public:
    Gadget(std::string dir, long long unplugAfter, std::string udcFile)
        : dir_(std::move(dir)), unplugAfter_(unplugAfter), udcFile_(std::move(udcFile)),
          mpsse_([this](const std::vector<uint8_t>& bytes, bool now) { Queue(bytes, now); })
    {
    }

    bool Start()
    {
        ep0_ = open((dir_ + "/ep0").c_str(), O_RDWR);
        if (ep0_ < 0) {
            std::perror("ep0");
            return false;
        }
        Descriptors d {};
        d.header.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
        d.header.length = htole32(sizeof d);
        // FTDI's requests go to the device, not the interface: without this flag they never reach us.
        d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
        d.fsCount = d.hsCount = htole32(3);
        d.fs = Interface(64);
        d.hs = Interface(512);
        Strings s {};
        s.header = {htole32(FUNCTIONFS_STRINGS_MAGIC), htole32(sizeof s), htole32(1), htole32(1)};
        s.language = htole16(0x0409);
        std::memcpy(s.name, kInterfaceName, sizeof kInterfaceName);
        if (write(ep0_, &d, sizeof d) != static_cast<ssize_t>(sizeof d) ||
            write(ep0_, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) {
            std::perror("descriptors");
            return false;
        }
        in_ = open((dir_ + "/ep1").c_str(), O_RDWR);
        out_ = open((dir_ + "/ep2").c_str(), O_RDWR);
        if (in_ < 0 || out_ < 0) {
            std::perror("ep1/ep2");
            return false;
        }
        return true;
    }

    void Run()
    {
        std::thread(&Gadget::BulkIn, this).detach();
        std::thread(&Gadget::BulkOut, this).detach();
        Control();
    }

private:
    void Queue(const std::vector<uint8_t>& bytes, bool now)
    {
        std::lock_guard<std::mutex> hold(inLock_);
        answers_.insert(answers_.end(), bytes.begin(), bytes.end());
        sendNow_ = sendNow_ || now;
        inWake_.notify_one();
    }

    // What the chip has for the host goes out when 0x87 asks for it, a packet is full or the latency timer
    // runs out; with nothing to say, the status bytes alone, else libusb's reads wait for their timeout.
    void BulkIn()
    {
        std::vector<uint8_t> packet;
        bool failing = false;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(inLock_);
                const size_t room = kPacketSize - 2;
                inWake_.wait_for(hold, std::chrono::milliseconds(latency_.load()),
                                 [&] { return sendNow_ || answers_.size() >= room; });
                packet.assign(kStatus, kStatus + 2);
                while (!answers_.empty() && packet.size() - 2 < room) {
                    packet.push_back(answers_.front());
                    answers_.pop_front();
                }
                sendNow_ = sendNow_ && !answers_.empty(); // 0x87 sends all there was before it

            }
            if (write(in_, packet.data(), packet.size()) < 0) {
                if (!failing)
                    Log("# bulk IN: %s\n", std::strerror(errno));
                failing = true;
                usleep(10000);
            } else {
                failing = false;
            }
        }
    }

    // One packet a read, as the chip takes them: a larger read would wait, after a transfer of whole
    // packets, for the next one to end it.
    void BulkOut()
    {
        std::vector<uint8_t> buffer(kPacketSize);
        bool failing = false;
        for (;;) {
            const ssize_t n = read(out_, buffer.data(), buffer.size());
            if (n < 0) {
                if (!failing)
                    Log("# bulk OUT: %s\n", std::strerror(errno));
                failing = true;
                LogFlush();
                usleep(10000);
                continue;
            }
            failing = false;
            std::lock_guard<std::mutex> decoding(decodeLock_);
            Log("T %lld %zd\n", NowUs(), n);
            if (mode_ == kBitmodeMpsse)
                mpsse_.Feed(buffer.data(), static_cast<size_t>(n), NowUs() * 1000);
            else
                Log("# serial data, %zd bytes\n", n);
            received_ += n;
            LogFlush();
            if (unplugAfter_ > 0 && received_ >= unplugAfter_) {
                unplugAfter_ = 0;
                // Off this thread: the unbind disables the endpoint we read from.
                std::thread([this, at = received_] { Unplug(at); }).detach();
            }
        }
    }

    void Unplug(long long received)
    {
        Log("# unplugged after %lld bytes\n", received);
        LogFlush();
        const int fd = open(udcFile_.c_str(), O_WRONLY);
        if (fd < 0 || write(fd, "\n", 1) != 1)
            Log("# unplug failed: %s\n", std::strerror(errno));
        if (fd >= 0)
            close(fd);
    }

    void Answer(const void* data, size_t size)
    {
        if (write(ep0_, data, size) < 0)
            Log("# ep0 answer: %s\n", std::strerror(errno));
    }
    void Ack()
    {
        if (read(ep0_, nullptr, 0) < 0)
            Log("# ep0 status: %s\n", std::strerror(errno));
    }
    // FunctionFS stalls a request that is read or written in the wrong direction (and says EL2HLT).
    void Stall(bool toHost)
    {
        const ssize_t r = toHost ? read(ep0_, nullptr, 0) : write(ep0_, nullptr, 0);
        (void)r;
    }

    void Setup(const usb_ctrlrequest& r)
    {
        const uint16_t value = le16toh(r.wValue);
        const uint16_t index = le16toh(r.wIndex);
        const uint16_t length = le16toh(r.wLength);
        Log("# ctrl %02X %02X %04X %04X %u\n", r.bRequestType, r.bRequest, value, index, length);
        const bool toHost = r.bRequestType & USB_DIR_IN;
        if ((r.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR) {
            Stall(toHost); // not ours
            return;
        }
        if (!toHost && length > 0) {
            std::vector<uint8_t> data(length); // no request of ours carries data; taken and dropped
            if (read(ep0_, data.data(), length) < 0)
                Log("# ep0 data: %s\n", std::strerror(errno));
            return;
        }
        switch (r.bRequest) {
        case kReset:
            {
                std::lock_guard<std::mutex> hold(inLock_);
                answers_.clear(); // reset and both purges drop what waits for the host
            }
            Ack();
            break;
        case kSetLatency:
            latency_ = std::max(1, value & 0xFF);
            Ack();
            break;
        case kSetBitmode: {
            // The host sends this once its bulk writes are done, but our reader may not have decoded the
            // last packet yet: give it time, then wait for it.
            usleep(20000);
            std::lock_guard<std::mutex> decoding(decodeLock_);
            mode_ = value >> 8;
            mpsse_.Reset();
            Log("# bitmode %02X mask %02X\n", value >> 8, value & 0xFF);
            Ack();
            break;
        }
        case kModemControl:
        case kFlowControl:
        case kBaudRate:
        case kData:
        case kEventChar:
        case kErrorChar:
        case kWriteEeprom:
        case kEraseEeprom:
            Ack();
            break;
        case kPollModemStatus:
            Answer(kStatus, std::min<size_t>(2, length));
            break;
        case kGetLatency: {
            const uint8_t l = static_cast<uint8_t>(latency_.load());
            Answer(&l, std::min<size_t>(1, length));
            break;
        }
        case kReadPins: {
            const uint8_t pins = 0;
            Answer(&pins, std::min<size_t>(1, length));
            break;
        }
        case kReadEeprom: {
            const uint8_t blank[2] = {0xFF, 0xFF}; // no EEPROM fitted
            Answer(blank, std::min<size_t>(2, length));
            break;
        }
        default:
            Stall(toHost);
            break;
        }
    }

    void Control()
    {
        static const char* const kEvents[] = {"bind", "unbind", "enable", "disable", "setup", "suspend", "resume"};
        usb_functionfs_event events[4];
        for (;;) {
            const ssize_t n = read(ep0_, events, sizeof events);
            if (n < 0) {
                // A chip does not leave the bus over one odd request: ending here would unplug the gadget
                // (FunctionFS drops the function once ep0 is closed), which the host would see as a pull.
                if (errno != EINTR) {
                    Log("# ep0 events: %s\n", std::strerror(errno));
                    LogFlush();
                    usleep(10000);
                }
                continue;
            }
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
                const usb_functionfs_event& e = events[i];
                if (e.type == FUNCTIONFS_SETUP) {
                    Setup(e.u.setup);
                } else {
                    Log("# event %s\n", e.type < 7 ? kEvents[e.type] : "?");
                }
                LogFlush();
            }
        }
    }

    std::string dir_;
    long long unplugAfter_;
    std::string udcFile_;
    int ep0_ = -1;
    int in_ = -1;
    int out_ = -1;
    Mpsse mpsse_;
    std::atomic<int> latency_ {16};
    std::atomic<int> mode_ {0};
    // dummy_hcd runs at high speed.
    static constexpr size_t kPacketSize = 512;
    long long received_ = 0;
    std::mutex decodeLock_; // held while a packet is decoded
    std::mutex inLock_;
    std::condition_variable inWake_;
    std::deque<uint8_t> answers_;
    bool sendNow_ = false;
};

int Serve(const char* dir, const char* udcFile, const char* udc, long long unplugAfter)
{
    Gadget gadget(dir, unplugAfter, udcFile);
    if (!gadget.Start())
        return 1;
    // Bound only now: the host sees the device once the endpoints are there.
    const int fd = open(udcFile, O_WRONLY);
    if (fd < 0 || write(fd, udc, std::strlen(udc)) < 0) {
        std::perror(udcFile);
        return 1;
    }
    close(fd);
    Log("# bound to %s\n", udc);
    LogFlush();
    gadget.Run();
    return 1;
}

int Decode(const char* streamPath)
{
    std::FILE* in = std::fopen(streamPath, "rb");
    if (!in) {
        std::perror(streamPath);
        return 2;
    }
    Mpsse mpsse([](const std::vector<uint8_t>& bytes, bool now) {
        std::string line = "R";
        char hex[4];
        for (uint8_t b : bytes) {
            std::snprintf(hex, sizeof hex, " %02X", b);
            line += hex;
        }
        if (now)
            line += " (send)";
        Log("%s\n", line.c_str());
    });
    // Pieces of 5 bytes: commands cut by the end of a transfer must come out whole.
    uint8_t piece[5];
    size_t n = 0;
    while ((n = std::fread(piece, 1, sizeof piece, in)) > 0)
        mpsse.Feed(piece, n);
    std::fclose(in);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if ((cmd == "serve" && (argc == 6 || argc == 7)) || (cmd == "decode" && argc == 4)) {
        const char* logPath = cmd == "serve" ? argv[5] : argv[3];
        logFile = std::fopen(logPath, "w");
        if (!logFile) {
            std::perror(logPath);
            return 2;
        }
        if (cmd == "decode") {
            const int rc = Decode(argv[2]);
            std::fclose(logFile);
            return rc;
        }
        return Serve(argv[2], argv[3], argv[4], argc == 7 ? std::atoll(argv[6]) : 0);
    }
    std::fprintf(stderr, "usage: ftdigadget serve FFSDIR UDCFILE UDC LOG [UNPLUG_AFTER] | decode STREAM LOG\n");
    return 2;
}
