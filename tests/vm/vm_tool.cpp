// SPDX-License-Identifier: GPL-3.0-or-later
// Host side of the VM test: pulls the parallel-port writes of one run out of QEMU's trace, compares them
// with the program's own trace (or the pins of the GPIO chip and the software FT232H), replays a trace into the virtual display and compares panel pictures.
//   vm_tool extract QEMU_LOG RUN BASE OUT    writes of region "parallel" between "BEGIN RUN" and "END RUN"
//   vm_tool compare PORT PROGRAM MODE        MODE: ppdev (kernel adds the claim and keeps bit 4) or raw
//   vm_tool gpio CHANGES LINES PROGRAM OUT   the recording GPIO chip's changes rebuilt into port writes
//                                            (OUT), checked against the program's trace; LINES as --gpio
//   vm_tool ftdi LOG PINS WRLOW PROGRAM OUT  the software FT232H's log (ftdigadget) rebuilt into port writes
//                                            (OUT), checked against the program's trace; PINS: the ACBUS
//                                            bits of /WR, A0, /RD, /CS, RES; WRLOW: commands /WR stays low
//   vm_tool replay TRACE BASE OUT.png [SNAPSHOT.png]
//                                            the panel after the trace, as the virtual display shows it;
//                                            with a snapshot: compared with it pixel by pixel
#include "module.h"

#include <QColor>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct Write {
    unsigned address;
    unsigned value;
};

std::optional<unsigned long> HexAfter(const std::string& line, const char* key)
{
    const auto at = line.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoul(line.c_str() + at + std::strlen(key), nullptr, 16);
}

std::string NameOf(const std::string& line)
{
    const auto at = line.find(" name '");
    if (at == std::string::npos)
        return {};
    const auto end = line.find('\'', at + 7);
    return line.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

int Extract(const char* logPath, const std::string& run, unsigned base, const char* outPath)
{
    std::ifstream in(logPath);
    if (!in) {
        std::fprintf(stderr, "vm_tool: cannot read %s\n", logPath);
        return 2;
    }
    std::FILE* out = std::fopen(outPath, "w");
    if (!out)
        return 2;
    std::string line;
    std::string marker;
    bool inside = false;
    bool seen = false;
    size_t count = 0;
    while (std::getline(in, line)) {
        if (line.find("memory_region_ops_write") == std::string::npos)
            continue;
        const std::string name = NameOf(line);
        const auto addr = HexAfter(line, " addr 0x");
        const auto value = HexAfter(line, " value 0x");
        if (!addr || !value)
            continue;
        if (name.find("debugcon") != std::string::npos) {
            const char c = static_cast<char>(*value);
            if (c != '\n') {
                marker += c;
                continue;
            }
            if (marker == "BEGIN " + run)
                inside = seen = true;
            else if (marker == "END " + run)
                inside = false;
            else if (inside)
                std::fprintf(out, "# %s\n", marker.c_str()); // a step marked inside the run
            marker.clear();
            continue;
        }
        // QEMU 7.2 logs I/O addresses whole; an offset into the region is taken from the base.
        if (inside && name == "parallel") {
            const unsigned address = *addr < 8 ? base + static_cast<unsigned>(*addr) : static_cast<unsigned>(*addr);
            std::fprintf(out, "%04X %02X\n", address, static_cast<unsigned>(*value & 0xFF));
            ++count;
        }
    }
    std::fclose(out);
    std::printf("extract %s: %zu port writes\n", run.c_str(), count);
    if (!seen) {
        std::fprintf(stderr, "vm_tool: no marker \"BEGIN %s\" in %s\n", run.c_str(), logPath);
        return 1;
    }
    return 0;
}

bool ReadTrace(const char* path, std::vector<Write>& writes)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        unsigned a = 0;
        unsigned v = 0;
        if (std::sscanf(line.c_str(), "%x %x", &a, &v) == 2)
            writes.push_back({a, v});
    }
    return true;
}

// The bytes the controller latches: /WR (control bit 0) going from 1 to 0, A0 = control bit 2.
std::vector<std::pair<bool, unsigned>> DecodeBytes(const std::vector<Write>& writes, unsigned base)
{
    std::vector<std::pair<bool, unsigned>> bytes;
    unsigned data = 0;
    unsigned control = 0;
    for (const Write& w : writes) {
        if (w.address == base) {
            data = w.value;
        } else if (w.address == base + 2) {
            if ((control & 1) && !(w.value & 1))
                bytes.emplace_back((w.value & 4) != 0, data);
            control = w.value;
        }
    }
    return bytes;
}

