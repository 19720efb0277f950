// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"
#include "srfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace sim {
namespace {

// Bounds for what a file may make us hold: legitimate files stay far below them.
constexpr size_t kChunk = size_t{1} << 16;
constexpr size_t kMaxWord = size_t{1} << 20;   // a VCD word (a 64-bit vector is 65 characters)
constexpr size_t kMaxLine = size_t{1} << 12;   // a trace line, or a line before a VCD's header
constexpr size_t kMaxDeclaration = 4096;       // the text of one $var, $scope or $timescale
constexpr size_t kMaxVariables = 100000;
constexpr size_t kMaxScopeDepth = 256;
constexpr int kMaxPreludeLines = 16;            // lines before a VCD's first "$", e.g. sigrok-cli's "META …"
constexpr size_t kMaxShownChars = 40;

std::string Hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// A piece of the file for a message: printable ASCII only, shortened.
std::string Quote(std::string_view s)
{
    std::string out = "„";
    for (size_t i = 0; i < s.size() && i < kMaxShownChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (s.size() > kMaxShownChars)
        out += "…";
    return out + "“";
}

// Length of the well-formed UTF-8 sequence at `s[i]` beyond ASCII; 0 when it is none.
size_t Utf8Length(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 0xBC ("ü") is a sequence of 2. 0x80 to 0xC1 and
    // anything above 0xF4 cannot start one and give 0.
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

// A channel's name for a message: UTF-8 as it is, other bytes and control characters as "?".
std::string QuoteName(std::string_view s)
{
    constexpr size_t kMaxNameChars = 64;
    std::string out = "„";
    size_t chars = 0, i = 0;
    // The limit counts characters and a UTF-8 sequence is taken whole, so shortening does not cut
    // one in half.
    for (; i < s.size() && chars < kMaxNameChars; ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8Length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += '?';
            ++i;
        }
    }
    if (i < s.size())
        out += "…";
    return out + "“";
}

std::string AtLine(size_t line) { return "Zeile " + std::to_string(line) + ": "; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// A file that cannot be read on: the message says why.
struct Refused {
    std::string message;
};

// ---- input -----------------------------------------------------------------------------------------------

class Source {
public:
    virtual ~Source() = default;
    // Up to `n` bytes; 0 at the end. Throws Refused when reading fails.
    virtual size_t Read(char* to, size_t n) = 0;
};

class TextSource final : public Source {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    size_t Read(char* to, size_t n) override
    {
        // Once the text is used up `n` becomes 0, which is the end-of-input answer that Reader
        // expects.
        n = std::min(n, text_.size());
        std::memcpy(to, text_.data(), n);
        text_.remove_prefix(n);
        return n;
    }

private:
    std::string_view text_;
};

class FileSource final : public Source {
public:
    FileSource(int fd, ReadControl* control) : fd_(fd), control_(control) {}
    size_t Read(char* to, size_t n) override
    {
        // Checked before each read, so a cancel takes effect at the next refill. The exception
        // unwinds the parser to Parse, which turns it into the result's error; ReadRecording
        // recognises a cancel by that text.
        if (control_ && control_->cancel)
            throw Refused{kReadCancelled};
        for (;;) {
            const ssize_t got = ::read(fd_, to, n);
            if (got >= 0) {
                if (control_)
                    control_->done += static_cast<uint64_t>(got);
                return static_cast<size_t>(got);
            }
            // A signal may interrupt a read before any byte arrives; that is no failure, and the
            // loop tries again.
            if (errno != EINTR)
                throw Refused{"Die Datei kann nicht gelesen werden."};
        }
    }

private:
    int fd_;
    ReadControl* control_;
};

// Built at compile time and indexed by unsigned char: a char above 0x7F may be negative and would
// otherwise index before the table.
constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> a{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'})
        a[c] = true;
    return a;
}();

bool IsSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// The file a piece at a time: words for a VCD, lines for a trace. What it returns stays valid until the
// next call.
class Reader {
public:
    explicit Reader(Source& source) : source_(source), buf_(kChunk) {}

    // Line of the next character.
    size_t Line() const { return line_; }

    // Drops `prefix` when the file starts with it.
    void SkipPrefix(std::string_view prefix)
    {
        size_t from = pos_;
        // A read may return fewer bytes than asked for, so this goes on until the prefix can be
        // compared or the file ends. A file shorter than the prefix compares unequal and loses
        // nothing.
        while (end_ - pos_ < prefix.size() && Refill(from)) {
        }
        if (std::string_view(buf_.data() + pos_, end_ - pos_).substr(0, prefix.size()) == prefix)
            pos_ += prefix.size();
    }

    // The next character that is not white space, not taken; 0 at the end.
    char NextNonBlank()
    {
        for (;;) {
            const char* data = buf_.data();
            size_t pos = pos_, lines = 0;
            while (pos < end_ && IsSpace(data[pos])) {
                lines += data[pos] == '\n';
                ++pos;
            }
            pos_ = pos;
            line_ += lines;
            if (pos_ < end_)
                return data[pos_];
            size_t from = pos_;
            if (!Refill(from))
                return 0;
        }
    }

    // The next whitespace-separated word; empty at the end.
    std::string_view Word()
    {
        if (NextNonBlank() == 0)
            return {};
        wordLine_ = line_;
        // `start` has to go through Refill, which moves the word's beginning to the front of the
        // buffer and sets `start` to match. An index kept elsewhere would point at the wrong text
        // after that.
        size_t start = pos_;
        for (;;) {
            const char* data = buf_.data();
            size_t pos = pos_;
            while (pos < end_ && !IsSpace(data[pos]))
                ++pos;
            pos_ = pos;
            if (pos_ < end_)
                break;
            // Looked at when the buffered text ends inside the word, so it is a bound on how far
            // the buffer grows. Without it a file with no white space would be loaded whole.
            if (pos_ - start > kMaxWord)
                throw Refused{AtLine(wordLine_) + "Ein Wort ist länger als " + std::to_string(kMaxWord) +
                              " Zeichen: keine VCD-Datei, oder eine beschädigte."};
            if (!Refill(start))
                break;
        }
        return {buf_.data() + start, pos_ - start};
    }
    // Line of the word last returned.
    size_t WordLine() const { return wordLine_; }

    enum class LineStatus { Ok, End, TooLong };
    // The next line without its line feed; `take`: move past it, otherwise it is only looked at.
    LineStatus NextLine(std::string_view& line, bool take)
    {
        size_t start = pos_;
        // `scanned` marks how far the search for a line feed got, so after a refill only the new
        // bytes are searched.
        size_t scanned = pos_;
        for (;;) {
            const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
            if (nl) {
                const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data());
                line = {buf_.data() + start, at - start};
                if (take) {
                    pos_ = at + 1;
                    ++line_;
                }
                return LineStatus::Ok;
            }
            // No line feed among more than 4096 buffered characters: the line is given up here,
            // and not taken, rather than read on until one turns up.
            if (end_ - start > kMaxLine)
                return LineStatus::TooLong;
            const size_t before = start;
            scanned = end_;
            if (!Refill(start)) {
                // Nothing left at all is the end; text without a closing line feed still counts as
                // a line and is returned as one.
                if (start == end_)
                    return LineStatus::End;
                line = {buf_.data() + start, end_ - start};
                if (take)
                    pos_ = end_;
                return LineStatus::Ok;
            }
            // Follows the shift Refill made: with `start` at 60000 and `scanned` at 65536, the
            // line moves to 0 and the search goes on at 5536.
            scanned -= before - start;
        }
    }

private:
    // Keeps the bytes from `keep` on (moved to the front, `keep` and the position follow), reads more.
    // False at the end of the file.
    bool Refill(size_t& keep)
    {
        if (eof_)
            return false;
        if (keep > 0) {
            // memmove, as the two ranges may overlap. `keep` is 0 afterwards, so callers must use
            // the updated index, and string_views handed out before now show other text.
            std::memmove(buf_.data(), buf_.data() + keep, end_ - keep);
            end_ -= keep;
            pos_ -= std::min(pos_, keep);
            keep = 0;
        }
        // Grows only when the kept text leaves less than 32768 bytes free: with 40000 kept of
        // 65536, 25536 are free and the buffer doubles to 131072.
        if (buf_.size() - end_ < kChunk / 2)
            buf_.resize(buf_.size() * 2);
        const size_t got = source_.Read(buf_.data() + end_, buf_.size() - end_);
        if (got == 0) {
            eof_ = true;
            return false;
        }
        end_ += got;
        return true;
    }

    Source& source_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    size_t line_ = 1;
    size_t wordLine_ = 1;
};

bool PushByte(Recording& rec, RecordedByte b, uint64_t tick = 0)
{
    // At the limit the byte is refused and not stored; the callers turn the false into
    // TooManyBytesMessage and stop.
    if (rec.bytes.Size() >= kMaxRecordedBytes)
        return false;
    rec.bytes.Append(b, tick);
    return true;
}

std::string TooManyBytesMessage()
{
    return "Die Aufzeichnung enthält mehr als " + std::to_string(kMaxRecordedBytes / 1000000) +
           " Millionen Bytes für das Display; so viele werden nicht gelesen.";
}

// ---- our trace -------------------------------------------------------------------------------------------

std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// "AAAA VV" (blanks and tabs around and between the fields); false for anything else.
bool TraceLine(std::string_view line, uint16_t& address, uint8_t& value)
{
    line = Trim(line);
    const size_t gap = line.find_first_of(" \t");
    // The address has to be exactly four characters; a line with no gap gives npos and fails here
    // as well.
    if (gap != 4)
        return false;
    const std::string_view v = Trim(line.substr(gap));
    // The value takes all the rest, so a third field is refused: "0378 0C 1" leaves "0C 1", four
    // characters.
    if (v.size() != 2)
        return false;
    int digits[6];
    // Reads the six digits of both fields as one row: "0378 0C" gives 0, 3, 7, 8, 0, 12, so
    // address 0x0378 and value 0x0C. The outputs are written only once all six are valid.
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
        // Whatever the first line writes to becomes the base; the line then goes through the data
        // branch below like a later write.
        if (!haveBase_) {
            rec_.portAddress = base_ = address;
            haveBase_ = true;
        }
        if (other_.lines > 0) {
            // The cast keeps the sum in 16 bits: a base of 0xFFFF has its control register at
            // 0x0001.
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
            // Another address broke off the pending pulse, so its lines count as skipped. The
            // present write is then judged afresh and may itself start a new candidate.
            rec_.skippedLines += other_.lines;
            other_ = {};
        }
        if (address == base_) {
            // Only kept for now: several data writes before a pulse leave just the last one to be
            // recorded.
            data_ = value;
        } else if (address == static_cast<uint16_t>(base_ + 2)) {
            const bool low = (value & 1) != 0;
            // A byte is due on the change of bit 0 from 1 to 0 alone; writing the same level again
            // records nothing.
            const bool released = wrLow_ && !low;
            wrLow_ = low;
            if (released)
                return PushByte(rec_, {data_, (value & 4) != 0});
        } else {
            // Not counted as skipped yet, since it may be the first write to a moved port; `lines`
            // = 1 marks it as pending.
            other_ = {address, value, false, 1};
        }
        return true;
    }

    void End()
    {
        // A move still pending at the end did not complete its pulse, so its lines are counted as
        // skipped and the base stays.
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
        // Taken before NextLine, which moves the count on to the following line.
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
    // A file of well-formed lines without one whole pulse is an error, not an empty recording.
    if (rec.bytes.Empty())
        result.error = "Die Trace-Datei enthält kein Byte für das Display: kein Schreibimpuls (/WR, Steuerregister "
                       "Bit 0) am Port $" + Hex4(rec.portAddress) + " (Adresse der ersten Zeile).";
    return result;
}

// ---- value-change dumps ----------------------------------------------------------------------------------

// What a declared variable is to us.
enum class Role : uint8_t { None, Data, Wr, A0, Cs };

struct Variable {
    std::string name;  // as declared, for messages
    size_t scope = 0;  // index into the scope names
    Role role = Role::None;
    int width = 1;
    // Data: the data bit carried by each position of the value, rightmost first (-1: none).
    std::array<int8_t, 64> bitOf{};
};

// The line levels during one time step: 0, 1, or 2 for unknown (x, z, not dumped yet).
struct Lines {
    uint8_t data = 0;
    uint8_t a0 = 0;
    // Starts as unknown, so a first level of 1 is not taken for a rising edge; EndStep wants a 0
    // before it.
    uint8_t wr = 2;
    uint8_t cs = 0; // low unless a /CS channel says otherwise
};
bool OneOf(const std::string& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s == n)
            return true;
    return false;
}

// Splits "NAME[7:0]" or "NAME[3]"; false when there is no index.
bool SplitRange(const std::string& ref, std::string& base, int& msb, int& lsb)
{
    const size_t open = ref.find('[');
    if (open == std::string::npos || ref.back() != ']')
        return false;
    base = ref.substr(0, open);
    const std::string inner = ref.substr(open + 1, ref.size() - open - 2);
    int a = -1, b = -1;
    char extra;
    // `extra` catches trailing characters: "7:0" converts two fields, "7:0x" three and is refused.
    // A single index works the same way, "3" giving msb = lsb = 3.
    if (std::sscanf(inner.c_str(), "%d:%d%c", &a, &b, &extra) == 2) {
        msb = a;
        lsb = b;
    } else if (std::sscanf(inner.c_str(), "%d%c", &a, &extra) == 1) {
        msb = lsb = a;
    } else {
        return false;
    }
    return msb >= 0 && lsb >= 0 && msb < 1000 && lsb < 1000;
}

bool DataBase(const std::string& base) { return OneOf(base, {"D", "DB", "DATA"}); }

// Finds the role of a variable from its name, without regard to case.
void Classify(Variable& v)
{
    std::string name = Upper(v.name);
    std::string base;
    int msb = 0, lsb = 0;
    const bool ranged = SplitRange(name, base, msb, lsb);
    v.bitOf.fill(-1);
    if (v.width == 1) {
        int bit = -1;
        // One wire carries one data bit, named like D3, DB3 or D[3]. An index of 8 or more gets no
        // bit, matches none of the strobe names below and ends up without a role.
        if (ranged && DataBase(base) && msb == lsb)
            bit = msb;
        else if (name.size() == 2 && name[0] == 'D' && name[1] >= '0' && name[1] <= '9')
            bit = name[1] - '0';
        else if (name.size() == 3 && name[0] == 'D' && name[1] == 'B' && name[2] >= '0' && name[2] <= '9')
            bit = name[2] - '0';
        if (bit >= 0 && bit < 8) {
            v.role = Role::Data;
            v.bitOf[0] = static_cast<int8_t>(bit);
            return;
        }
        // An index on a single line says nothing here, so WR[0] is looked up as WR.
        if (ranged)
            name = base;
        if (OneOf(name, {"/WR", "WR", "NWR", "WR#", "~WR", "WR_N", "NSTROBE"}))
            v.role = Role::Wr;
        else if (OneOf(name, {"A0", "RS", "C/D", "NINIT"}))
            v.role = Role::A0;
        else if (OneOf(name, {"/CS", "CS", "NCS", "CS#", "~CS", "CS_N"}))
            v.role = Role::Cs;
        return;
    }
    // A bus: D[7:0], or a plain D of eight bits.
    if (v.width > static_cast<int>(v.bitOf.size()))
        return;
    if (!ranged) {
        if (!DataBase(name) || v.width != 8)
            return;
        // A bus without a range does not tell its order; at width 8 it is read as [7:0].
        msb = 7;
        lsb = 0;
    } else if (!DataBase(base) || std::abs(msb - lsb) + 1 != v.width) {
        return;
    }
    bool any = false;
    for (int j = 0; j < v.width; ++j) {
        // Position 0 is the rightmost character. D[7:0] gives it bit 0; D[0:7] counts the other
        // way, so it gets bit 7 and position 7 gets bit 0.
        const int index = msb >= lsb ? lsb + j : lsb - j;
        // Bits above D7 stay at -1: D[15:0] drives the bus with its low half, and D[15:8] gets no
        // role at all.
        if (index < 8) {
            v.bitOf[static_cast<size_t>(j)] = static_cast<int8_t>(index);
            any = true;
        }
    }
    if (any)
        v.role = Role::Data;
}

// "1 us", "10ns", "100 ps": seconds per time unit; 0 when it is none of these.
double TimescaleSeconds(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const std::string number = text.substr(0, i);
    const std::string unit = text.substr(i);
    // Stays 0 for a number other than 1, 10 or 100, so "5us" yields 0 times 1e-6 and is as unknown
    // to the caller as a bad unit.
    double factor = 0;
    if (number == "1")
        factor = 1;
    else if (number == "10")
        factor = 10;
    else if (number == "100")
        factor = 100;
    static const std::pair<const char*, double> units[] = {{"s", 1},     {"ms", 1e-3},  {"us", 1e-6},
                                                          {"ns", 1e-9},  {"ps", 1e-12}, {"fs", 1e-15}};
    for (const auto& [name, seconds] : units)
        if (unit == name)
            return factor * seconds;
    return 0;
}


class VcdParser {
public:
    explicit VcdParser(Reader& in) : in_(in) {}

