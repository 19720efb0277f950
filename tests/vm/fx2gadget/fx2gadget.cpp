// SPDX-License-Identifier: GPL-3.0-or-later
// A 16-channel fx2lafw logic analyser made in software for the VM test: a FunctionFS function on the
// kernel's dummy USB device controller. The configfs gadget around it gives 1d50:608d with the strings
// "sigrok" / "fx2lafw", so libsigrok takes the firmware for loaded. This program answers the firmware's
// vendor requests on ep0 and, once an acquisition is started, streams 16-bit samples on bulk IN 0x82 at the
// requested sample rate. Linked statically, so the initramfs needs no libraries for it.
//
//   fx2gadget serve FFSDIR UDCFILE UDC LOG SOURCE [SILENT_AFTER]
//       SOURCE: a file of 16-bit little-endian samples, streamed from its start on every acquisition and
//       then its last sample for as long as the host reads (the bus idle); or "counter", a 16-bit count
//       from 0 for ever. With SILENT_AFTER the gadget sends nothing more after that many samples, as the
//       real firmware does once its FIFO has overrun.
//   fx2gadget count [EXPECTED]
//       reads 16-bit samples from standard input and checks that they count up from 0 without a gap;
//       with EXPECTED, that exactly so many came.
//
// Like the FX2's FIFO, the gadget stops for good (until the next start) when the host falls behind; the
// VM's loose timing is allowed 1 s of slack before that, where the chip's FIFO holds less than 1 ms: under
// emulation the program's own start-up keeps the host from reading for a few hundred ms.
//
// The log, one line each: "# ..." for requests and events; "S rate flags delay" at a start; "P samples ms"
// when each second's worth of samples has been taken by the host, ms after the start; "E samples writes" when
// the stored samples are all sent; "Q samples" when the gadget went silent; "O samples backlog_ms" at an
// overrun; "D" when a new open dropped a running stream.
#include <linux/aio_abi.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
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
    std::fflush(logFile);
}

long long NowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The firmware's vendor requests (fx2lafw 0.1.x).
enum : uint8_t {
    kGetFirmwareVersion = 0xB0,
    kStart = 0xB1,
    kGetRevision = 0xB2,
};
constexpr uint8_t kFirmwareVersion[2] = {1, 3}; // major 1: what libsigrok 0.5 requires
constexpr uint8_t kRevision = 1;
constexpr uint8_t kFlagClock48 = 1 << 6; // else 30 MHz
constexpr uint8_t kFlagWide = 1 << 5;    // 16-bit samples

constexpr long long kSlackNs = 1'000'000'000;
constexpr size_t kPacket = 512;
constexpr int kDepth = 8; // requests queued on bulk IN

// The controller gives bulk IN endpoints their numbers in the order of its list (ep1in-bulk, ep6in-bulk,
// ep11in-bulk, ep2in-bulk on dummy_hcd); libsigrok reads 0x82 only. So three fillers take the earlier ones.
constexpr int kFillers = 3;

struct Speed {
    usb_interface_descriptor intf;
    usb_endpoint_descriptor_no_audio eps[kFillers + 1];
} __attribute__((packed));

struct Descriptors {
    usb_functionfs_descs_head_v2 header;
    __le32 fsCount;
    __le32 hsCount;
    Speed fs, hs;
} __attribute__((packed));

Speed Interface(uint16_t packet)
{
    Speed s {};
    s.intf = {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, kFillers + 1, 0xFF, 0xFF, 0xFF, 0};
    for (int i = 0; i <= kFillers; ++i)
        s.eps[i] = {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, static_cast<uint8_t>((i + 1) | USB_DIR_IN),
                    USB_ENDPOINT_XFER_BULK, htole16(packet), 0};
    return s;
}

// No strings: the bare header with both counts 0.
struct Strings {
    usb_functionfs_strings_head header;
} __attribute__((packed));

void OnInterrupt(int) {}

