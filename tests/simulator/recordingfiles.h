// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recordings as the tests make them: the driver's bus bytes, and a logic analyser's VCD in sigrok's layout.
#include "bus.h"
#include "busdecode.h"
#include "recording.h"

#include <sstream>
#include <string>
#include <vector>

namespace simtest {

// A recording's bytes and times as plain lists, to compare.
inline std::vector<sim::RecordedByte> Bytes(const sim::Recording& rec)
{
    std::vector<sim::RecordedByte> out;
    for (size_t i = 0; i < rec.bytes.Size(); ++i)
        out.push_back(rec.bytes[i]);
    return out;
}

// Empty when the recording has no times.
inline std::vector<double> Seconds(const sim::Recording& rec)
{
    std::vector<double> out;
    for (size_t i = 0; rec.bytes.HasTimes() && i < rec.bytes.Size(); ++i)
        out.push_back(rec.bytes.Seconds(i));
    return out;
}

inline sim::RecordedBytes Untimed(const std::vector<sim::RecordedByte>& bytes)
{
    sim::RecordedBytes out;
    for (const sim::RecordedByte& b : bytes)
        out.Append(b);
    return out;
}

// A logic analyser's export in sigrok's layout: all changes of one sample on the line of its time.
struct Channels {
    std::vector<std::string> data; // eight names, or one name of an 8-bit bus
    std::string wr, a0, cs;        // cs empty: no /CS channel
    std::string before = "";       // ahead of the header, e.g. a byte-order mark
    std::string timescale = "1 us";
    double unitSeconds = 1e-6;     // what the time scale means
};

inline std::string SigrokVcd(const Channels& ch, const std::vector<sim::RecordedByte>& bytes)
{
    std::ostringstream out;
    out << ch.before << "$date Thu Dec 24 2026 $end\n$version libsigrok 0.5.2 $end\n"
           "$comment\n  Acquisition with 11/16 channels at 1 MHz\n$end\n"
           "$timescale " << ch.timescale << " $end\n$scope module libsigrok $end\n";
    int id = 0;
    auto declare = [&](const std::string& name, int width) {
        out << "$var wire " << width << ' ' << static_cast<char>('!' + id++) << ' ' << name << " $end\n";
    };
    const bool bus = ch.data.size() == 1;
    // A bus declared D[0:7] has D0 leftmost in its values.
    const bool ascending = bus && ch.data[0].size() > 5 && ch.data[0].substr(ch.data[0].size() - 5) == "[0:7]";
    for (const std::string& d : ch.data)
        declare(d, bus ? 8 : 1);
    declare("CLK", 1); // a channel of no use to us
    declare(ch.wr, 1);
    declare(ch.a0, 1);
    if (!ch.cs.empty())
        declare(ch.cs, 1);
    out << "$upscope $end\n$enddefinitions $end\n";
    const int base = static_cast<int>(ch.data.size());
    auto id_of = [&](int i) { return static_cast<char>('!' + i); };
    auto sample = [&](uint64_t t, int value, bool a0, int wr, int cs) {
        out << '#' << t;
        if (bus) {
            out << " b";
            for (int i = 0; i < 8; ++i)
                out << (value >> (ascending ? i : 7 - i) & 1);
            out << ' ' << id_of(0);
        } else {
            for (int b = 0; b < 8; ++b)
                out << ' ' << (value >> b & 1) << id_of(b);
        }
        out << ' ' << (t & 1) << id_of(base) << ' ' << wr << id_of(base + 1) << ' ' << a0 << id_of(base + 2);
        if (!ch.cs.empty())
            out << ' ' << cs << id_of(base + 3);
        out << '\n';
    };
    uint64_t t = 0;
    sample(t, 0, false, 1, 1);
    for (const sim::RecordedByte& b : bytes) {
        sample(t += 5, b.value, b.command, 1, 0); // set-up
        sample(t += 2, b.value, b.command, 0, 0); // /WR low
        // /WR returns high; in the same sample the lines move on already, as a slow sampler sees it.
        sample(t += 3, b.value ^ 0xFF, !b.command, 1, 1);
    }
    out << '#' << t + 10 << '\n';
    return out.str();
}

// The bus bytes the driver sends for `send`, and a module that got them from the port.
template <typename Send>
inline std::vector<sim::RecordedByte> BytesOf(Send send, sim::Module* live = nullptr)
{
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    send(bus);
    std::vector<sim::RecordedByte> bytes;
    for (const testsupport::BusByte& b : testsupport::DecodeBus(rec.writes))
        bytes.push_back({b.value, b.command});
    if (live)
        for (const drv::PortWrite& w : rec.writes)
            live->PortWrite(w.address, w.value);
    return bytes;
}

} // namespace simtest
