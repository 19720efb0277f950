// SPDX-License-Identifier: GPL-3.0-or-later
#include "vcdwriter.h"

#include <cinttypes>

namespace sim {
namespace {

// Identifiers: D0-D7 are 'A'..'H'; the control lines follow.
constexpr char kStrobe = 's';
// The letters clash with neither each other nor the data lines, since 'a' and 'A' are different
// identifiers in a VCD file.
constexpr char kAutoFd = 'a';
constexpr char kInit = 'i';
constexpr char kSelectIn = 'l';

// Connector levels of the control outputs: the port inverts bits 0, 1 and 3, not bit 2.
uint8_t Lines(uint8_t control) { return static_cast<uint8_t>((control ^ 0x0B) & 0x0F); }

} // namespace

VcdWriter::VcdWriter(const std::string& path, uint16_t base) : file_(path), base_(base)
{
    if (!file_.Ok())
        return;
    file_.Print("$version Display-Test Portmitschnitt $end\n"
                "$timescale 1us $end\n"
                "$scope module lpt $end\n");
    // The identifier is counted up from 'A', so bit i of the data register is line Di and letter
    // 'A' + i here, in the initial dump and in Emit.
    for (int i = 0; i < 8; ++i)
        file_.Print("$var wire 1 %c D%d $end\n", 'A' + i, i);
    file_.Print("$var wire 1 %c nStrobe $end\n"
                "$var wire 1 %c nAutoFd $end\n"
                "$var wire 1 %c nInit $end\n"
                "$var wire 1 %c nSelectIn $end\n"
                "$upscope $end\n"
                "$enddefinitions $end\n",
                kStrobe, kAutoFd, kInit, kSelectIn);
    // Registers are taken as 0 before the first write (the lines of a freshly reset port).
    file_.Print("#0\n$dumpvars\n");
    for (int i = 0; i < 8; ++i)
        file_.Print("0%c\n", 'A' + i);
    // Control value 0 gives levels 0x0B: nStrobe, nAutoFd and nSelectIn start high, nInit low.
    // This must match the initial value of control_, because Emit writes differences from it.
    const uint8_t l = Lines(0);
    file_.Print("%d%c\n%d%c\n%d%c\n%d%c\n$end\n", l & 1, kStrobe, (l >> 1) & 1, kAutoFd, (l >> 2) & 1, kInit,
                (l >> 3) & 1, kSelectIn);
}

VcdWriter::~VcdWriter()
{
    Flush();
}

void VcdWriter::PortWrite(uint16_t address, uint8_t value)
{
    // Each register write passes the other register's remembered value along, so Emit sees a
    // change on one side at most. The cast wraps the sum to 16 bits like a port address.
    if (address == base_)
        Emit(value, control_);
    else if (address == static_cast<uint16_t>(base_ + 2))
        Emit(data_, value);
    else
        return;
    // Time advances after the write has been recorded, so the first write carries time 0. A write
    // that changes no line still takes its microsecond; other addresses take none.
    ++time_;
}

// Writes the lines that differ from the remembered registers. Example: control going from 0 to 1
// turns the levels from 0x0B to 0x0A, so the one line written is "0s". Control bits 4 to 7 have no
// line and cause no output.
void VcdWriter::Emit(uint8_t data, uint8_t control)
{
    const uint8_t changedData = data ^ data_;
    // The old levels have to be computed before control_ is overwritten below.
    const uint8_t oldLines = Lines(control_);
    const uint8_t newLines = Lines(control);
    const uint8_t changedLines = oldLines ^ newLines;
    data_ = data;
    control_ = control;
    if (!changedData && !changedLines)
        return;
    // A stamp already in the file is not repeated: the first write shares the "#0" of the header,
    // and a write after Flush shares the stamp Flush left.
    if (time_ != stamped_) {
        file_.Print("#%" PRIu64 "\n", time_);
        stamped_ = time_;
    }
    for (int i = 0; i < 8; ++i)
        if (changedData >> i & 1)
            file_.Print("%d%c\n", data >> i & 1, 'A' + i);
    static constexpr char kIds[4] = {kStrobe, kAutoFd, kInit, kSelectIn};
    for (int i = 0; i < 4; ++i)
        if (changedLines >> i & 1)
            file_.Print("%d%c\n", newLines >> i & 1, kIds[i]);
}

void VcdWriter::Flush()
{
    if (!file_.Ok())
        return;
    if (time_ > stamped_) {
        file_.Print("#%" PRIu64 "\n", time_);
        stamped_ = time_;
    }
    file_.Flush();
}

} // namespace sim
