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
#include <vector>
#include <sys/ioctl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
// Sends port writes to the hardware, either with x86 port instructions or through a claimed ppdev
// device. Resolve chooses the backend for an address on first use and keeps the answer in
// targets_, so later writes need only a lookup. With rawIo set, DirectIoRefusal has to agree
// before the kernel is asked for permission; if direct access does not come about, FindParport and
// OpenDevice try ppdev. ResolveBase judges a port by its data and control registers together, and
// the query methods as well as direct writes with base_ set rely on it.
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
    // With "888 1912" in the file, base becomes 888, which is $0378. "888x" is refused, and so is
    // anything outside 0 to 0xFFFF; base is left untouched on failure.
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
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end == first || (end < last && *end != ' ' && *end != '\t' && *end != '\r'))
        return false;
    if (value < 0 || value > 0xFFFF)
        return false;
    base = static_cast<int>(value);
    return true;
}

// An empty handler is needed: an ignored signal would not interrupt the ioctl, and the default
// action of SIGALRM ends the process.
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
    // The calling thread may have SIGALRM blocked, and then the tick would never interrupt the
    // wait. The old mask is put back at the end.
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &oldMask);

    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    // Aims the signal at this very thread; one sent to the whole process could be taken by another
    // thread and leave the ioctl asleep.
    event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer {};
    const bool armed = timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (armed) {
        itimerspec timing {};
        // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second. The timeout
        // has to be above 0, because a zero it_value does not start the timer.
        timing.it_value.tv_sec = timeoutMs / 1000;
        timing.it_value.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        timing.it_interval.tv_nsec = 100 * 1000000L;
        timer_settime(timer, 0, &timing, nullptr);
    }
    // Without a timer a busy port could block the window for good: then do not try at all.
    const int rc = armed ? ioctl(fd, PPCLAIM) : -1;
    // The timer goes before the mask and the old handler return; a tick after that would meet the
    // previous SIGALRM action.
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
        // The extra %c catches trailing characters: "parport0" converts one item and passes,
        // "parport0x" converts two and is skipped.
        int number = -1;
        char tail = 0;
        if (std::sscanf(e->d_name, "parport%d%c", &number, &tail) != 1 || number < 0)
            continue;
        int base = 0;
        if (!ReadBase(procRoot + "/" + e->d_name + "/base-addr", base))
            continue;
        // For address $037A, a port with base $0378 lands in asControl and one with base $037A in
        // asData. The sum is an int, so a base of $FFFE does not wrap round to match address 0.
        auto& slot = base == address ? asData : (base + 2 == address ? asControl : asData);
        if (base != address && base + 2 != address)
            continue;
        // readdir gives no fixed order, so the lowest port number decides between entries with the
        // same base.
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
    // devices_ holds one entry per port number, so each claimed descriptor is released once,
    // however many addresses use it. Failed opens are stored as -1 and skipped.
    for (auto& [number, fd] : devices_) {
        if (fd >= 0) {
            ioctl(fd, PPRELEASE);
            close(fd);
        }
    }
#endif
}

int PortAccess::OpenDevice(int number, std::string& path)
{
    // The path is set even when opening fails or the descriptor comes from devices_.
    path = options_.devRoot + "/parport" + std::to_string(number);
    auto it = devices_.find(number);
    if (it != devices_.end())
        return it->second;
    int fd = -1;
#if defined(__linux__)
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A descriptor is kept only once the port is claimed, so fd >= 0 also means claimed.
    if (fd >= 0 && !ClaimWithTimeout(fd, options_.claimTimeoutMs)) {
        close(fd);
        fd = -1;
    }
#endif
    // A failure is remembered too: a busy port costs the claim timeout once, not at every address
    // or write.
    devices_[number] = fd;
    return fd;
}

