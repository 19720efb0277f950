// SPDX-License-Identifier: GPL-3.0-or-later
// The bus side of the virtual display: strobe detection, command decoding, display memory and the log.
#include "module.h"

#include "commands.h"

#include <cmath>
#include <cstdio>

namespace sim {

namespace cmd = drv::cmd;

// 64 KiB cover every 16-bit address, so an index masked from the cursor cannot leave the vector.
Module::Module() : mem_(0x10000, 0) {}

void Module::SetPortAddress(uint16_t base)
{
    // Setting the same base again must keep the tracked strobe level, or a byte whose /WR is low
    // at that moment would be lost.
    if (base == base_)
        return;
    base_ = base;
    // Nothing is known about the strobe line of a port we have not seen yet.
    wrLow_ = false;
}

// Data written to the base only waits in the latch. Writing 0x41 there, then 1 and 0 to base + 2,
// delivers 0x41 once with A0 low. Other addresses are ignored.
void Module::PortWrite(uint16_t address, uint8_t value)
{
    if (address == base_) {
        dataLatch_ = value;
    } else if (address == static_cast<uint16_t>(base_ + 2)) {
        // Only bit 0 (/WR) and bit 2 (A0) are wired; the byte is latched as /WR returns high.
        const bool low = (value & 1) != 0;
        // The level is inverted: a set bit 0 means /WR is low. A0 is taken from the write that
        // raises /WR, not from the one that lowered it.
        if (wrLow_ && !low)
            Receive((value & 4) != 0, dataLatch_);
        wrLow_ = low;
    }
}

void Module::Flush()
{
    if (listener_)
        listener_();
}

double Module::FrameRateHz() const
{
    // A byte takes nine oscillator periods. With TCR 99, LF 199 and 10.8 MHz this is 10800000 / (9
    // * 100 * 200) = 60 Hz. The + 1 terms keep zero registers from dividing by zero.
    return oscHz_ / (9.0 * (r_.TCR + 1) * (r_.LF + 1));
}

// On writes, A0 high marks a command and A0 low marks data. What data means depends on the last
// command, so bytes must arrive in bus order.
void Module::Receive(bool a0, uint8_t value)
{
    clockNs_ += accessNs_;
    ++bytes_;
    ++logSerial_;
    // A full tap only stops the recording; the byte is still decoded below.
    if (tap_.bytes && tap_.bytes->Size() < kTapLimit)
        tap_.bytes->Append(value, a0);
    if (a0)
        Command(value);
    else if (cmd_ == cmd::kMWrite)
        MemoryWrite(value);
    else
        Parameter(value);
}

// The cursor is stored before any data of the command moves it, which gives Format the start
// address for MWRITE and MREAD. At the limit the oldest entry makes room.
void Module::PushLog(int16_t code)
{
    if (log_.size() >= kLogLimit)
        log_.pop_front();
    LogEntry e;
    e.code = code;
    e.start = r_.CSR;
    log_.push_back(e);
}

// A new command may cut the previous one short; registers that one has already set keep their
// values. The log entry comes first because the data bytes that follow are counted in log_.back().
void Module::Command(uint8_t code)
{
    cmd_ = code;
    param_ = 0;
    PushLog(code);
    switch (code) {
    case cmd::kSystemSet:
        // The command byte alone ends sleep and starts scanning, before any of its eight
        // parameters arrive.
        r_.Sleep = false;
        scanning_ = true;
        break;
    case cmd::kCsrR:
        cursorReads_ = 0;
        break;
    case cmd::kCsrDirRight:
    case cmd::kCsrDirLeft:
    case cmd::kCsrDirUp:
    case cmd::kCsrDirDown:
        // Relies on the CursorDir values following the same order as the four command codes,
        // starting at Right.
        r_.Dir = static_cast<CursorDir>(code - cmd::kCsrDirRight);
        break;
    case cmd::kDispOn:
    case cmd::kDispOff:
        // Takes effect without its parameter; the attributes stay until it arrives.
        r_.DisplayOn = code == cmd::kDispOn;
        break;
    case cmd::kSleepIn:
        r_.Sleep = true;
        break;
    default:
        break;
    }
}

// AP is the distance between rows: with AP 0x28, Down takes the cursor from 0x0010 to 0x0038. Up
// and Down wrap around at 16 bits.
void Module::StepCursor()
{
    switch (r_.Dir) {
    case CursorDir::Right: ++r_.CSR; break;
    case CursorDir::Left: --r_.CSR; break;
    case CursorDir::Up: r_.CSR = static_cast<uint16_t>(r_.CSR - r_.AP); break;
    case CursorDir::Down: r_.CSR = static_cast<uint16_t>(r_.CSR + r_.AP); break;
    }
}

void Module::MemoryWrite(uint8_t value)
{
    // The masks limit only the cell addressed. The cursor itself runs on unmasked, so reading it
    // back shows the full 16 bits.
    mem_[r_.CSR & memMask_ & addressLines_] = value;
    StepCursor();
    ++log_.back().data;
}

bool Module::LineStandby() const
{
    if (!scanning_ || r_.Sleep)
        return false;
    // Without a clock the controller stands still somewhere in a line.
    if (oscHz_ <= 0)
        return stoppedFlag_;
    // Example: TCR 99 at 10 MHz makes a line of 90000 ns. With CR 79 the shown part is 80/100 of
    // it, so standby begins 72000 ns into the line. If CR is not below TCR, the result is never
    // true.
    const double lineNs = 9.0 * (r_.TCR + 1) * 1e9 / oscHz_;
    const double inLine = std::fmod(clockNs_, lineNs) / lineNs;
    // The C/R + 1 bytes shown come first, the retrace (TC/R - C/R bytes) after them.
    return inLine >= static_cast<double>(r_.CR + 1) / (r_.TCR + 1);
}

uint8_t Module::ReadBus(bool a0)
{
    // Reads take bus time too, so a program polling the status moves the clock forward and, while
    // the oscillator runs, passes through the line.
    clockNs_ += accessNs_;
    if (!a0)
        return LineStandby() ? 0x40 : 0x00;
    if (cmd_ == cmd::kMRead) {
        readLatch_ = mem_[r_.CSR & memMask_ & addressLines_];
        StepCursor();
    } else if (cmd_ == cmd::kCsrR) {
        // The low half comes first, then the high half, alternating for as long as reading goes
        // on. CSRR resets the count, so each new command starts with the low half.
        readLatch_ = static_cast<uint8_t>(cursorReads_++ % 2 == 0 ? r_.CSR & 0xFF : r_.CSR >> 8);
    }
    // After any other command nothing new is put out (unconfirmed): the last byte read again.
    if (!log_.empty() && (cmd_ == cmd::kMRead || cmd_ == cmd::kCsrR))
        ++log_.back().reads;
    return readLatch_;
}

void Module::Read(bool a0, uint8_t* into, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        into[i] = ReadBus(a0);
}

void Module::Parameter(uint8_t value)
{
    // A negative cmd_ stands for no command yet. All such bytes are gathered in one entry with
    // code -1 instead of filling the log.
    if (cmd_ < 0) {
        // Data before the first command: nothing takes it.
        if (log_.empty() || log_.back().code != -1)
            PushLog(-1);
        ++log_.back().data;
        return;
    }
    const int i = param_++;
    LogEntry& e = log_.back();
    // Logs the byte as a parameter while i is below n, otherwise as surplus. On false the caller
    // must leave its registers alone.
    auto keep = [&](int n) {
        if (i < n && e.count < e.params.size())
            e.params[e.count++] = value;
        else
            ++e.data; // surplus bytes, ignored by the controller
        return i < n;
    };
    // The register changes only when the high half arrives: 0x34 and then 0x12 give 0x1234 in one
    // step. If the command is cut short after the low half, the old address stays.
    auto setHigh = [&](uint16_t& reg) { reg = static_cast<uint16_t>(pendingLow_ | value << 8); };
    switch (cmd_) {
    case cmd::kSystemSet:
        if (!keep(8))
            break;
        switch (i) {
        case 0:
            r_.M0 = value & 1;
            r_.M1 = value & 2;
            r_.M2 = value & 4;
            r_.WS = value & 8;
            r_.IV = value & 0x20;
            break;
        case 1:
            r_.FX = value & 0x0F;
            r_.WF = value & 0x80;
            break;
        case 2: r_.FY = value & 0x0F; break;
        case 3: r_.CR = value; break;
        case 4: r_.TCR = value; break;
        case 5: r_.LF = value; break;
        // Unlike the SCROLL addresses, each half of AP takes effect at once and leaves the other
        // half as it was.
        case 6: r_.AP = static_cast<uint16_t>((r_.AP & 0xFF00) | value); break;
        case 7: r_.AP = static_cast<uint16_t>((r_.AP & 0x00FF) | value << 8); break;
        }
        break;
    case cmd::kScroll:
        if (!keep(10))
            break;
        switch (i) {
        // Low halves only wait here, and the index after each one completes the address. SL1 and
        // SL2 sit between the address pairs and act directly.
        case 0: case 3: case 6: case 8: pendingLow_ = value; break;
        case 1: setHigh(r_.SAD[0]); break;
        case 2: r_.SL1 = value; break;
        case 4: setHigh(r_.SAD[1]); break;
        case 5: r_.SL2 = value; break;
        case 7: setHigh(r_.SAD[2]); break;
        case 9: setHigh(r_.SAD[3]); break;
        }
        break;
    case cmd::kCsrForm:
        if (!keep(2))
            break;
        if (i == 0) {
            r_.CRX = value & 0x0F;
        } else {
            r_.CRY = value & 0x0F;
            r_.CM = value & 0x80;
        }
        break;
    case cmd::kOverlay:
        if (!keep(1))
            break;
        r_.MX = static_cast<Combine>(value & 3);
        r_.DM1 = value & 4;
        r_.DM2 = value & 8;
        r_.OV = value & 0x10;
        break;
    case cmd::kHdotScr:
        if (keep(1))
            r_.HDOT = value & 7;
        break;
    case cmd::kDispOn:
    case cmd::kDispOff:
        if (keep(1))
            r_.Attr = value;
        break;
    case cmd::kCsrW:
        // Each half is a register of its own.
        if (!keep(2))
            break;
        if (i == 0)
            r_.CSR = static_cast<uint16_t>((r_.CSR & 0xFF00) | value);
        else
            r_.CSR = static_cast<uint16_t>((r_.CSR & 0x00FF) | value << 8);
        break;
    case cmd::kCgramAdr:
        if (!keep(2))
            break;
        if (i == 0)
            pendingLow_ = value;
        else
            setHigh(r_.SAG);
        break;
    default:
        // Commands without parameters, reads and unknown codes: the byte goes nowhere.
        keep(0);
        break;
    }
}

namespace {

// The mask keeps the text to two digits, so it fits the buffer with its terminator.
std::string Hex2(unsigned v)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// "1 Byte", "2 Bytes".
std::string ByteCount(size_t n) { return std::to_string(n) + (n == 1 ? " Byte" : " Bytes"); }

std::string Hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

const char* CombineName(unsigned mx)
{
    static const char* names[] = {"OR", "XOR", "AND", "Priority-OR"};
    return names[mx & 3];
}

} // namespace

// The last entry may still be receiving parameters, so it is not marked as cut short even when
// some are missing.
std::string Module::Format(const LogEntry& e, bool last)
{
    const auto p = [&](int i) { return static_cast<unsigned>(e.params[static_cast<size_t>(i)]); };
    const int n = e.count;
    std::string s;
    int expected = 0;
    // Two-byte values: the address once both halves are there, the low half alone otherwise.
    auto addr = [&](const char* name, int lo) {
        // With 0x34 and 0x12 stored this appends "SAD1=1234", with 0x34 alone "SAD1L=34", and with
        // neither nothing at all.
        if (n > lo + 1)
            s += std::string(" ") + name + "=" + Hex4(p(lo) | p(lo + 1) << 8);
        else if (n > lo)
            s += std::string(" ") + name + "L=" + Hex2(p(lo));
    };
    switch (e.code) {
    case -1:
        return "Daten ohne Befehl: " + ByteCount(e.data) + " ignoriert";
    case cmd::kSystemSet: {
        static const char* names[] = {"P1", "P2", "P3", "C/R", "TC/R", "L/F", "APL", "APH"};
        s = "SYSTEM SET";
        // Parameter keeps at most eight bytes for SYSTEM SET, so i stays within the names.
        for (int i = 0; i < n; ++i)
            s += std::string(" ") + names[i] + "=" + Hex2(p(i));
        expected = 8;
        break;
    }
    case cmd::kScroll:
        s = "SCROLL";
        addr("SAD1", 0);
        if (n > 2)
            s += " SL1=" + Hex2(p(2));
        addr("SAD2", 3);
        if (n > 5)
            s += " SL2=" + Hex2(p(5));
        addr("SAD3", 6);
        addr("SAD4", 8);
        // Three, six, eight or ten bytes make sense; anything else was cut short.
        expected = (n == 3 || n == 6 || n == 8 || n >= 10) ? 0 : n + 1;
        break;
    case cmd::kCsrForm:
        s = "CSRFORM";
        if (n > 0)
            s += " CRX=" + Hex2(p(0));
        if (n > 1)
            s += " CRY=" + Hex2(p(1) & 0x0F) + (p(1) & 0x80 ? " Block" : " Unterstrich");
        expected = 2;
        break;
    case cmd::kCsrDirRight: s = "CSRDIR rechts"; break;
    case cmd::kCsrDirLeft: s = "CSRDIR links"; break;
    case cmd::kCsrDirUp: s = "CSRDIR hoch"; break;
    case cmd::kCsrDirDown: s = "CSRDIR runter"; break;
    case cmd::kOverlay:
        s = "OVLAY";
        if (n > 0)
            s += " " + Hex2(p(0)) + " (" + CombineName(p(0)) + ", Block 1 " + (p(0) & 4 ? "Grafik" : "Text") +
                 ", Block 3 " + (p(0) & 8 ? "Grafik" : "Text") + (p(0) & 0x10 ? ", drei Ebenen)" : ", zwei Ebenen)");
        expected = 1;
        break;
    case cmd::kHdotScr:
        s = "HDOT SCR";
        if (n > 0)
            s += " " + Hex2(p(0));
        expected = 1;
        break;
    case cmd::kDispOn:
    case cmd::kDispOff:
        // No count is expected, since the command already works without its parameter.
        s = e.code == cmd::kDispOn ? "DISP ON" : "DISP OFF";
        if (n > 0)
            s += " " + Hex2(p(0));
        break;
    case cmd::kCsrW:
        // Each half takes effect by itself, so one byte alone is not reported as cut short.
        s = "CSRW";
        if (n > 1)
            s += " " + Hex4(p(0) | p(1) << 8);
        else if (n > 0)
            s += " CSRL=" + Hex2(p(0));
        break;
    case cmd::kCgramAdr:
        s = "CGRAM ADR";
        addr("SAG", 0);
        expected = 2;
        break;
    case cmd::kMWrite:
        // Returns early because data counts the bytes stored here; the ending below would call
        // them ignored.
        return "MWRITE " + ByteCount(e.data) + " ab " + Hex4(e.start);
    case cmd::kSleepIn: s = "SLEEP IN"; break;
    case cmd::kCsrR:
    case cmd::kMRead:
        s = e.code == cmd::kCsrR ? "CSRR" : "MREAD ab " + Hex4(e.start);
        s += ", " + ByteCount(e.reads) + " gelesen";
        break;
    default: s = "unbekannter Befehl " + Hex2(static_cast<unsigned>(e.code)) + " ignoriert"; break;
    }
    if (!last && n < expected)
        s += " (abgebrochen)";
    if (e.data > 0)
        s += ", " + ByteCount(e.data) + " ignoriert";
    return s;
}

std::vector<std::string> Module::Log() const
{
    std::vector<std::string> lines;
    lines.reserve(log_.size());
    for (size_t i = 0; i < log_.size(); ++i)
        lines.push_back(Format(log_[i], i + 1 == log_.size()));
    return lines;
}

} // namespace sim