    RecordingResult Run()
    {
        // Each stage runs only if the one before it succeeded, because it uses what that one left:
        // Header fills vars_, Check settles their roles, Body applies values to them. A failed
        // stage has already set its own message.
        if (Header() && Check() && Body() && result_.recording.bytes.Empty())
            result_.error = NoBytesMessage();
        // result_ is a member, so a plain return would copy all the bytes. The parser is spent
        // after this.
        return std::move(result_);
    }

private:
    bool Fail(std::string message)
    {
        result_.error = std::move(message);
        return false;
    }

    // The words up to "$end" of the section opened by `keyword`; `words` null: not kept. Kept words
    // are bounded: a declaration is short.
    bool Section(std::string_view keyword, size_t start, std::vector<std::string>* words)
    {
        size_t chars = 0;
        for (;;) {
            const std::string_view t = in_.Word();
            if (t.empty())
                return Fail(AtLine(start) + "Die Datei endet mitten in " + std::string(keyword) +
                            " (kein $end): die VCD-Datei ist abgeschnitten.");
            if (t == "$end")
                return true;
            if (words) {
                // One more for each word stands for the blank after it, so the limit follows the
                // length of the text.
                chars += t.size() + 1;
                if (chars > kMaxDeclaration)
                    return Fail(AtLine(start) + std::string(keyword) + " ist länger als " +
                                std::to_string(kMaxDeclaration) + " Zeichen (oder ohne $end).");
                words->emplace_back(t);
            }
        }
    }