int Compare(const char* portPath, const char* programPath, const std::string& mode)
{
    std::vector<Write> port;
    std::vector<Write> program;
    if (!ReadTrace(portPath, port) || !ReadTrace(programPath, program)) {
        std::fprintf(stderr, "vm_tool: cannot read the traces\n");
        return 2;
    }
    if (mode == "busy") {
        // The port belongs to someone else: nothing of the program may reach it.
        std::printf("compare busy: port writes %zu, program writes %zu\n", port.size(), program.size());
        return port.empty() && !program.empty() ? 0 : 1;
    }
    if (program.empty()) {
        std::fprintf(stderr, "vm_tool: the program traced no write\n");
        return 1;
    }
    const unsigned base = program.front().address;
    size_t dropped = 0;
    unsigned highBits = 0;
    if (mode == "ppdev") {
        // PPCLAIM restores the new device's saved control value (0x0C, 0x1C with an interrupt) before the
        // program's first write, which is a data write.
        while (dropped < port.size() && port[dropped].address == base + 2 && (port[dropped].value & 0xEF) == 0x0C)
            ++dropped;
        if (dropped < port.size() && dropped > 0)
            highBits = port[dropped - 1].value & 0x10;
    }
    int failures = 0;
    const size_t n = std::min(port.size() - dropped, program.size());
    size_t firstMismatch = n;
    for (size_t i = 0; i < n; ++i) {
        const Write& p = port[dropped + i];
        const Write& q = program[i];
        bool same = p.address == q.address;
        if (same && q.address == base + 2 && mode == "ppdev") {
            // Bits 0-3 reach the connector; the kernel keeps its interrupt enable (bit 4) as claimed.
            same = (p.value & 0x0F) == (q.value & 0x0F) && (p.value & 0xF0) == highBits && (q.value & 0xF0) == 0;
        } else if (same) {
            same = p.value == q.value;
        }
        if (!same && firstMismatch == n)
            firstMismatch = i;
        failures += !same;
    }
    std::printf("compare %s: port writes %zu (dropped %zu claim writes), program writes %zu, compared %zu, "
                "differences %d, control bit 4 from the kernel: %s\n",
                mode.c_str(), port.size(), dropped, program.size(), n, failures, highBits ? "set" : "clear");
    if (firstMismatch < n) {
        std::printf("first difference at program write %zu:\n", firstMismatch);
        for (size_t i = firstMismatch; i < std::min(n, firstMismatch + 8); ++i)
            std::printf("  port %04X %02X   program %04X %02X\n", port[dropped + i].address,
                        port[dropped + i].value, program[i].address, program[i].value);
    }
    if (port.size() - dropped != program.size()) {
        std::printf("length differs: %zu port writes after the claim, %zu program writes\n", port.size() - dropped,
                    program.size());
        const std::vector<Write>& longer = port.size() - dropped > program.size() ? port : program;
        const size_t from = longer.size() == port.size() ? dropped + n : n;
        for (size_t i = from; i < std::min(longer.size(), from + 8); ++i)
            std::printf("  extra %04X %02X\n", longer[i].address, longer[i].value);
        ++failures;
    }
    // The start-up must arrive whole: SYSTEM SET for two graphics pages first.
    std::vector<Write> arrived(port.begin() + static_cast<long>(dropped), port.end());
    const auto bytes = DecodeBytes(arrived, base);
    static const unsigned kSystemSet[] = {0x40, 0x30, 0x07, 0x07, 0x28, 0x2C, 0xEF, 0x28, 0x00};
    bool startOk = bytes.size() >= 9;
    for (size_t i = 0; startOk && i < 9; ++i)
        startOk = bytes[i].second == kSystemSet[i] && bytes[i].first == (i == 0);
    std::printf("bytes latched from the port: %zu; SYSTEM SET first: %s\n", bytes.size(), startOk ? "yes" : "NO");
    if (!startOk)
        ++failures;
    const auto programBytes = DecodeBytes(program, base);
    if (programBytes != bytes) {
        std::printf("the latched bytes differ from the program's\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// The recording chip's list: "O offset level" (requested as output), "S offset level", "M mask levels" (hex).
// Rebuilds the port writes the lines stand for: D0-D7 as the data register, /WR and A0 as control bits 0
// and 2, so the bytes latch at each rising edge of /WR. Checks what the back end promises: every line
// requested once with its idle level, RES pulsed, D and A0 still while /WR is low, at most 3 requests per
// byte, and the bytes equal to the program's.
int Gpio(const char* changesPath, const std::string& lineList, const char* programPath, const char* outPath)
{
    std::vector<int> lines;
    for (size_t at = 0; at <= lineList.size();) {
        const size_t comma = std::min(lineList.find(',', at), lineList.size());
        lines.push_back(std::atoi(lineList.substr(at, comma - at).c_str()));
        at = comma + 1;
    }
    if (lines.size() < 10) {
        std::fprintf(stderr, "vm_tool: 10 to 13 lines expected\n");
        return 2;
    }
    std::vector<Write> program;
    std::ifstream in(changesPath);
    if (!in || !ReadTrace(programPath, program) || program.empty()) {
        std::fprintf(stderr, "vm_tool: cannot read %s or %s\n", changesPath, programPath);
        return 2;
    }
    const unsigned base = program.front().address;
    const auto bit = [&](int role) { return role < static_cast<int>(lines.size()) ? 1u << lines[role] : 0u; };
    unsigned ours = 0;
    for (size_t r = 0; r < lines.size(); ++r)
        ours |= bit(static_cast<int>(r));
    const unsigned busLines = ours & ~bit(8) & ~bit(10) & ~bit(11) & ~bit(12); // D0-D7, A0
    // Idle levels: D and A0 low, /WR high, /RD high, /CS low, RES low until the pulse ends.
    const int idle[13] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};

    std::FILE* out = std::fopen(outPath, "w");
    if (!out)
        return 2;
    unsigned levels = 0;
    unsigned requested = 0;
    int failures = 0;
    long requests = 0;
    long strobedChanges = 0;
    long foreign = 0;
    bool resHigh = false;
    auto dataOf = [&](unsigned l) {
        unsigned v = 0;
        for (int b = 0; b < 8; ++b)
            v |= ((l & bit(b)) ? 1u : 0u) << b;
        return v;
    };
    auto controlOf = [&](unsigned l) { return ((l & bit(8)) ? 0u : 1u) | ((l & bit(9)) ? 4u : 0u); };
    std::string line;
    while (std::getline(in, line)) {
        char kind = 0;
        unsigned a = 0;
        unsigned b = 0;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == 'M' ? std::sscanf(line.c_str(), "%c %x %x", &kind, &a, &b) != 3
                           : std::sscanf(line.c_str(), "%c %u %u", &kind, &a, &b) != 3) {
            std::printf("unreadable line: %s\n", line.c_str());
            ++failures;
            continue;
        }
        const unsigned mask = kind == 'M' ? a : 1u << a;
        const unsigned value = kind == 'M' ? b : (b ? mask : 0);
        if (mask & ~ours)
            ++foreign;
        if (kind == 'O') {
            for (size_t r = 0; r < lines.size(); ++r)
                if (mask == bit(static_cast<int>(r)) && ((value != 0) != (idle[r] != 0) || (requested & mask))) {
                    std::printf("line %d (role %zu) requested %s with level %u\n", lines[r], r,
                                (requested & mask) ? "again" : "once", value ? 1 : 0);
                    ++failures;
                }
            requested |= mask;
        } else if (mask & (bit(8) | busLines)) {
            ++requests; // the reset pulse and the held lines are no cost of a byte
        }
        const unsigned next = (levels & ~mask) | (value & mask);
        const bool wrLow = (levels & bit(8)) == 0 && (requested & bit(8));
        if (wrLow && ((next ^ levels) & busLines))
            ++strobedChanges;
        if (lines.size() > 12 && (next & bit(12)))
            resHigh = true;
        if (dataOf(next) != dataOf(levels))
            std::fprintf(out, "%04X %02X\n", base, dataOf(next));
        if (controlOf(next) != controlOf(levels) && (requested & bit(8)))
            std::fprintf(out, "%04X %02X\n", base + 2, controlOf(next));
        levels = next;
    }
    std::fclose(out);
    if ((requested & ours) != ours) {
        std::printf("lines never requested: mask %04X\n", ours & ~requested);
        ++failures;
    }
    if (lines.size() > 12 && !resHigh) {
        std::printf("RES never went high\n");
        ++failures;
    }
    std::vector<Write> rebuilt;
    ReadTrace(outPath, rebuilt);
    const auto bytes = DecodeBytes(rebuilt, base);
    const auto programBytes = DecodeBytes(program, base);
    const double perByte = bytes.empty() ? 0.0 : static_cast<double>(requests) / static_cast<double>(bytes.size());
    std::printf("gpio: %ld line requests for %zu bytes latched (%.3f per byte, goal 3), %zu program bytes, "
                "%ld changes of D/A0 while /WR was low, %ld changes on lines not ours\n",
                requests, bytes.size(), perByte, programBytes.size(), strobedChanges, foreign);
    if (bytes.empty() || perByte > 3.0)
        ++failures;
    if (strobedChanges || foreign)
        ++failures;
    if (bytes != programBytes) {
        size_t i = 0;
        while (i < std::min(bytes.size(), programBytes.size()) && bytes[i] == programBytes[i])
            ++i;
        std::printf("the latched bytes differ from the program's, from byte %zu on\n", i);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// The software FT232H's log: "L index value dir" (ADBUS), "H index value dir" (ACBUS), "E index command"
// (a clocking command), "T usec bytes" (a bulk OUT packet). Rebuilds the port writes D0-D7 and the
// control lines stand for, so the bytes latch at each rising edge of /WR, and checks what the back end
// promises: no clocking command, D0-D7 driven, RES low at the start and then high for good before the first
// byte, /RD high and /CS low throughout, D and A0 still while /WR is low, /WR low for exactly WRLOW
// commands, the bytes equal to the program's. Prints how fast the largest burst of packets went.
int Ftdi(const char* logPath, const std::string& pinList, int wrLow, const char* programPath, const char* outPath)
{
    int pins[5] = {};
    if (std::sscanf(pinList.c_str(), "%d,%d,%d,%d,%d", &pins[0], &pins[1], &pins[2], &pins[3], &pins[4]) != 5) {
        std::fprintf(stderr, "vm_tool: five ACBUS bits expected for /WR, A0, /RD, /CS, RES\n");
        return 2;
    }
    std::vector<Write> program;
    std::ifstream in(logPath);
    if (!in || !ReadTrace(programPath, program) || program.empty()) {
        std::fprintf(stderr, "vm_tool: cannot read %s or %s\n", logPath, programPath);
        return 2;
    }
    const unsigned base = program.front().address;
    const auto bit = [&](int role) { return 1u << pins[role]; };
    unsigned wired = 0;
    for (int r = 0; r < 5; ++r)
        wired |= bit(r);
    std::FILE* out = std::fopen(outPath, "w");
    if (!out)
        return 2;

    int failures = 0;
    auto fail = [&](const char* what, long long index) {
        if (failures < 10)
            std::printf("at command %lld: %s\n", index, what);
        ++failures;
    };
    bool haveData = false;
    bool haveControl = false;
    unsigned data = 0;
    unsigned control = 0; // ACBUS
    bool resHigh = false;
    long long wrFell = -1;
    long long lastIndex = 0;
    long strobes = 0;
    long clocking = 0;
    int shortest = 1 << 30;
    int longest = 0;
    // Packets: time, bytes, module bytes latched before it.
    struct Packet {
        long long us;
        long long bytes;
        long latched;
    };
    std::vector<Packet> packets;
    auto portControl = [&](unsigned acbus) { return ((acbus & bit(0)) ? 0u : 1u) | ((acbus & bit(1)) ? 4u : 0u); };
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        char kind = 0;
        long long a = 0;
        unsigned v = 0;
        unsigned d = 0;
        if (kind = line[0]; kind == 'T') {
            if (std::sscanf(line.c_str(), "T %lld %u", &a, &v) == 2)
                packets.push_back({a, v, strobes});
            continue;
        }
        if (kind == 'E') {
            ++clocking;
            fail(("clocking command " + line.substr(line.rfind(' ') + 1)).c_str(), std::atoll(line.c_str() + 2));
            continue;
        }
        if ((kind != 'L' && kind != 'H') || std::sscanf(line.c_str() + 1, "%lld %x %x", &a, &v, &d) != 3) {
            std::printf("unreadable line: %s\n", line.c_str());
            ++failures;
            continue;
        }
        lastIndex = a;
        if (kind == 'L') {
            if (d != 0xFF)
                fail("D0-D7 not all outputs", a);
            if (wrFell >= 0)
                fail("D0-D7 changed while /WR was low", a);
            if (!haveData || v != data)
                std::fprintf(out, "%04X %02X\n", base, v);
            haveData = true;
            data = v;
            continue;
        }
        if ((d & wired) != wired)
            fail("a control line not an output", a);
        if (!(v & bit(2)) || (v & bit(3)))
            fail("/RD not high or /CS not low", a);
        if (!haveControl && (v & bit(4)))
            fail("RES high from the start", a);
        if (haveControl && resHigh && !(v & bit(4)))
            fail("RES low again", a);
        const bool low = !(v & bit(0));
        if (low && !resHigh)
            fail("/WR low before RES went high", a);
        if (wrFell >= 0 && ((v ^ control) & bit(1)))
            fail("A0 changed while /WR was low", a);
        if (low && wrFell < 0) {
            wrFell = a;
        } else if (!low && wrFell >= 0) {
            const int held = static_cast<int>(a - wrFell);
            shortest = std::min(shortest, held);
            longest = std::max(longest, held);
            if (held != wrLow)
                fail("/WR not low for the configured count of commands", a);
            wrFell = -1;
            ++strobes;
        }
        resHigh = resHigh || (v & bit(4));
        if (!haveControl || portControl(v) != portControl(control))
            std::fprintf(out, "%04X %02X\n", base + 2, portControl(v));
        haveControl = true;
        control = v;
    }
    std::fclose(out);
    if (!resHigh)
        fail("RES never went high", lastIndex);

    std::vector<Write> rebuilt;
    ReadTrace(outPath, rebuilt);
    const auto bytes = DecodeBytes(rebuilt, base);
    const auto programBytes = DecodeBytes(program, base);
    std::printf("ftdi: %zu bytes latched in %lld commands, %zu program bytes, /WR low for %d to %d commands "
                "(configured %d), %ld clocking commands\n",
                bytes.size(), lastIndex + 1, programBytes.size(), strobes ? shortest : 0, longest, wrLow, clocking);
    if (bytes.empty())
        ++failures;
    if (bytes != programBytes) {
        size_t i = 0;
        while (i < std::min(bytes.size(), programBytes.size()) && bytes[i] == programBytes[i])
            ++i;
        std::printf("the latched bytes differ from the program's, from byte %zu on\n", i);
        ++failures;
    }
    // The largest burst: packets less than 200 ms apart. Its first packet's start is unknown, so the rate
    // counts from its end.
    size_t bestFrom = 0;
    size_t bestTo = 0;
    for (size_t from = 0; from < packets.size();) {
        size_t to = from;
        while (to + 1 < packets.size() && packets[to + 1].us - packets[to].us < 200000)
            ++to;
        if (to - from > bestTo - bestFrom) {
            bestFrom = from;
            bestTo = to;
        }
        from = to + 1;
    }
    if (bestTo > bestFrom) {
        long long usb = 0;
        for (size_t i = bestFrom + 1; i <= bestTo; ++i)
            usb += packets[i].bytes;
        const double ms = static_cast<double>(packets[bestTo].us - packets[bestFrom].us) / 1000.0;
        // Bytes latched in the packets counted: each T line comes before its packet's commands.
        const long latched =
            (bestTo + 1 < packets.size() ? packets[bestTo + 1].latched : strobes) - packets[bestFrom + 1].latched;
        std::printf("timing: largest burst %zu packets; after the first, %lld bytes in %.1f ms (%.0f kB/s), "
                    "%ld module bytes: %.1f USB bytes and %.1f ms per 9,600-byte page\n",
                    bestTo - bestFrom + 1, usb, ms, static_cast<double>(usb) / ms,
                    latched, latched ? static_cast<double>(usb) / static_cast<double>(latched) : 0.0,
                    latched ? ms * 9600.0 / static_cast<double>(latched) : 0.0);
    }
    return failures == 0 ? 0 : 1;
}

// Darkness of each pixel as the eye sees it (RenderSeen), in flash phase `frame`.
sim::Frame Seen(const sim::Module& module, uint64_t frame) { return module.RenderSeen(frame); }

// Pixels of the snapshot that do not fit the decoded panel: every darkness level must show as one colour of
// its own (the window's panel tint is its business). Returns the count of pixels that break this.
long Misfits(const sim::Frame& seen, const QImage& snapshot)
{
    std::map<int, std::map<QRgb, long>> colours; // darkness -> snapshot colour -> pixels
    for (int y = 0; y < sim::Frame::kHeight; ++y)
        for (int x = 0; x < sim::Frame::kWidth; ++x)
            ++colours[seen.At(x, y)][snapshot.pixel(x, y)];
    long misfits = 0;
    std::map<QRgb, long> taken; // colour -> pixels of the level that took it
    for (const auto& [level, byColour] : colours) {
        long total = 0;
        auto best = byColour.begin();
        for (auto it = byColour.begin(); it != byColour.end(); ++it) {
            total += it->second;
            if (it->second > best->second)
                best = it;
        }
        misfits += total - best->second;
        // Two levels in one colour: the smaller one is lost.
        auto [slot, fresh] = taken.emplace(best->first, best->second);
        if (!fresh) {
            misfits += std::min(slot->second, best->second);
            slot->second = std::max(slot->second, best->second);
        }
    }
    return misfits;
}

// Replays the trace into the virtual display; with a snapshot, compares it pixel by pixel in the flash phase
// that fits best (the snapshot was taken at an unknown frame).
int Replay(const char* tracePath, unsigned base, const char* pngPath, const char* snapshotPath)
{
    std::vector<Write> writes;
    if (!ReadTrace(tracePath, writes)) {
        std::fprintf(stderr, "vm_tool: cannot read %s\n", tracePath);
        return 2;
    }
    sim::Module module;
    module.SetPortAddress(static_cast<uint16_t>(base));
    for (const Write& w : writes)
        module.PortWrite(static_cast<uint16_t>(w.address), static_cast<uint8_t>(w.value));
    module.Flush();
    std::printf("replay: %zu writes, %llu bytes latched\n", writes.size(),
                static_cast<unsigned long long>(module.BytesReceived()));

    uint64_t frame = 0;
    long misfits = 0;
    if (snapshotPath) {
        const QImage snapshot(QString::fromLocal8Bit(snapshotPath));
        if (snapshot.isNull() || snapshot.width() != sim::Frame::kWidth || snapshot.height() != sim::Frame::kHeight) {
            std::fprintf(stderr, "vm_tool: %s is no 320x240 picture\n", snapshotPath);
            return 1;
        }
        // Flashing repeats within 64 frames.
        misfits = -1;
        for (uint64_t n = 0; n < 64 && misfits != 0; ++n) {
            const long m = Misfits(Seen(module, n), snapshot);
            if (misfits < 0 || m < misfits) {
                misfits = m;
                frame = n;
            }
        }
    }
    const sim::Frame seen = Seen(module, frame);
    QImage image(sim::Frame::kWidth, sim::Frame::kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < sim::Frame::kHeight; ++y)
        for (int x = 0; x < sim::Frame::kWidth; ++x)
            image.setPixel(x, y, qRgb(255 - seen.At(x, y), 255 - seen.At(x, y), 255 - seen.At(x, y)));
    if (!image.save(QString::fromLocal8Bit(pngPath), "PNG"))
        return 2;
    if (!snapshotPath)
        return 0;
    std::set<int> levels(seen.pixels.begin(), seen.pixels.end());
    std::printf("panel: %ld of %d pixels differ from the snapshot (flash phase %llu, %zu darkness levels)\n", misfits,
                sim::Frame::kWidth * sim::Frame::kHeight, static_cast<unsigned long long>(frame), levels.size());
    return misfits == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "extract" && argc == 6)
        return Extract(argv[2], argv[3], static_cast<unsigned>(std::strtoul(argv[4], nullptr, 0)), argv[5]);
    if (cmd == "compare" && argc == 5)
        return Compare(argv[2], argv[3], argv[4]);
    if (cmd == "gpio" && argc == 6)
        return Gpio(argv[2], argv[3], argv[4], argv[5]);
    if (cmd == "ftdi" && argc == 7)
        return Ftdi(argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6]);
    if (cmd == "replay" && (argc == 5 || argc == 6))
        return Replay(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0)), argv[4],
                      argc == 6 ? argv[5] : nullptr);
    std::fprintf(stderr, "usage: vm_tool extract|compare|gpio|ftdi|replay ...\n");
    return 2;
}