class Gadget {
public:
    Gadget(std::string dir, std::vector<uint16_t> stored, bool counter, long long silentAfter)
        : dir_(std::move(dir)), stored_(std::move(stored)), counter_(counter), silentAfter_(silentAfter)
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
        // The firmware's requests go to the device, not the interface: without this flag they stall.
        d.header.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP);
        d.fsCount = d.hsCount = htole32(kFillers + 2);
        d.fs = Interface(64);
        d.hs = Interface(512);
        Strings s {};
        s.header = {htole32(FUNCTIONFS_STRINGS_MAGIC), htole32(sizeof s), htole32(0), htole32(0)};
        if (write(ep0_, &d, sizeof d) != static_cast<ssize_t>(sizeof d) ||
            write(ep0_, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) {
            std::perror("descriptors");
            return false;
        }
        // Files are numbered in descriptor order: the fillers are ep1..ep3, the sample endpoint the last.
        const std::string name = dir_ + "/ep" + std::to_string(kFillers + 1);
        in_ = open(name.c_str(), O_RDWR);
        if (in_ < 0) {
            std::perror(name.c_str());
            return false;
        }
        return true;
    }

    void Run()
    {
        struct sigaction action {};
        action.sa_handler = OnInterrupt; // no SA_RESTART: a blocked write returns, its request dequeued
        sigaction(SIGUSR1, &action, nullptr);
        std::thread streamer(&Gadget::Stream, this);
        streamerId_ = streamer.native_handle();
        streamer.detach();
        Control();
    }

