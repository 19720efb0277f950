// SPDX-License-Identifier: GPL-3.0-or-later
#include "busvcd.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sim {

namespace {

// Turns a recording into value-change text, with one low and one high phase of /WR per byte.
// StepFor first fixes the timescale, in which WriteBusVcd then counts all times. The last rise and
// the last line levels carry over from byte to byte, which keeps the times increasing and leaves
// out unchanged lines after the first byte.
struct Step {
    uint64_t ns; // 1, 10, 100, 1000, …
    const char* text;
};

// The longest step of a VCD's 1/10/100 series that still resolves one tick of the recording.
Step StepFor(double tickSeconds)
{
    static const Step steps[] = {{1000, "1 us"}, {100, "100 ns"}, {10, "10 ns"}, {1, "1 ns"}};
    // The tiny surplus absorbs rounding, so a 100 ns tick computed a hair short still gets the 100
    // ns step; 250 ns gets it too.
    const double period = tickSeconds * 1e9 * (1 + 1e-9);
    for (const Step& s : steps)
        if (static_cast<double>(s.ns) <= period)
            return s;
    return steps[3];
}

} // namespace

void WriteBusVcd(const Recording& rec, drv::OutputFile& file)
{
    const RecordedBytes& bytes = rec.bytes;
    const Step step = bytes.HasTimes() ? StepFor(bytes.Base().Seconds(1)) : Step{100, "100 ns"};
    file.Print("$version displaytest $end\n$timescale %s $end\n$scope module bus $end\n", step.text);
    // Identifiers: '!' … '(' for D0-D7, ')' for nWR, '*' for A0.
    for (int b = 0; b < 8; ++b)
        file.Print("$var wire 1 %c D%d $end\n", '!' + b, b);
    file.Print("$var wire 1 ) nWR $end\n$var wire 1 * A0 $end\n$upscope $end\n$enddefinitions $end\n");
    file.Print("#0\n$dumpvars\n1)\n0*\n");
    for (int b = 0; b < 8; ++b)
        file.Print("0%c\n", '!' + b);
    file.Print("$end\n");
    // /WR low for about 100 ns before each rise, never before the rise of the byte before.
    const uint64_t low = std::max<uint64_t>(1, 100 / step.ns);
    uint64_t lastRise = 0;
    uint8_t value = 0;
    bool a0 = false;
    for (size_t i = 0; i < bytes.Size(); ++i) {
        const double seconds = bytes.HasTimes() ? bytes.Seconds(i) : static_cast<double>(i + 1) * 1e-6;
        uint64_t rise = static_cast<uint64_t>(std::llround(seconds * 1e9 / static_cast<double>(step.ns)));
        // Two steps leave one for the fall: at 100 ns steps, a byte in the same tick as a rise at
        // 10 falls at 11 and rises at 12.
        rise = std::max(rise, lastRise + 2);
        // The comparison guards the unsigned subtraction: at 1 ns steps low is 100, and a rise at
        // 50 would wrap.
        const uint64_t fall = std::max(lastRise + 1, rise > low ? rise - low : 1);
        std::string text = "#" + std::to_string(fall) + "\n";
        const RecordedByte byte = bytes[i];
        for (int b = 0; b < 8; ++b)
            if (((byte.value ^ value) >> b & 1) != 0 || i == 0)
                text += std::string(1, (byte.value >> b & 1) ? '1' : '0') + static_cast<char>('!' + b) + "\n";
        if (byte.command != a0 || i == 0)
            text += byte.command ? "1*\n" : "0*\n";
        text += "0)\n#" + std::to_string(rise) + "\n1)\n";
        file.Write(text.data(), text.size());
        value = byte.value;
        a0 = byte.command;
        lastRise = rise;
    }
    // A closing time gives the last high phase a length.
    file.Print("#%llu\n", static_cast<unsigned long long>(lastRise + low));
}

} // namespace sim