    bool Header()
    {
        std::vector<std::string> words;
        for (;;) {
            const std::string_view t = in_.Word();
            const size_t line = in_.WordLine();
            if (t.empty())
                return Fail(AtLine(line) + "Die VCD-Datei endet vor $enddefinitions: der Kopf ist "
                                           "unvollständig, die Datei abgeschnitten.");
            words.clear();
            if (t == "$enddefinitions")
                return Section("$enddefinitions", line, nullptr);
            if (t == "$timescale") {
                if (!Section("$timescale", line, &words))
                    return false;
                // Joined without blanks, so "1 us" and "1us" both arrive as "1us".
                std::string joined;
                for (const std::string& w : words)
                    joined += w;
                scale_ = TimescaleSeconds(joined);
                if (scale_ == 0)
                    return Fail(AtLine(line) + "Unbekannte Zeitbasis " + Quote(joined) +
                                " (bekannt: 1, 10 oder 100 s, ms, us, ns, ps, fs).");
            } else if (t == "$var") {
                if (!Section("$var", line, &words))
                    return false;
                if (vars_.size() >= kMaxVariables)
                    return Fail(AtLine(line) + "Die VCD-Datei deklariert mehr als " + std::to_string(kMaxVariables) +
                                " Variablen; so viele werden nicht gelesen.");
                if (!Declare(words))
                    return Fail(AtLine(line) + "Unverständliche Variablendeklaration „$var …“.");
            } else if (t == "$scope") {
                if (!Section("$scope", line, &words))
                    return false;
                if (path_.size() >= kMaxScopeDepth)
                    return Fail(AtLine(line) + "Mehr als " + std::to_string(kMaxScopeDepth) +
                                " ineinander liegende Scopes.");
                // "$scope module name $end"; the name is what tells the scopes apart.
                std::string name;
                for (size_t i = 1; i < words.size(); ++i)
                    name += words[i];
                // Each entry holds the whole path, "top" and then "top.bus", so $upscope gets the
                // parent back by dropping the last one.
                path_.push_back(path_.empty() ? name : path_.back() + "." + name);
            } else if (t == "$upscope") {
                if (!Section("$upscope", line, nullptr))
                    return false;
                if (!path_.empty())
                    path_.pop_back();
            } else if (t.size() > 1 && t[0] == '$') {
                // $date, $version, $comment and others we have no use for.
                if (!Section(std::string(t), line, nullptr))
                    return false;
            } else {
                return Fail(AtLine(line) + Quote(t) + " gehört nicht in den Kopf einer VCD-Datei.");
            }
        }
    }