private:
    uint16_t SampleAt(long long i) const
    {
        if (counter_)
            return static_cast<uint16_t>(i);
        if (stored_.empty())
            return 0;
        return i < static_cast<long long>(stored_.size()) ? stored_[static_cast<size_t>(i)] : stored_.back();
    }

    // One acquisition after another: each from its first sample, paced at its rate.
    void Stream()
    {
        for (;;) {
            long long rate = 0;
            unsigned generation = 0;
            {
                std::unique_lock<std::mutex> hold(lock_);
                streaming_ = false;
                wake_.notify_all();
                wake_.wait(hold, [&] { return startWanted_; });
                startWanted_ = false;
                streaming_ = true;
                rate = rate_;
                generation = generation_;
            }
            // 1 ms of samples a request (whole packets), several queued at once: one request at a time leaves
            // the controller idle between them, and the VM then falls behind 12 MHz.
            const long long packetSamples = kPacket / 2;
            const long long perRequest = std::max(packetSamples, (rate / 1000 + packetSamples - 1) / packetSamples * packetSamples);
            std::vector<std::vector<uint16_t>> buffers(kDepth, std::vector<uint16_t>(static_cast<size_t>(perRequest)));
            iocb requests[kDepth] {};
            std::vector<int> idle;
            for (int i = kDepth - 1; i >= 0; --i)
                idle.push_back(i);
            aio_context_t aio = 0;
            if (syscall(__NR_io_setup, kDepth, &aio) < 0) {
                Log("# io_setup: %s\n", std::strerror(errno));
                continue;
            }
            const long long t0 = NowNs();
            const auto sampledBy = [&](long long t) { return static_cast<long long>((t - t0) * 1e-9 * static_cast<double>(rate)); };
            const auto dueAt = [&](long long samples) { return t0 + static_cast<long long>(static_cast<double>(samples) * 1e9 / static_cast<double>(rate)); };
            const long long fifo = static_cast<long long>(kSlackNs * 1e-9 * static_cast<double>(rate));
            const long long last = silentAfter_ >= 0 ? silentAfter_ : -1;
            long long submitted = 0;
            long long taken = 0; // by the host
            long long second = rate;
            bool toldEnd = false;
            bool failed = false;
            while (generation_ == generation && !failed) {
                const long long now = NowNs();
                if (sampledBy(now) - taken > fifo) {
                    Log("O %lld %lld\n", taken, (sampledBy(now) - taken) * 1000 / rate);
                    break;
                }
                if (last >= 0 && taken >= last) {
                    Log("Q %lld\n", taken);
                    break;
                }
                long long waitUntil = now + 2'000'000;
                if (!idle.empty() && (last < 0 || submitted < last)) {
                    const long long n = last >= 0 ? std::min(perRequest, last - submitted) : perRequest;
                    // The samples exist only once sampled.
                    if (now >= dueAt(submitted + n)) {
                        const int slot = idle.back();
                        idle.pop_back();
                        for (long long i = 0; i < n; ++i)
                            buffers[slot][static_cast<size_t>(i)] = htole16(SampleAt(submitted + i));
                        iocb& r = requests[slot];
                        r = {};
                        r.aio_data = static_cast<uint64_t>(slot);
                        r.aio_lio_opcode = IOCB_CMD_PWRITE;
                        r.aio_fildes = static_cast<uint32_t>(in_);
                        r.aio_buf = reinterpret_cast<uint64_t>(buffers[slot].data());
                        r.aio_nbytes = static_cast<uint64_t>(n) * 2;
                        iocb* list[1] = {&r};
                        if (syscall(__NR_io_submit, aio, 1, list) != 1) {
                            Log("# io_submit: %s\n", std::strerror(errno));
                            break;
                        }
                        submitted += n;
                        continue;
                    }
                    waitUntil = std::min(waitUntil, dueAt(submitted + n));
                }
                io_event events[kDepth];
                const long long wait = std::max(0LL, waitUntil - now);
                timespec timeout {static_cast<time_t>(wait / 1000000000LL), static_cast<long>(wait % 1000000000LL)};
                const long got = syscall(__NR_io_getevents, aio, 1, kDepth, events, &timeout);
                for (long e = 0; e < got; ++e) {
                    idle.push_back(static_cast<int>(events[e].data));
                    if (events[e].res < 0) {
                        if (!failed)
                            Log("# bulk IN: %s\n", std::strerror(static_cast<int>(-events[e].res)));
                        failed = true;
                        continue;
                    }
                    taken += events[e].res / 2;
                    ++writes_;
                }
                for (; taken >= second; second += rate)
                    Log("P %lld %lld\n", second, (NowNs() - t0) / 1000000);
                if (!counter_ && !toldEnd && taken >= static_cast<long long>(stored_.size())) {
                    Log("E %lld %lld\n", taken, writes_);
                    toldEnd = true;
                }
            }
            syscall(__NR_io_destroy, aio); // cancels what the host has not taken
        }
    }

    // Ends a running stream and drops what it has queued, before the host's next acquisition can see it.
    void StopStream()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ++generation_;
        startWanted_ = false;
        if (streaming_)
            Log("D\n");
        while (streaming_) {
            pthread_kill(streamerId_, SIGUSR1);
            wake_.wait_for(hold, std::chrono::milliseconds(1));
        }
    }

    void Answer(const void* data, size_t size)
    {
        if (write(ep0_, data, size) < 0)
            Log("# ep0 answer: %s\n", std::strerror(errno));
    }
    // FunctionFS stalls a request that is read or written in the wrong direction.
    void Stall(bool toHost)
    {
        const ssize_t r = toHost ? read(ep0_, nullptr, 0) : write(ep0_, nullptr, 0);
        (void)r;
    }

    void Setup(const usb_ctrlrequest& r)
    {
        const uint16_t length = le16toh(r.wLength);
        Log("# ctrl %02X %02X %04X %04X %u\n", r.bRequestType, r.bRequest, le16toh(r.wValue), le16toh(r.wIndex),
            length);
        const bool toHost = r.bRequestType & USB_DIR_IN;
        if ((r.bRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR) {
            Stall(toHost);
            return;
        }
        if (toHost && r.bRequest == kGetFirmwareVersion) {
            StopStream(); // sent on every open: samples queued for the last acquisition must not reach the next
            Answer(kFirmwareVersion, std::min<size_t>(sizeof kFirmwareVersion, length));
        } else if (toHost && r.bRequest == kGetRevision) {
            Answer(&kRevision, std::min<size_t>(1, length));
        } else if (!toHost && r.bRequest == kStart && length == 3) {
            uint8_t cmd[3] = {};
            if (read(ep0_, cmd, 3) != 3) {
                Log("# ep0 data: %s\n", std::strerror(errno));
                return;
            }
            StopStream();
            const long long clock = (cmd[0] & kFlagClock48) ? 48'000'000 : 30'000'000;
            const long long rate = clock / ((cmd[1] << 8 | cmd[2]) + 1);
            Log("S %lld %02X %u\n", rate, cmd[0], cmd[1] << 8 | cmd[2]);
            if (!(cmd[0] & kFlagWide))
                Log("# 8-bit samples asked for; sending 16-bit ones\n");
            std::lock_guard<std::mutex> hold(lock_);
            rate_ = rate;
            startWanted_ = true;
            wake_.notify_all();
        } else {
            Stall(toHost);
        }
    }

    void Control()
    {
        static const char* const kEvents[] = {"bind", "unbind", "enable", "disable", "setup", "suspend", "resume"};
        usb_functionfs_event events[4];
        for (;;) {
            const ssize_t n = read(ep0_, events, sizeof events);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                std::perror("ep0 events");
                return;
            }
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
                const usb_functionfs_event& e = events[i];
                if (e.type == FUNCTIONFS_SETUP)
                    Setup(e.u.setup);
                else
                    Log("# event %s\n", e.type < 7 ? kEvents[e.type] : "?");
            }
        }
    }

    std::string dir_;
    std::vector<uint16_t> stored_;
    bool counter_;
    long long silentAfter_;
    int ep0_ = -1;
    int in_ = -1;
    pthread_t streamerId_ {};
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<unsigned> generation_ {0};
    bool startWanted_ = false;
    bool streaming_ = false;
    long long rate_ = 0;
    long long writes_ = 0;
};

