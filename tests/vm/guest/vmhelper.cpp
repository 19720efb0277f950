// SPDX-License-Identifier: GPL-3.0-or-later
// Small tool for the test VM's init script, linked statically so the initramfs needs no extra libraries.
//   vmhelper mark TEXT               writes TEXT to the debug console port 0xE9 (marks a run in QEMU's trace)
//   vmhelper asuser UID GID CMD...   drops to UID with GID and supplementary group GID, then runs CMD
//   vmhelper hold DEV SECONDS        claims DEV with PPCLAIM and keeps it for SECONDS
//   vmhelper holdwrite DEV SECONDS   the same, writing every 5 ms; prints the longest write
//   vmhelper tryclaim DEV MS         PPCLAIM cut short by SIGALRM after MS, as the program does; prints the result
//   vmhelper ppdev DEV               a few bus bytes through PPWDATA/PPWCONTROL
//   vmhelper outb BASE               the same bytes with ioperm/outb
#include <linux/ppdev.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

// The bytes the self-test sends: one command with a parameter, as the bus does it.
struct BusByte {
    bool command;
    unsigned char value;
};
constexpr BusByte kPattern[] = {{true, 0x40}, {false, 0x30}, {false, 0xA5}, {false, 0x5A}};

template <class Write>
void SendPattern(Write write)
{
    for (const BusByte& b : kPattern) {
        const unsigned char idle = b.command ? 4 : 0;
        write(false, b.value);
        write(true, idle);
        write(true, idle);
        write(true, idle | 1);
        write(true, idle);
        write(true, 0);
    }
}

double NowMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void Quiet(int) {}

int Mark(const char* text)
{
    if (ioperm(0xE9, 1, 1) != 0) {
        std::perror("ioperm 0xE9");
        return 1;
    }
    for (const char* p = text; *p; ++p)
        outb(static_cast<unsigned char>(*p), 0xE9);
    outb('\n', 0xE9);
    return 0;
}

int AsUser(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const uid_t uid = static_cast<uid_t>(std::atoi(argv[2]));
    const gid_t gid = static_cast<gid_t>(std::atoi(argv[3]));
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        std::perror("drop privileges");
        return 1;
    }
    execvp(argv[4], argv + 4);
    std::perror(argv[4]);
    return 127;
}

int OpenClaimed(const char* dev)
{
    const int fd = open(dev, O_RDWR);
    if (fd < 0) {
        std::perror(dev);
        return -1;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        std::perror("PPCLAIM");
        close(fd);
        return -1;
    }
    return fd;
}

int Hold(const char* dev, int seconds)
{
    const int fd = OpenClaimed(dev);
    if (fd < 0)
        return 1;
    std::printf("vmhelper: %s claimed for %d s\n", dev, seconds);
    std::fflush(stdout);
    sleep(static_cast<unsigned>(seconds));
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}

// Keeps the port and writes it every 5 ms; prints the longest PPWDATA, to see whether another process
// waiting in PPCLAIM holds it up.
int HoldWriting(const char* dev, int seconds)
{
    const int fd = OpenClaimed(dev);
    if (fd < 0)
        return 1;
    const double end = NowMs() + seconds * 1000.0;
    double longest = 0;
    unsigned char v = 0;
    while (NowMs() < end) {
        const double t = NowMs();
        ioctl(fd, PPWDATA, &v);
        longest = std::max(longest, NowMs() - t);
        usleep(5000);
    }
    std::printf("HOLDWRITE longest_ppwdata_ms=%.0f\n", longest);
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}

int TryClaim(const char* dev, int ms)
{
    const int fd = open(dev, O_RDWR);
    if (fd < 0) {
        std::perror(dev);
        return 1;
    }
    struct sigaction quiet {};
    quiet.sa_handler = Quiet;
    sigemptyset(&quiet.sa_mask);
    sigaction(SIGALRM, &quiet, nullptr);
    itimerval timer {};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    const double start = NowMs();
    setitimer(ITIMER_REAL, &timer, nullptr);
    const int rc = ioctl(fd, PPCLAIM);
    const int err = errno;
    const double elapsed = NowMs() - start;
    std::printf("TRYCLAIM rc=%d errno=%s elapsed_ms=%.0f\n", rc, rc == 0 ? "0" : strerrorname_np(err), elapsed);
    if (rc == 0)
        ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}

// As root it marks each step on the debug console, so the kernel's own writes can be told apart.
void Step(const char* what)
{
    if (ioperm(0xE9, 1, 1) != 0)
        return;
    for (const char* p = what; *p; ++p)
        outb(static_cast<unsigned char>(*p), 0xE9);
    outb('\n', 0xE9);
}

int Ppdev(const char* dev)
{
    const int fd = open(dev, O_RDWR);
    if (fd < 0) {
        std::perror(dev);
        return 1;
    }
    Step("step open");
    if (ioctl(fd, PPCLAIM) != 0) {
        std::perror("PPCLAIM");
        return 1;
    }
    Step("step claimed");
    SendPattern([fd](bool control, unsigned char v) { ioctl(fd, control ? PPWCONTROL : PPWDATA, &v); });
    Step("step written");
    ioctl(fd, PPRELEASE);
    Step("step released");
    close(fd);
    Step("step closed");
    return 0;
}

int Outb(unsigned base)
{
    if (ioperm(base, 3, 1) != 0) {
        std::perror("ioperm");
        return 1;
    }
    SendPattern([base](bool control, unsigned char v) { outb(v, control ? base + 2 : base); });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && !std::strcmp(argv[1], "mark"))
        return Mark(argv[2]);
    if (argc >= 5 && !std::strcmp(argv[1], "asuser"))
        return AsUser(argc, argv);
    if (argc >= 4 && !std::strcmp(argv[1], "hold"))
        return Hold(argv[2], std::atoi(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "holdwrite"))
        return HoldWriting(argv[2], std::atoi(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "tryclaim"))
        return TryClaim(argv[2], std::atoi(argv[3]));
    if (argc >= 3 && !std::strcmp(argv[1], "ppdev"))
        return Ppdev(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "outb"))
        return Outb(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)));
    std::fprintf(stderr, "usage: vmhelper mark|asuser|hold|tryclaim|ppdev|outb ...\n");
    return 2;
}