    bool Declare(const std::vector<std::string>& words)
    {
        // type, width, identifier, name (a name with spaces or a separate range comes in several words)
        if (words.size() < 4)
            return false;
        int width = 0;
        for (char c : words[1]) {
            // Checked before multiplying: the width is at most 100000 after this, so the next step
            // stays within 1000009.
            if (c < '0' || c > '9' || width > 100000)
                return false;
            width = width * 10 + (c - '0');
        }
        if (width < 1)
            return false;
        Variable v;
        v.width = width;
        for (size_t i = 3; i < words.size(); ++i)
            v.name += words[i];
        const std::string scope = path_.empty() ? std::string() : path_.back();
        // try_emplace hands a new scope the index scopes_.size() and gives a known one its old
        // index. The comparison below holds just for the new one, whose name is then added at that
        // place, so a scope closed and opened again stays one scope.
        v.scope = scopeIndex_.try_emplace(scope, scopes_.size()).first->second;
        if (v.scope == scopes_.size())
            scopes_.push_back(scope);
        Classify(v);
        const std::string& id = words[2];
        // Several variables may share one identifier.
        auto it = ids_.try_emplace(id).first;
        it->second.push_back(vars_.size());
        // An unordered_map keeps its elements in place when it grows, so this pointer stays good
        // while further identifiers are added.
        if (id.size() == 1)
            single_[static_cast<unsigned char>(id[0])] = &it->second;
        vars_.push_back(std::move(v));
        return true;
    }

    static std::string ScopeName(const std::string& scope)
    {
        return scope.empty() ? std::string("(außerhalb jedes Scopes)") : Quote(scope);
    }