const PortAccess::Target& PortAccess::Resolve(uint16_t address)
{
    auto it = targets_.find(address);
    if (it != targets_.end())
        return it->second;
    Target t;
    if (options_.rawIo) {
        std::string ioports;
        if (std::ifstream in(options_.ioportsPath); in) {
            std::ostringstream text;
            text << in.rdbuf();
            ioports = text.str();
        }
        // An empty problem means that direct access may be tried. The check comes before ioperm,
        // so a refused address is never opened.
        t.problem = DirectIoRefusal(address, ioports, options_.pciRoot);
#ifdef DT_HAVE_DIRECT_IO
        if (t.problem.empty()) {
            // ioperm reaches every port on current kernels; iopl is the fallback on older ones.
            const auto permit = options_.ioperm ? options_.ioperm : [](unsigned long from, unsigned long n, int on) {
                return ::ioperm(from, n, on);
            };
            const auto level = options_.iopl ? options_.iopl : [](int l) { return ::iopl(l); };
            bool ok = permit(address, 1, 1) == 0;
            // Saved at once, because iopl below may overwrite errno and the message speaks of
            // ioperm.
            const int err = errno;
            if (!ok) {
                // iopl(3) opens all ports together, so one attempt answers for every address.
                if (!rawTried_) {
                    rawTried_ = true;
                    rawOk_ = level(3) == 0;
                }
                ok = rawOk_;
            }
            if (ok)
                t.backend = PortBackend::DirectIo;
            else
                t.problem = DirectIoErrorText(err);
        }
#else
        if (t.problem.empty())
            t.problem = "direkter Portzugriff (--raw-io) gibt es nur auf x86-Rechnern";
#endif
    }
    // Reached without rawIo and also after a refused raw attempt. If ppdev then works, t.problem
    // keeps its text, which is why Problem() looks at the backend first.
    if (t.backend == PortBackend::None) {
        if (auto entry = FindParport(options_.procRoot, address)) {
            std::string path;
            const int fd = OpenDevice(entry->number, path);
            if (fd >= 0) {
                t.backend = PortBackend::Ppdev;
                t.fd = fd;
                // Data and control register share one descriptor; this flag selects the ioctl in
                // PortWrite.
                t.control = entry->base + 2 == address;
                t.device = path;
            }
        }
    }
    // Failures are stored as well, so an address is not examined again during the life of the
    // object.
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
        // With base_ set, only base to base + 2 pass. The 16-bit difference wraps, so $0377
        // against base $0378 gives $FFFF and is dropped along with addresses above. ResolveBase
        // also stops writes to a port whose control register is barred.
        if (base_ && (static_cast<uint16_t>(address - *base_) > 2 || ResolveBase(*base_).backend != PortBackend::DirectIo))
            return;
        if (options_.outb)
            options_.outb(value, address);
        else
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

const PortAccess::Target& PortAccess::ResolveBase(uint16_t base)
{
    // This reference is still used after the second Resolve may have added an entry, so targets_
    // must be a container that keeps references valid on insertion.
    const Target& data = Resolve(base);
    if (data.backend != PortBackend::DirectIo)
        return data;
    // Direct I/O on the data register but not on the control register two above it (past $FFFF, or
    // another device's): the port is not used at all.
    const uint16_t control = static_cast<uint16_t>(base + 2);
    const Target& c = Resolve(control);
    if (c.backend != PortBackend::None || c.problem.empty())
        return data;
    // Overwrites the stored answer for the base, so later calls leave at the first check above and
    // PortWrite finds no backend there.
    Target& t = targets_[base];
    t.backend = PortBackend::None;
    char at[8];
    std::snprintf(at, sizeof at, "$%04X", control);
    char from[8];
    std::snprintf(from, sizeof from, "$%04X", base);
    t.problem = base > 0xFFFD ? "Adresse " + std::string(from) + " lässt kein Steuerregister zu: es läge bei " + at +
                                    ", jenseits von $FFFF"
                              : "das Steuerregister (" + std::string(at) + ") ist gesperrt – " + c.problem;
    return t;
}

PortBackend PortAccess::BackendFor(uint16_t base)
{
    // The first query for an address does the full work: it may ask for port permission, or open
    // and claim a device and wait for the timeout.
    return ResolveBase(base).backend;
}

std::string PortAccess::DeviceFor(uint16_t base)
{
    return ResolveBase(base).device;
}

std::string PortAccess::Problem(uint16_t base)
{
    const Target& t = ResolveBase(base);
    return t.backend == PortBackend::None ? t.problem : std::string();
}

namespace {

std::string PortHex(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", v & 0xFFFF);
    return text;
}

struct IoRange {
    unsigned from = 0, to = 0;
    int depth = 0;
    std::string name;
};

std::vector<IoRange> ParseIoports(const std::string& text)
{
    std::vector<IoRange> ranges;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        IoRange r;
        size_t at = 0;
        while (at < line.size() && line[at] == ' ')
            ++at;
        // The kernel indents nested ranges, so the count of leading blanks serves as the nesting
        // depth.
        r.depth = static_cast<int>(at);
        unsigned from = 0, to = 0;
        int used = 0;
        // %n does not count as a conversion, so used stays 0 when the " : " part is missing. "
        // 0378-037a : parport0" gives depth 2, from 0x378, to 0x37A and used 12, which is where
        // the name starts.
        if (std::sscanf(line.c_str() + at, "%x-%x : %n", &from, &to, &used) < 2 || used == 0)
            continue;
        r.from = from;
        r.to = to;
        r.name = line.substr(at + static_cast<size_t>(used));
        while (!r.name.empty() && (r.name.back() == '\r' || r.name.back() == ' '))
            r.name.pop_back();
        ranges.push_back(std::move(r));
    }
    return ranges;
}

// "0000:03:00.0": a PCI function whose driver is not loaded; class 0x0701xx is a parallel port.
bool PciParallelPort(const std::string& name, const std::string& pciRoot)
{
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    char tail = 0;
    // Exactly four numbers and no trailing character are required before the name goes into a file
    // path.
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &slot, &function, &tail) != 4)
        return false;
    std::ifstream in(pciRoot + "/" + name + "/class");
    std::string cls;
    return in >> cls && cls.rfind("0x0701", 0) == 0;
}

} // namespace

