// SPDX-License-Identifier: GPL-3.0-or-later
#include "portaccess.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
// Sends bytes to I/O port addresses, either directly with outb or through a claimed ppdev device.
// Resolve picks the route at the first use of an address: direct access if the options allow it
// and the kernel grants it, otherwise the parport that FindParport matches and OpenDevice opens.
// Routes and descriptors are kept for the object's life, failed ones included, so a port that was
// busy at first use stays unreachable and writes to it are dropped. The destructor releases what
// was claimed.
#define sigev_notify_thread_id _sigev_un._tid
#endif

#if defined(__linux__)
#include <linux/parport.h>
#include <linux/ppdev.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define DT_HAVE_DIRECT_IO 1
#endif

namespace drv {

namespace {

// base-addr holds two decimal numbers, the base and the ECP base; only a whole first number counts.
bool ReadBase(const std::string& file, int& base)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    std::getline(in, line);
    const char* first = line.data();
    const char* last = line.data() + line.size();
    while (first < last && (*first == ' ' || *first == '\t'))
        ++first;
    long value = -1;
    // For "888 1912" this reads 888 and stops at the space. "0x378" would give 0 and stop at the
    // x, which the check below refuses, as it does an empty line.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end == first || (end < last && *end != ' ' && *end != '\t' && *end != '\r'))
        return false;
    if (value < 0 || value > 0xFFFF)
        return false;
    base = static_cast<int>(value);
    return true;
}

// Must be a real function: SIG_IGN would discard the signal without waking the ioctl, and the
// default action would end the process.
void IgnoreAlarm(int) {}

// PPCLAIM sleeps while another driver holds the port; a timer signal aimed at this thread cuts the
// wait short. The timer repeats, so a tick that comes before the ioctl sleeps is not the only one.
bool ClaimWithTimeout(int fd, int timeoutMs)
{
#if defined(__linux__)
    struct sigaction quiet {};
    struct sigaction previous {};
    quiet.sa_handler = IgnoreAlarm;
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0; // no SA_RESTART: the ioctl must come back with EINTR
    sigaction(SIGALRM, &quiet, &previous);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigset_t oldMask;
    // If the caller had SIGALRM blocked, the ticks would stay pending and never interrupt the
    // claim.
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &oldMask);

    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer {};
    const bool armed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (armed) {
        itimerspec timing {};
        // 2500 ms becomes 2 s and 500000000 ns, with a further tick every 100 ms. The timeout must
        // be above zero, because an it_value of zero leaves the timer disarmed.
        timing.it_value.tv_sec = timeoutMs / 1000;
        timing.it_value.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        timing.it_interval.tv_nsec = 100 * 1000000L;
        timer_settime(timer, 0, &timing, nullptr);
    }
    // Without a timer a busy port could block the window for good: then do not try at all.
    const int rc = armed ? ioctl(fd, PPCLAIM) : -1;
    // The timer goes first, then the mask, then the handler. A tick arriving after the old action
    // is back could otherwise end the process.
    if (armed)
        timer_delete(timer);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    return rc == 0;
#else
    (void)fd;
    (void)timeoutMs;
    return false;
#endif
}

} // namespace

std::optional<ParportEntry> FindParport(const std::string& procRoot, uint16_t address)
{
    DIR* dir = opendir(procRoot.c_str());
    if (!dir)
        return std::nullopt;
    // A port whose base is the address wins over one whose control register it is.
    std::optional<ParportEntry> asData;
    std::optional<ParportEntry> asControl;
    while (dirent* e = readdir(dir)) {
        int number = -1;
        char tail = 0;
        // The extra %c rejects trailing text: "parport0" converts one item and passes, "parport0x"
        // converts two and is skipped.
        if (std::sscanf(e->d_name, "parport%d%c", &number, &tail) != 1 || number < 0)
            continue;
        int base = 0;
        if (!ReadBase(procRoot + "/" + e->d_name + "/base-addr", base))
            continue;
        // With base 888, address 888 matches as data and 890 as control.
        auto& slot = base == address ? asData : (base + 2 == address ? asControl : asData);
        if (base != address && base + 2 != address)
            continue;
        // The lowest number wins among equal matches, so the result does not depend on the order
        // readdir delivers.
        if (!slot || number < slot->number)
            slot = ParportEntry{number, base};
    }
    closedir(dir);
    return asData ? asData : asControl;
}

PortAccess::PortAccess(PortAccessOptions options) : options_(std::move(options)) {}

PortAccess::~PortAccess()
{
#if defined(__linux__)
    for (auto& [number, fd] : devices_) {
        // Failed opens are kept as -1 and have nothing to release.
        if (fd >= 0) {
            ioctl(fd, PPRELEASE);
            close(fd);
        }
    }
#endif
}

int PortAccess::OpenDevice(int number, std::string& path)
{
    // Set before the lookup, so the caller gets the path for an already opened device too.
    path = options_.devRoot + "/parport" + std::to_string(number);
    auto it = devices_.find(number);
    // The data and control addresses of one port share this descriptor; opening and claiming it a
    // second time would compete with our own claim.
    if (it != devices_.end())
        return it->second;
    int fd = -1;
#if defined(__linux__)
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && !ClaimWithTimeout(fd, options_.claimTimeoutMs)) {
        close(fd);
        fd = -1;
    }
#endif
    // A failure is remembered as well, so a busy port costs the claim timeout once and not at
    // every address.
    devices_[number] = fd;
    return fd;
}

const PortAccess::Target& PortAccess::Resolve(uint16_t address)
{
    auto it = targets_.find(address);
    if (it != targets_.end())
        return it->second;
    Target t;
#ifdef DT_HAVE_DIRECT_IO
    if (options_.rawIo) {
        // ioperm reaches every port on current kernels; iopl is the fallback on older ones.
        bool ok = ioperm(address, 1, 1) == 0;
        if (!ok) {
            // ioperm is asked for each address, but iopl covers all ports, so one attempt is made
            // and its answer reused.
            if (!rawTried_) {
                rawTried_ = true;
                rawOk_ = iopl(3) == 0;
            }
            ok = rawOk_;
        }
        if (ok)
            t.backend = PortBackend::DirectIo;
    }
#endif
    // Also reached when direct access was wanted but refused.
    if (t.backend == PortBackend::None) {
        if (auto entry = FindParport(options_.procRoot, address)) {
            std::string path;
            const int fd = OpenDevice(entry->number, path);
            if (fd >= 0) {
                t.backend = PortBackend::Ppdev;
                t.fd = fd;
                // Decides in PortWrite between PPWCONTROL and PPWDATA, since both registers go
                // through the same descriptor.
                t.control = entry->base + 2 == address;
                t.device = path;
            }
        }
    }
    // Stored even with no backend, so later writes to this address return without searching again.
    return targets_.emplace(address, t).first->second;
}

void PortAccess::PortWrite(uint16_t address, uint8_t value)
{
    const Target& t = Resolve(address);
    switch (t.backend) {
    case PortBackend::None:
        return;
    case PortBackend::DirectIo:
#ifdef DT_HAVE_DIRECT_IO
        outb(value, address);
#endif
        return;
    case PortBackend::Ppdev: {
#if defined(__linux__)
        unsigned char byte = value;
        ioctl(t.fd, t.control ? PPWCONTROL : PPWDATA, &byte);
#endif
        return;
    }
    }
}

PortBackend PortAccess::BackendFor(uint16_t base)
{
    // Asking is not passive: the first query for an address may open and claim the device.
    return Resolve(base).backend;
}

std::string PortAccess::DeviceFor(uint16_t base)
{
    return Resolve(base).device;
}

} // namespace drv