bool ReadSamples(const char* path, std::vector<uint16_t>& samples)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return false;
    }
    uint8_t b[2];
    while (std::fread(b, 1, 2, f) == 2)
        samples.push_back(static_cast<uint16_t>(b[0] | b[1] << 8));
    std::fclose(f);
    return true;
}

int Serve(char** argv, int argc)
{
    const char* dir = argv[2];
    const char* udcFile = argv[3];
    const char* udc = argv[4];
    const std::string source = argv[6];
    std::vector<uint16_t> stored;
    if (source != "counter" && !ReadSamples(source.c_str(), stored))
        return 2;
    Gadget gadget(dir, std::move(stored), source == "counter", argc == 8 ? std::atoll(argv[7]) : -1);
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
    gadget.Run();
    return 1;
}

int Count(long long expected)
{
    std::vector<uint8_t> buffer(1 << 16);
    long long count = 0;
    long long gaps = 0;
    uint16_t next = 0;
    long long firstGap = -1;
    size_t have = 0;
    for (;;) {
        const ssize_t n = read(0, buffer.data() + have, buffer.size() - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
        size_t at = 0;
        for (; at + 2 <= have; at += 2) {
            const uint16_t s = static_cast<uint16_t>(buffer[at] | buffer[at + 1] << 8);
            if (s != next) {
                if (firstGap < 0)
                    firstGap = count;
                ++gaps;
            }
            next = static_cast<uint16_t>(s + 1);
            ++count;
        }
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    std::printf("count %lld samples, %lld gaps", count, gaps);
    if (firstGap >= 0)
        std::printf(" (the first at sample %lld)", firstGap);
    std::printf("%s\n", have ? ", an odd byte at the end" : "");
    return gaps == 0 && have == 0 && (expected < 0 || count == expected) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "serve" && (argc == 7 || argc == 8)) {
        logFile = std::fopen(argv[5], "w");
        if (!logFile) {
            std::perror(argv[5]);
            return 2;
        }
        return Serve(argv, argc);
    }
    if (cmd == "count" && argc <= 3)
        return Count(argc == 3 ? std::atoll(argv[2]) : -1);
    std::fprintf(stderr, "usage: fx2gadget serve FFSDIR UDCFILE UDC LOG SOURCE [SILENT_AFTER] | count [EXPECTED]\n");
    return 2;
}
