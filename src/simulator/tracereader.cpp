// SPDX-License-Identifier: GPL-3.0-or-later
// Our own trace: the port writes, one "AAAA VV" line each.
#include "readersupport.h"

namespace sim::readers {

namespace {

std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

// "AAAA VV" (blanks and tabs around and between the fields); false for anything else.
bool TraceLine(std::string_view line, uint16_t& address, uint8_t& value)
{
    line = Trim(line);
    const size_t gap = line.find_first_of(" \t");
    if (gap != 4)
        return false;
    const std::string_view v = Trim(line.substr(gap));
    if (v.size() != 2)
        return false;
    int digits[6];
    for (size_t i = 0; i < 6; ++i)
        if ((digits[i] = HexDigit(i < 4 ? line[i] : v[i - 4])) < 0)
            return false;
    address = static_cast<uint16_t>(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3]);
    value = static_cast<uint8_t>(digits[4] << 4 | digits[5]);
    return true;
}

// The port writes decoded as the module does it: data register at the base, /WR on control bit 0 (a byte
// as it returns high), A0 on bit 2. The base is that of the first line and moves as the program moved:
// after a port change its next byte goes to the new base, a data write there and then a whole /WR pulse
// on the control register beside it. Writes that fit no base are counted and passed over.
class TraceDecoder {
public:
    explicit TraceDecoder(Recording& rec) : rec_(rec) { rec_.format = RecordingFormat::Trace; }

    // False when the recording grows too large.
    bool Write(uint16_t address, uint8_t value)
    {
        if (!haveBase_) {
            rec_.portAddress = base_ = address;
            haveBase_ = true;
        }
        if (other_.lines > 0) {
            if (address == static_cast<uint16_t>(other_.base + 2)) {
                ++other_.lines;
                const bool low = (value & 1) != 0;
                if (other_.wrLow && !low) {
                    base_ = other_.base;
                    data_ = other_.data;
                    wrLow_ = false;
                    other_ = {};
                    return PushByte(rec_, {data_, (value & 4) != 0});
                }
                other_.wrLow = low;
                return true;
            }
            rec_.skippedLines += other_.lines;
            other_ = {};
        }
        if (address == base_) {
            data_ = value;
        } else if (address == static_cast<uint16_t>(base_ + 2)) {
            const bool low = (value & 1) != 0;
            const bool released = wrLow_ && !low;
            wrLow_ = low;
            if (released)
                return PushByte(rec_, {data_, (value & 4) != 0});
        } else {
            other_ = {address, value, false, 1};
        }
        return true;
    }

    void End()
    {
        rec_.lastPortAddress = base_;
        rec_.skippedLines += other_.lines;
        other_ = {};
    }

private:
    // Writes to another port, perhaps the program's next base.
    struct Other {
        uint16_t base = 0;
        uint8_t data = 0;
        bool wrLow = false;
        size_t lines = 0; // 0: none pending
    };
    Recording& rec_;
    bool haveBase_ = false;
    uint16_t base_ = 0;
    uint8_t data_ = 0;
    bool wrLow_ = false;
    Other other_;
};

RecordingResult ParseTrace(Reader& in)
{
    RecordingResult result;
    Recording& rec = result.recording;
    TraceDecoder decoder(rec);
    for (;;) {
        const size_t lineNo = in.Line();
        std::string_view line;
        const Reader::LineStatus status = in.NextLine(line, true);
        if (status == Reader::LineStatus::End)
            break;
        if (status == Reader::LineStatus::TooLong) {
            result.error = AtLine(lineNo) + "Die Zeile ist länger als " + std::to_string(kMaxLine) +
                           " Zeichen: keine Trace-Zeile „AAAA VV“.";
            return result;
        }
        if (Trim(line).empty())
            continue;
        uint16_t address;
        uint8_t value;
        if (!TraceLine(line, address, value)) {
            result.error = AtLine(lineNo) + Quote(Trim(line)) +
                           " ist keine Trace-Zeile „AAAA VV“ (Adresse und Wert hexadezimal).";
            return result;
        }
        if (!decoder.Write(address, value)) {
            result.error = TooManyBytesMessage();
            return result;
        }
    }
    decoder.End();
    if (rec.bytes.Empty())
        result.error = "Die Trace-Datei enthält kein Byte für das Display: kein Schreibimpuls (/WR, Steuerregister "
                       "Bit 0) am Port $" + Hex4(rec.portAddress) + " (Adresse der ersten Zeile).";
    return result;
}

} // namespace sim::readers