    // The lines of one scope: a bus is taken from one scope only, so another D[7:0] or /WR elsewhere in
    // the file cannot mix in.
    struct Found {
        std::array<bool, 8> data{};
        bool role[5] = {};
        // Counts what is lacking of the ten lines needed: eight data bits, /WR and A0. /CS is
        // optional and not counted. A scope with D0 to D7 alone gives 2.
        size_t Missing() const
        {
            size_t n = static_cast<size_t>(std::count(data.begin(), data.end(), false));
            return n + !role[static_cast<size_t>(Role::Wr)] + !role[static_cast<size_t>(Role::A0)];
        }
        void Add(const Variable& v)
        {
            if (v.role == Role::Data) {
                for (int8_t b : v.bitOf)
                    if (b >= 0)
                        data[static_cast<size_t>(b)] = true;
            } else if (v.role != Role::None) {
                role[static_cast<size_t>(v.role)] = true;
            }
        }
    };

    bool Check()
    {
        std::vector<Found> found(scopes_.size());
        Found all;
        for (const Variable& v : vars_) {
            found[v.scope].Add(v);
            all.Add(v);
        }
        std::vector<size_t> whole;
        size_t best = 0;
        for (size_t s = 0; s < found.size(); ++s) {
            if (found[s].Missing() == 0)
                whole.push_back(s);
            // Strictly less, so the first of several equally good scopes is kept. `best` serves
            // only to name the missing lines.
            if (found[s].Missing() < found[best].Missing())
                best = s;
        }
        if (whole.size() > 1) {
            std::string names;
            for (size_t s : whole)
                names += (names.empty() ? "" : ", ") + ScopeName(scopes_[s]);
            return Fail("Die VCD-Datei enthält den Displaybus (D0–D7, /WR, A0) in mehreren Scopes: " + names +
                        ". Welcher gemeint ist, bleibt offen: bitte nur einen davon exportieren.");
        }
        // No scope holds the whole bus, but the file does, each line declared once (a simulation's dump
        // with the bus in one module and the strobes in another): nothing can mix in, so it is read whole.
        constexpr size_t kEveryScope = SIZE_MAX;
        // With no variables declared `found` is empty and found[best] would not exist; a fresh
        // Found stands in and lists every line as missing.
        if (whole.empty() && (all.Missing() != 0 || !EachLineOnce()))
            return Fail(MissingMessage(found.empty() ? Found() : found[best], all.Missing() == 0));
        const size_t chosen = whole.empty() ? kEveryScope : whole.front();
        bool taken[5] = {};
        const std::string* first[5] = {};
        for (Variable& v : vars_) {
            // With the role gone, values for this variable are still looked up but drive nothing.
            if (chosen != kEveryScope && v.scope != chosen) {
                v.role = Role::None;
                continue;
            }
            if (v.role != Role::None && v.role != Role::Data) {
                const auto r = static_cast<size_t>(v.role);
                // Two channels for one strobe (WR and /WR) would both drive it: which is meant stays open.
                if (taken[r] && Upper(*first[r]) != Upper(v.name)) {
                    // Indexed by Role, so the entries have to follow the enum's order; None and
                    // Data cannot come here.
                    static const char* const line[5] = {"", "", "/WR", "A0", "/CS"};
                    return Fail("Die VCD-Datei enthält im Scope " + ScopeName(scopes_[v.scope]) + " zwei Kanäle für " +
                                line[r] + ": " + QuoteName(*first[r]) + " und " + QuoteName(v.name) +
                                ". Welcher gemeint ist, bleibt offen: bitte nur einen davon exportieren.");
                }
                if (taken[r])
                    v.role = Role::None; // the same name once more: the first one is taken
                taken[r] = true;
                first[r] = &v.name;
            }
            // portLines_ starts true and survives only if /WR is nStrobe and A0 is nInit. It picks
            // the format in Body and the levels that EndStep latches, so one renamed channel
            // changes how the bytes are read.
            if (v.role == Role::Wr && Upper(v.name) != "NSTROBE")
                portLines_ = false;
            if (v.role == Role::A0 && Upper(v.name) != "NINIT")
                portLines_ = false;
        }
        hasCs_ = taken[static_cast<size_t>(Role::Cs)];
        return true;
    }

    // Every data bit and every other line of the bus declared at most once in the whole file.
    bool EachLineOnce() const
    {
        std::array<int, 8> data{};
        int role[5] = {};
        for (const Variable& v : vars_) {
            if (v.role == Role::Data) {
                // A bus counts for each bit it carries, so D[7:0] in one scope and a D3 in another
                // already clash on bit 3.
                for (int8_t b : v.bitOf)
                    if (b >= 0 && ++data[static_cast<size_t>(b)] > 1)
                        return false;
            } else if (v.role != Role::None && ++role[static_cast<size_t>(v.role)] > 1) {
                return false;
            }
        }
        return true;
    }

    // `f` is the scope that lacks the fewest lines. `spread`: the file as a whole has them all, so
    // the message must add why they still do not count together.
    std::string MissingMessage(const Found& f, bool spread) const
    {
        std::string missing;
        auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
        for (int b = 0; b < 8; ++b)
            if (!f.data[static_cast<size_t>(b)])
                add("D" + std::to_string(b));
        if (!f.role[static_cast<size_t>(Role::Wr)])
            add("/WR (oder WR, nWR, WR#)");
        if (!f.role[static_cast<size_t>(Role::A0)])
            add("A0 (oder RS, C/D)");
        std::vector<std::string> seen;
        for (const Variable& v : vars_)
            seen.push_back(v.name);
        std::string message = "In der VCD-Datei fehlen Kanäle des Displaybusses: " + missing + ". Vorhanden: " +
                              ChannelList(seen) +
                              ". Die Kanalnamen zählen ohne Rücksicht auf Groß- und Kleinschreibung.";
        if (spread)
            message += " Die Kanäle verteilen sich auf mehrere Scopes, und einige gibt es mehrfach: Sie zählen dann "
                       "nur in einem Scope zusammen.";
        return message;
    }