std::string DirectIoRefusal(uint16_t address, const std::string& ioportsText, const std::string& pciRoot)
{
    const std::string where = "Adresse " + PortHex(address);
    if (address < 0x100)
        return where + " liegt unter $0100, bei den Bausteinen der Hauptplatine (DMA, Interrupt-Controller, "
                       "Zeitgeber, Tastatur): direkter Portzugriff dorthin kann den Rechner aufhängen; die Adresse "
                       "des Parallelports einstellen (meist $0378)";
    const std::vector<IoRange> ranges = ParseIoports(ioportsText);
    bool shown = false;
    for (const IoRange& r : ranges)
        shown = shown || r.to != 0;
    // An empty or unreadable list also ends up here, as no range has an end above 0.
    if (!shown) {
        // Without root the kernel shows every range as 0000-0000.
        for (unsigned base : {0x278u, 0x378u, 0x3BCu})
            if (address >= base && address <= base + 2)
                return {};
        return where + " nicht freigegeben: /proc/ioports zeigt die Belegung der Ports nur root, so ist nicht zu sehen, ob dort ein "
                       "anderes Gerät sitzt; direkter Portzugriff geht ohne das nur auf $0278, $0378 und $03BC";
    }
    // The innermost range holding the address says who owns it.
    const IoRange* owner = nullptr;
    for (const IoRange& r : ranges)
        if (address >= r.from && address <= r.to && (!owner || r.depth > owner->depth))
            owner = &r;
    // Free to use are addresses nobody holds, those held just by the bus itself, and those of a
    // parallel port with or without its driver.
    if (!owner || owner->name.rfind("PCI Bus", 0) == 0 || owner->name.find("parport") != std::string::npos ||
        PciParallelPort(owner->name, pciRoot))
        return {};
    // Large enough for two 32-bit ends: 9 + 3 + 9 bytes, as the dash takes three in UTF-8, plus
    // the terminator make 22.
    char range[24];
    std::snprintf(range, sizeof range, "$%04X–$%04X", owner->from, owner->to);
    return where + " gehört laut /proc/ioports zu „" + owner->name + "“ (" + range +
           "): direkter Portzugriff dorthin kann den Rechner aufhängen; die Adresse des Parallelports steht dort als "
           "parport0 (ohne dessen Treiber gar nicht)";
}

std::string DirectIoErrorText(int err)
{
    // Expects the errno of ioperm, since the texts name that call.
    switch (err) {
    case EPERM:
    case EACCES:
        return "keine Berechtigung für direkten Portzugriff (ioperm meldet EPERM): er braucht root oder "
               "die Fähigkeit CAP_SYS_RAWIO, und ein gesperrter Kernel (Lockdown, z. B. bei Secure Boot) verweigert "
               "ihn ganz; sonst den Parallelport über ppdev (/dev/parport0) benutzen, ohne --raw-io";
    case EINVAL:
        return "der Kernel nimmt die Adresse für direkten Portzugriff nicht an (ioperm meldet EINVAL)";
    case ENOMEM:
        return "kein Speicher für die Portfreigabe (ioperm meldet ENOMEM)";
    case ENOSYS:
        return "kein direkter Portzugriff: ioperm fehlt in diesem Kernel oder ist gesperrt (ENOSYS, etwa in einem "
               "Container)";
    default:
        return "direkter Portzugriff verweigert: ioperm scheitert mit Systemfehler " + std::to_string(err) + " (" +
               std::strerror(err) + ")";
    }
}

} // namespace drv