    const std::vector<size_t>* Find(std::string_view id) const
    {
        // Identifiers of one character are looked up in a table, without building a string for the
        // map; a null entry means undeclared.
        if (id.size() == 1)
            return single_[static_cast<unsigned char>(id[0])];
        auto it = ids_.find(std::string(id));
        return it == ids_.end() ? nullptr : &it->second;
    }

    // A scalar change ("1!"): the common case in a logic analyser's dump, kept short.
    void ApplyScalar(const std::vector<size_t>& which, char c)
    {
        // Unknown levels (x, z) become 2. For data and A0 that reads as 0; for /WR it is neither
        // side of an edge, and for /CS it is not low.
        const uint8_t level = c == '0' ? 0 : c == '1' ? 1 : 2;
        for (size_t index : which) {
            const Variable& v = vars_[index];
            switch (v.role) {
            case Role::Data:
                if (v.width == 1) {
                    const auto mask = static_cast<uint8_t>(1u << v.bitOf[0]);
                    now_.data = static_cast<uint8_t>(level == 1 ? now_.data | mask : now_.data & ~mask);
                } else {
                    // A bus takes the one character as a whole value. Apply goes through the full
                    // list, repeating the lines set so far with the same levels, so this loop has
                    // nothing left to do after it.
                    Apply(which, std::string_view(&c, 1));
                    return;
                }
                break;
            case Role::Wr: now_.wr = level; break;
            case Role::A0: now_.a0 = level == 1; break;
            case Role::Cs: now_.cs = level; break;
            case Role::None: break;
            }
        }
    }

    // One value (rightmost character = position 0) onto the lines it drives.
    void Apply(const std::vector<size_t>& which, std::string_view value)
    {
        for (size_t index : which) {
            const Variable& v = vars_[index];
            if (v.role == Role::None)
                continue;
            // Missing leading positions: 0, or x/z when the value starts with one.
            const char fill = (value[0] == 'x' || value[0] == 'X' || value[0] == 'z' || value[0] == 'Z') ? 'x' : '0';
            for (int j = 0; j < v.width; ++j) {
                // For b101 on D[7:0], positions 0, 1 and 2 read 1, 0 and 1 and the rest take the
                // fill 0, which sets the data to 0x05.
                const char c = static_cast<size_t>(j) < value.size() ? value[value.size() - 1 - static_cast<size_t>(j)] : fill;
                const uint8_t level = c == '0' ? 0 : c == '1' ? 1 : 2;
                switch (v.role) {
                case Role::Data:
                    if (j < static_cast<int>(v.bitOf.size()) && v.bitOf[static_cast<size_t>(j)] >= 0) {
                        const auto mask = static_cast<uint8_t>(1u << v.bitOf[static_cast<size_t>(j)]);
                        now_.data = static_cast<uint8_t>(level == 1 ? now_.data | mask : now_.data & ~mask);
                    }
                    break;
                case Role::Wr: if (j == 0) now_.wr = level; break;
                case Role::A0: if (j == 0) now_.a0 = level == 1; break;
                case Role::Cs: if (j == 0) now_.cs = level; break;
                case Role::None: break;
                }
            }
        }
    }

    // End of a time step: the controller latches D0-D7 and A0 as /WR rises. A logic analyser's sample
    // may already show the next byte in the very step of the edge, so its levels are taken from while /WR
    // was low. Our own dump has one port write per step, taken as the module takes it: A0 as /WR returns.
    bool EndStep()
    {
        // Compares the levels at the end of two steps, so the order of changes within a step does
        // not matter. With /WR going low in #10 and high in #20, a bus dump records one byte at
        // tick 20 with the data as it stood at the end of #10. An unknown /WR or /CS before the
        // edge records nothing.
        if (before_.wr == 0 && now_.wr == 1 && (!hasCs_ || before_.cs == 0)) {
            const Lines& at = portLines_ ? now_ : before_;
            // time_ is still the time of the step being closed: Time moves it on only after this.
            if (!PushByte(result_.recording, {at.data, at.a0 == 1}, time_))
                return Fail(TooManyBytesMessage());
        }
        before_ = now_;
        return true;
    }

    bool Time(std::string_view t, size_t line, bool& haveTime)
    {
        if (t.size() < 2)
            return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
        uint64_t time = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9')
                return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
            const auto digit = static_cast<uint64_t>(t[i] - '0');
            // Tests before multiplying: with 1844674407370955161 read so far a further 5 still
            // fits and a 6 does not.
            if (time > UINT64_MAX / 10 || (time == UINT64_MAX / 10 && digit > UINT64_MAX % 10)) {
                // Reads the rest so that a later character that is no digit is reported as an
                // unintelligible time and not as one that is too large.
                while (++i < t.size())
                    if (t[i] < '0' || t[i] > '9')
                        return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
                return Fail(AtLine(line) + "Der Zeitpunkt " + Quote(t) + " ist zu groß (höchstens #" +
                            std::to_string(UINT64_MAX) + ").");
            }
            time = time * 10 + digit;
        }
        if (haveTime && time < time_)
            return Fail(AtLine(line) + "Der Zeitpunkt " + std::string(t) + " liegt vor dem vorigen (#" +
                        std::to_string(time_) + "): die Zeiten müssen aufsteigen.");
        // A repeated time continues the same step. The first one closes the values dumped ahead of
        // it, which only sets the starting levels: /WR counted as unknown before them, so no byte
        // can come of it.
        if ((!haveTime || time > time_) && !EndStep())
            return false;
        time_ = time;
        haveTime = true;
        return true;
    }

    bool Body()
    {
        Recording& rec = result_.recording;
        rec.format = portLines_ ? RecordingFormat::PortVcd : RecordingFormat::BusVcd;
        // Has to come before the first EndStep: replacing the bytes later would drop those
        // recorded. scale_ is final by now, as the header has been read.
        rec.bytes = RecordedBytes(TimeBase::SecondsPerTick(scale_));
        bool haveTime = false;
        std::string value;
        for (;;) {
            const std::string_view t = in_.Word();
            const size_t line = in_.WordLine();
            if (t.empty())
                break;
            const char c = t[0];
            if (c == '#') {
                if (!Time(t, line, haveTime))
                    return false;
            } else if (c == '$') {
                // A comment's words must be passed over here, or they would be taken for values.
                // The dump keywords only frame ordinary value changes, so they and their $end are
                // skipped and the changes go through this same loop.
                if (t == "$comment") {
                    if (!Section("$comment", line, nullptr))
                        return false;
                } else if (t != "$dumpvars" && t != "$dumpall" && t != "$dumpon" && t != "$dumpoff" &&
                           t != "$end") {
                    return Fail(AtLine(line) + Quote(t) + " gehört nicht in die Werte einer VCD-Datei.");
                }
            } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
                if (t.size() < 2)
                    return Fail(AtLine(line) + "Wertänderung " + Quote(t) + " ohne Bezeichner.");
                const auto* which = Find(t.substr(1));
                if (!which)
                    return Fail(AtLine(line) + "Bezeichner " + Quote(t.substr(1)) + " ist nicht deklariert.");
                ApplyScalar(*which, c);
            } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
                value.assign(t); // the next word replaces the reader's text
                const std::string_view id = in_.Word();
                if (id.empty())
                    return Fail(AtLine(line) + "Die Datei endet mitten in der Wertänderung " + Quote(value) +
                                ": die VCD-Datei ist abgeschnitten.");
                const auto* which = Find(id);
                if (!which)
                    return Fail(AtLine(in_.WordLine()) + "Bezeichner " + Quote(id) + " ist nicht deklariert.");
                // Reals drive no line, but their identifier is still read and has to be declared.
                if (c == 'b' || c == 'B') {
                    const std::string_view bits = std::string_view(value).substr(1);
                    if (bits.empty() || bits.find_first_not_of("01xXzZ") != std::string_view::npos)
                        return Fail(AtLine(line) + "Unverständlicher Wert " + Quote(value) + ".");
                    Apply(*which, bits);
                }
            } else {
                return Fail(AtLine(line) + "Unverständliche Wertänderung " + Quote(t) + ".");
            }
        }
        // No further time follows the last step, so it is closed here; a rising edge in it would
        // be lost otherwise.
        return EndStep();
    }

    std::string NoBytesMessage() const
    {
        return hasCs_ ? "Die VCD-Datei enthält kein Byte für das Display: keine steigende Flanke von /WR, "
                        "während /CS low war."
                      : "Die VCD-Datei enthält kein Byte für das Display: keine steigende Flanke von /WR.";
    }

    Reader& in_;
    RecordingResult result_;
    std::vector<Variable> vars_;
    std::unordered_map<std::string, std::vector<size_t>> ids_;
    std::array<const std::vector<size_t>*, 256> single_{};
    std::vector<std::string> path_;   // the scopes open, each as its full dotted name
    std::vector<std::string> scopes_; // every scope that declares a variable
    std::map<std::string, size_t> scopeIndex_;
    double scale_ = 1e-9; // no $timescale: nanoseconds, as the usual viewers assume
    bool portLines_ = true;
    bool hasCs_ = false;
    uint64_t time_ = 0;
    Lines before_, now_;
};

// Text lines ahead of a VCD's first "$" (sigrok-cli writes "META samplerate: …" there): printable only.
bool PreludeText(std::string_view line)
{
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 on pass, so UTF-8 text is accepted; control characters other than tab
        // and carriage return are refused.
        if (c < 0x20 && c != '\t' && c != '\r')
            return false;
        if (c == 0x7F)
            return false;
    }
    return true;
}

RecordingResult Parse(Source& source)
{
    RecordingResult result;
    try {
        Reader in(source);
        in.SkipPrefix("\xEF\xBB\xBF"); // the byte-order mark some editors write
        const char* notOne = "Die Datei ist keine Aufzeichnung: erwartet wird eine Trace-Datei (Zeilen „AAAA VV“, "
                             "Adresse und Wert hexadezimal), ein Value Change Dump (VCD, beginnt mit „$“) oder eine "
                             "sigrok-Sitzung (.sr, ein ZIP-Archiv, das mit „PK“ beginnt).";
        for (int prelude = 0;; ++prelude) {
            // Only looks, so the "$" is still there for the parser. White space and empty lines
            // ahead are dropped and not counted as prelude.
            const char first = in.NextNonBlank();
            if (first == 0) {
                result.error = prelude == 0 ? "Die Datei ist leer." : notOne;
                return result;
            }
            if (first == '$')
                return VcdParser(in).Run();
            std::string_view line;
            // Looked at without taking it, so that ParseTrace reads this line again as its first
            // and gets the base address from it.
            const Reader::LineStatus status = in.NextLine(line, false);
            uint16_t address;
            uint8_t value;
            if (status == Reader::LineStatus::Ok && prelude == 0 && TraceLine(line, address, value))
                return ParseTrace(in);
            // After text ahead of it a trace line is refused instead of being read: only a VCD may
            // have a prelude. At most 16 lines pass; a seventeenth that does not start with "$"
            // ends the search.
            if (status != Reader::LineStatus::Ok || prelude >= kMaxPreludeLines || !PreludeText(line) ||
                TraceLine(line, address, value)) {
                result.error = notOne;
                return result;
            }
            in.NextLine(line, true);
        }
    } catch (const Refused& refused) {
        result = {};
        result.error = refused.message;
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "Zu wenig Speicher für diese Aufzeichnung.";
    }
    return result;
}

RecordingResult Finished(RecordingResult result)
{
    if (!result.Ok())
        result.recording = {}; // nothing half-read leaves here
    return result;
}

std::string OpenFailure(int error)
{
    const std::string start = "Die Datei kann nicht geöffnet werden: ";
    switch (error) {
    case ENOENT:
    case ENOTDIR: return start + "sie wurde nicht gefunden.";
    case EACCES:
    case EPERM: return start + "keine Berechtigung zum Lesen.";
    case EISDIR: return start + "das ist ein Ordner.";
    case ELOOP: return start + "zu viele symbolische Verknüpfungen.";
    case ENAMETOOLONG: return start + "der Name ist zu lang.";
    default: return start + "Fehler " + std::to_string(error) + ".";
    }
}

} // namespace

std::string QuoteExcerpt(std::string_view s) { return Quote(s); }

std::string ChannelList(const std::vector<std::string>& names)
{
    constexpr size_t kShown = 12;
    if (names.empty())
        return "keine";
    std::string out;
    for (size_t i = 0; i < names.size() && i < kShown; ++i)
        out += (i == 0 ? "" : ", ") + QuoteName(names[i]);
    if (names.size() > kShown)
        out += " und " + std::to_string(names.size() - kShown) + " weitere";
    return out;
}

BusChannel BusChannelRole(const std::string& name)
{
    // The width stays at its default of 1, so the name is judged as one wire: "D3" is data bit 3,
    // while "D[7:0]" gets no role.
    Variable v;
    v.name = name;
    Classify(v);
    BusChannel c;
    switch (v.role) {
    case Role::Data: c.line = BusLine::Data; c.bit = v.bitOf[0]; break;
    case Role::Wr: c.line = BusLine::Wr; break;
    case Role::A0: c.line = BusLine::A0; break;
    case Role::Cs: c.line = BusLine::Cs; break;
    case Role::None: break;
    }
    const std::string upper = Upper(name);
    c.portName = (v.role == Role::Wr && upper == "NSTROBE") || (v.role == Role::A0 && upper == "NINIT");
    return c;
}

std::string FormatName(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::Trace: return "Trace-Datei";
    case RecordingFormat::PortVcd: return "VCD der Portleitungen";
    case RecordingFormat::BusVcd: return "VCD des Displaybusses";
    case RecordingFormat::SigrokSession: return "sigrok-Sitzung";
    }
    return {};
}

RecordingResult ParseRecording(std::string_view text)
{
    TextSource source(text);
    return Finished(Parse(source));
}

RecordingResult ReadRecording(const std::string& path, ReadControl* control)
{
    if (LooksLikeZip(path))
        return ReadSigrokSession(path, control);
    RecordingResult result;
    // Not blocking at the open: a FIFO would wait for a writer there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = OpenFailure(errno);
        return result;
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so it describes the very file that will be
    // read, even if the path comes to name another one meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        // Opening a folder for reading succeeds, so open gives no EISDIR; it is passed by hand to
        // get the matching message.
        result.error = folder ? OpenFailure(EISDIR)
                              : "Die Datei kann nicht geöffnet werden: sie ist keine gewöhnliche Datei, sondern "
                                "eine benannte Pipe, ein Gerät oder ein Socket.";
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (control)
        control->total = static_cast<uint64_t>(st.st_size);
    FileSource source(fd, control);
    result = Finished(Parse(source));
    // Both are needed: a cancel that comes after the last read leaves a complete result, and
    // another error stays that error.
    result.cancelled = control && control->cancel && result.error == kReadCancelled;
    ::close(fd);
    return result;
}

// ---- replay ----------------------------------------------------------------------------------------------

namespace {
constexpr size_t kMinInterval = 4096;
constexpr size_t kMaxSnapshots = 256; // about 90 KB each
} // namespace

// The distance between kept states is the size divided by 256, rounded up, but at least 4096:
// 100000 bytes give 4096, 16000000 give 62500. It is worked out from rec_, since `recording` has
// been moved from.
Replay::Replay(Recording recording, const Module& initial)
    : rec_(std::move(recording)), module_(initial),
      interval_(std::max(kMinInterval, (rec_.bytes.Size() + kMaxSnapshots - 1) / kMaxSnapshots))
{
    module_.SetFlushListener(nullptr);
    // snapshots_[k] is the module after k * interval_ bytes. This first one, for position 0, is
    // there from the start, so Seek can rely on size() - 1.
    snapshots_.push_back(module_);
}

void Replay::Seek(size_t position)
{
    position = std::min(position, rec_.bytes.Size());
    // Going forward by one interval or less just plays on; going back needs a kept state, since
    // the module is only fed forward here.
    if (position < pos_ || position - pos_ > interval_) {
        // The last kept state at or before the target. With an interval of 4096 and three states
        // kept, a seek from 100 to 10000 gets k = 2, loads the state at 8192 and plays 1808 bytes.
        const size_t k = std::min(position / interval_, snapshots_.size() - 1);
        // Going forward, a state is loaded only when it lies ahead of the present position;
        // otherwise playing on from here is no longer.
        if (position < pos_ || k * interval_ > pos_) {
            module_ = snapshots_[k];
            pos_ = k * interval_;
        }
    }
    while (pos_ < position) {
        // Up to the next kept state at most.
        const size_t to = std::min(position, (pos_ / interval_ + 1) * interval_);
        rec_.bytes.ForEach(pos_, to, [this](uint8_t value, bool command) { module_.Receive(command, value); });
        pos_ = to;
        // A state is added only if it is the next one missing. The stops at each multiple mean
        // that none is left out, and a stretch played again adds none twice.
        if (pos_ % interval_ == 0 && snapshots_.size() == pos_ / interval_)
            snapshots_.push_back(module_);
    }
}

// A position of pos_ means that the bytes before it have been received. The search starts one
// further, so a command at pos_ itself is passed over, and Size() comes back when none follows.
size_t Replay::NextCommand() const { return rec_.bytes.NextCommand(pos_ + 1); }

size_t Replay::PreviousCommand() const
{
    // Looks strictly before pos_; with no command there the answer is the start, 0.
    const size_t i = rec_.bytes.PreviousCommand(pos_);
    return i == SIZE_MAX ? 0 : i;
}

} // namespace sim
