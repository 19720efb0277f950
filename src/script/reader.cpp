// SPDX-License-Identifier: GPL-3.0-or-later
// The script reader: one pass over the text, no allocation per line; a million lines are read in well
// under a second.
#include "script.h"

#include "commands.h"
#include "outputfile.h"
#include "textpage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace script {

namespace {

namespace cmd = drv::cmd;

// Folds ASCII letters only and leaves other bytes alone, so the bytes of a UTF-8 character pass
// unchanged and no locale is involved.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores case on the side of `a` only. `b` must already be in capitals, since a lower-case letter
// in it can match nothing: "mwrite" matches "MWRITE", but not the other way round.
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != b[i])
            return false;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex of 1 to `maxDigits` digits, "0x" allowed in front; -1 when the token is not one.
long ParseHex(std::string_view t, size_t maxDigits)
{
    // The prefix does not count towards `maxDigits`, so "0x1A" passes with a limit of 2 and gives
    // 1 * 16 + 10 = 26. A bare "0x" keeps its x and fails as a digit below.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.remove_prefix(2);
    if (t.empty() || t.size() > maxDigits)
        return -1;
    long v = 0;
    for (char c : t) {
        const int d = HexDigit(c);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

// Decimal, without sign; -1 when not a number or above `max`.
long ParseDecimal(std::string_view t, long max)
{
    // Twelve digits at most, leading zeros included, keep the sum within a 64-bit long, so the
    // range can be tested once at the end.
    if (t.empty() || t.size() > 12)
        return -1;
    long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v <= max ? v : -1;
}

std::string Hex2(unsigned v)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Bits each parameter may have set; a value beyond is warned about (the controller ignores those bits).
struct RangeRule {
    // The command byte the rule belongs to; a command may have several rules, one for each
    // parameter concerned.
    uint8_t code;
    // Position of the parameter, counted from 0.
    int index;
    uint8_t mask;
    // German name and range of the parameter, put into the warning as it stands.
    const char* what;
};
constexpr RangeRule kRanges[] = {
    {cmd::kSystemSet, 0, 0x3F, "P1 (Bits 0–5)"},    {cmd::kSystemSet, 1, 0x8F, "P2 (WF, FX 0–F)"},
    {cmd::kSystemSet, 2, 0x0F, "P3 (FY 0–F)"},      {cmd::kCsrForm, 0, 0x0F, "CRX (0–F)"},
    {cmd::kCsrForm, 1, 0x8F, "CM/CRY (CM, CRY 0–F)"}, {cmd::kOverlay, 0, 0x1F, "P1 (Bits 0–4)"},
    {cmd::kHdotScr, 0, 0x07, "P1 (0–7 Punkte)"},
};

// Parameter counts that leave nothing half set; DISP ON/OFF and CSRW work with fewer.
bool CompleteCount(uint8_t code, size_t n, std::string& expected)
{
    switch (code) {
    case cmd::kSystemSet: expected = "8"; return n == 8;
    case cmd::kCsrForm:
    case cmd::kCgramAdr: expected = "2"; return n == 2;
    case cmd::kOverlay:
    case cmd::kHdotScr: expected = "1"; return n == 1;
    case cmd::kScroll: expected = "3, 6, 8 oder 10"; return n == 3 || n == 6 || n == 8 || n == 10;
    default: return true;
    }
}

constexpr const char* kWhatCommand =
    "erwartet wird ein Befehlsname (SYSTEM SET, SCROLL, CSRFORM, CGRAM ADR, CSRDIR, OVLAY, HDOT SCR, DISP ON, "
    "DISP OFF, CSRW, CSRR, MWRITE, MREAD, SLEEP IN), C oder D mit Bytes, STATUS, PAUSE oder # für einen Kommentar";

// Turns the text into bus values and steps. Run cuts it into lines, Line picks the command by its
// first word, and the command methods read tokens through AtEnd and Word, then append through Emit
// and Read or push a pause step. They share one position in the current line, `at_`, so the order
// of token calls matters. Most methods that can fail return the false of Fail, and Run stops after
// the line in which an error was recorded. An object serves for one Run.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Script Run()
    {
        // A byte-order mark would otherwise stick to the first word, and no command name would
        // match it.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        // A line ends at LF, CR LF or a lone CR, as editors show it: in a file saved with CR alone, "D 30\rD 31"
        // would otherwise be one line whose second D reads as the byte 0D.
        size_t nl = 0; // the next LF at or after pos_ (text_.size(): none), looked up again only once passed
        bool nlKnown = false;
        while (pos_ < text_.size() && script_.ok) {
            const char* start = text_.data() + pos_;
            // The position of the LF is kept across lines that end in a lone CR. Searching again
            // for every line would scan the rest of a CR-only file each time and make the run time
            // quadratic.
            if (!nlKnown || nl < pos_) {
                const void* p = std::memchr(start, '\n', text_.size() - pos_);
                nl = p ? static_cast<size_t>(static_cast<const char*>(p) - text_.data()) : text_.size();
                nlKnown = true;
            }
            size_t end = nl;
            // Searched only as far as the LF, so a CR of a later line is not taken for the end of
            // this one.
            if (const void* cr = std::memchr(start, '\r', nl - pos_))
                end = static_cast<size_t>(static_cast<const char*>(cr) - text_.data());
            // Continues after the LF, after both characters of a CR LF, or after a lone CR. In
            // "A\r\nB" the CR is at 1 and the LF at 2, so the next line starts at 3 and no empty
            // line is counted in between.
            pos_ = end == nl ? nl + 1 : end + 1 == nl ? nl + 1 : end + 1;
            // Without a further LF `nl` equals the text size and the line above yields one more
            // than that.
            pos_ = std::min(pos_, text_.size());
            ++line_;
            lineText_ = std::string_view(start, end - static_cast<size_t>(start - text_.data()));
            at_ = 0;
            Line();
        }
        script_.lines = line_;
        // A script with an error yields nothing to send, not even the lines before the error. The
        // error, the warnings so far and the line count stay.
        if (!script_.ok) {
            script_.bus.clear();
            script_.steps.clear();
            script_.lineStarts.clear();
        }
        // Empties the member, so a second Run on the same object would not start from a fresh
        // script.
        return std::move(script_);
    }

private:
    // ---- tokens ---------------------------------------------------------------------------------------

    void SkipBlanks()
    {
        while (at_ < lineText_.size() && (lineText_[at_] == ' ' || lineText_[at_] == '\t' || lineText_[at_] == '\r'))
            ++at_;
    }
    // Also moves `at_` past blanks. Callers rely on this: after false, `at_` stands on the first
    // character of the next token, and after true it is the place to report something missing.
    bool AtEnd()
    {
        SkipBlanks();
        return at_ >= lineText_.size() || lineText_[at_] == '#';
    }
    // The next word, up to a blank or a comment.
    std::string_view Word()
    {
        SkipBlanks();
        // Remembered for messages; the next call overwrites it, so a caller that needs the place
        // of an earlier word must copy it first.
        tokenAt_ = at_;
        while (at_ < lineText_.size() && lineText_[at_] != ' ' && lineText_[at_] != '\t' && lineText_[at_] != '\r' &&
               lineText_[at_] != '#')
            ++at_;
        return lineText_.substr(tokenAt_, at_ - tokenAt_);
    }

    // Converts a byte offset to a column counted from 1 in characters: UTF-8 continuation bytes
    // (10xxxxxx) add nothing. After "µs", three bytes long, the column is 3.
    int Column(size_t offset) const
    {
        int column = 1;
        for (size_t i = 0; i < offset && i < lineText_.size(); ++i)
            column += (static_cast<unsigned char>(lineText_[i]) & 0xC0) != 0x80;
        return column;
    }

    // A piece of the line for a message, shortened, never inside a character. What cannot be seen (control
    // characters, a no-break space, a byte-order mark) or is no UTF-8 is named: "SYSTEM<U+00A0>SET" would
    // else read as the very name the message asks for.
    static std::string Quote(std::string_view t)
    {
        std::string s;
        size_t i = 0;
        while (i < t.size()) {
            const unsigned char c = static_cast<unsigned char>(t[i]);
            // Length of the sequence according to its lead byte; 0 marks a byte that cannot start
            // one. The loop below also sets 0 when a continuation byte is absent or wrong.
            size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
            char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
            for (size_t k = 1; k < len; ++k) {
                if (i + k >= t.size() || (static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) {
                    len = 0;
                    break;
                }
                cp = cp << 6 | (static_cast<unsigned char>(t[i + k]) & 0x3F);
            }
            // At most 24 bytes of the token are quoted. The test comes before the character is
            // appended, so one that would cross the limit is left out whole.
            if (i + std::max<size_t>(len, 1) > 24)
                break;
            char named[16];
            if (len == 0) {
                std::snprintf(named, sizeof named, "<Byte %02X>", c);
                s += named;
                // Only the bad byte is skipped, so a valid character right after it is still shown
                // as such.
                ++i;
                continue;
            }
            const bool invisible = cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
                                   (cp >= 0x2028 && cp <= 0x202F) || cp == 0x2060 || cp == 0xFEFF;
            // The bytes C2 A0, for example, decode to 2 * 64 + 32 = A0 and appear as <U+00A0>.
            if (invisible) {
                std::snprintf(named, sizeof named, "<U+%04X>", static_cast<unsigned>(cp));
                s += named;
            } else {
                s.append(t.substr(i, len));
            }
            i += len;
        }
        // Something is left over only when the length limit ended the loop.
        if (i < t.size())
            s += "…";
        return "„" + s + "“";
    }

    // Records the first error only; later calls leave it as it is. The result is false in every
    // case, so that a method can report and give up in one return statement.
    bool Fail(size_t offset, std::string message)
    {
        if (script_.ok) {
            script_.ok = false;
            script_.error = {line_, Column(offset), std::move(message)};
        }
        return false;
    }
    // Unlike Fail, this lets reading go on, and the bytes concerned are still sent.
    void Warn(size_t offset, std::string message)
    {
        script_.warnings.push_back({line_, Column(offset), std::move(message)});
    }

    // `after` is the German phrase for what came before, set into the message between "nach" and
    // "wird".
    bool ExpectEnd(const std::string& after)
    {
        if (AtEnd())
            return true;
        const std::string_view rest = Word();
        return Fail(tokenAt_, "nach " + after + " wird das Zeilenende (oder #) erwartet, nicht " + Quote(rest));
    }

    // ---- bytes and steps ------------------------------------------------------------------------------

    void Emit(uint16_t value)
    {
        // One entry for each line that puts out bytes, holding the index of its first one. Both
        // numbers grow from entry to entry, which the binary search in LineOfByte depends on.
        if (script_.lineStarts.empty() || script_.lineStarts.back().line != line_)
            script_.lineStarts.push_back({script_.bus.size(), line_});
        // Writes that follow each other share one step, even across lines; a read or a pause in
        // between starts a new one. "C 46" followed by "D 10 20" makes a single step of 3 values,
        // whose line is that of the C.
        if (script_.steps.empty() || script_.steps.back().kind != Step::Kind::Write) {
            Step s;
            s.line = line_;
            s.first = script_.bus.size();
            script_.steps.push_back(s);
        }
        script_.bus.push_back(value);
        ++script_.steps.back().count;
    }
    // Adds a step without bus values. The command byte that asks for the data must have been
    // emitted before, because the steps keep their order.
    void Read(ReadKind kind, size_t count)
    {
        Step s;
        s.kind = Step::Kind::Read;
        s.read = kind;
        s.line = line_;
        s.count = count;
        script_.steps.push_back(s);
    }

    // Hex bytes to the end of the line; `addresses`: four digits are an address, sent low byte first.
    bool Bytes(const std::string& name, bool addresses, std::vector<uint8_t>& out, std::vector<size_t>* at = nullptr)
    {
        while (!AtEnd()) {
            const std::string_view t = Word();
            // Three or four digits make an address, "0x" not counted: CSRW 0x12 is a byte as CSRW 12 is.
            const bool prefixed = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
            // 1A00 becomes 00 1A, and the three digits 1A0 become A0 01. A long token that is no
            // hex number gives -1 here, then fails the two-digit test below and ends in the error
            // message.
            const long four = addresses && t.size() - (prefixed ? 2 : 0) >= 3 ? ParseHex(t, 4) : -1;
            if (four >= 0) {
                out.push_back(static_cast<uint8_t>(four & 0xFF));
                out.push_back(static_cast<uint8_t>(four >> 8));
                if (at)
                    at->insert(at->end(), 2, tokenAt_);
                continue;
            }
            const long v = ParseHex(t, 2);
            if (v < 0)
                return Fail(tokenAt_, std::string("nach ") + name + " wird " +
                                          (addresses ? "eine Adresse (vier Hex-Ziffern, z. B. 1A00) oder " : "") +
                                          "ein Byte in Hex (00 bis FF) erwartet, nicht " + Quote(t));
            out.push_back(static_cast<uint8_t>(v));
            if (at)
                at->push_back(tokenAt_);
        }
        return true;
    }

    // A command by name and its parameter bytes, with the decoder's warnings.
    bool Named(const cmd::CommandName& c)
    {
        // These commands have a syntax of their own. The test assumes that the four direction
        // codes follow one another without a gap.
        if (c.code >= cmd::kCsrDirRight && c.code <= cmd::kCsrDirDown)
            return CsrDir();
        if (c.code == cmd::kMWrite)
            return MWrite();
        if (c.code == cmd::kMRead) {
            const long n = Count("MREAD", false);
            if (n < 0)
                return false;
            // The command goes out before the read step, and only once the count has been
            // accepted.
            Emit(kCommand | c.code);
            Read(ReadKind::Memory, static_cast<size_t>(n));
            return true;
        }
        if (c.code == cmd::kCsrR) {
            if (!ExpectEnd("CSRR"))
                return false;
            Emit(kCommand | c.code);
            Read(ReadKind::Cursor, 2);
            return true;
        }
        params_.clear();
        columns_.clear();
        // Line has set `tokenAt_` to the command name; reading the parameters overwrites it.
        const size_t nameAt = tokenAt_;
        // All parameters are read before the first Emit, so a line with a bad token puts out
        // nothing.
        if (!Bytes(c.name, c.code == cmd::kCsrW || c.code == cmd::kCgramAdr, params_, &columns_))
            return false;
        Emit(kCommand | c.code);
        for (uint8_t p : params_)
            Emit(p);
        const size_t n = params_.size();
        const size_t max = static_cast<size_t>(c.params);
        // The surplus bytes have been emitted all the same; the warning points at the first of
        // them.
        if (n > max) {
            const size_t over = n - max;
            Warn(columns_[max], std::string(c.name) + (max == 0 ? " nimmt keine Parameter" : " nimmt " + std::to_string(max) + " Parameter") +
                                    ": " + (over == 1 ? "1 Byte dahinter übergeht" : std::to_string(over) + " Bytes dahinter übergeht") +
                                    " der Controller");
        }
        std::string expected;
        // With too many parameters the warning above is enough, so this one is limited to n <=
        // max. It points at the last parameter given, or at the name if there is none.
        if (!CompleteCount(c.code, n, expected) && n < max + 1)
            Warn(n ? columns_[n - 1] : nameAt, std::string(c.name) + " mit " + std::to_string(n) + " Parameter" +
                                                   (n == 1 ? "" : "n") + ", erwartet " + expected +
                                                   ": was fehlt, behält seinen bisherigen Wert");
        // A bit outside the mask triggers the warning: CSRFORM 17 07 gives 17 & ~0F = 10 for the
        // first parameter. Rules for parameters that were not given are passed over.
        for (const RangeRule& r : kRanges)
            if (r.code == c.code && static_cast<size_t>(r.index) < n && (params_[r.index] & ~r.mask) != 0)
                Warn(columns_[r.index], std::string(c.name) + ": " + Hex2(params_[r.index]) + " liegt außerhalb von " +
                                            r.what + "; der Controller übergeht die übrigen Bits");
        return true;
    }

    bool CsrDir()
    {
        if (AtEnd())
            return Fail(at_, "nach CSRDIR wird die Richtung +1, -1, -AP, +AP oder der Code 4C bis 4F erwartet");
        const std::string_view t = Word();
        // Offset from the first direction code, so the order of the cases below must be that of
        // the codes. The token 4E gives 4E - 4C = 2, the same as -AP.
        int dir = -1;
        if (t == "+1")
            dir = 0;
        else if (t == "-1")
            dir = 1;
        else if (SameWord(t, "-AP"))
            dir = 2;
        else if (SameWord(t, "+AP"))
            dir = 3;
        else if (const long v = ParseHex(t, 2); v >= cmd::kCsrDirRight && v <= cmd::kCsrDirDown)
            dir = static_cast<int>(v - cmd::kCsrDirRight);
        if (dir < 0)
            return Fail(tokenAt_, "nach CSRDIR wird die Richtung +1, -1, -AP, +AP oder der Code 4C bis 4F erwartet, nicht " +
                                      Quote(t));
        if (!ExpectEnd("der Richtung"))
            return false;
        Emit(static_cast<uint16_t>(kCommand | (cmd::kCsrDirRight + dir)));
        return true;
    }

    // MWRITE with hex bytes and quoted texts in the text page's code page (Windows-1252).
    bool MWrite()
    {
        // Bytes are gathered first and emitted after the whole line has been read, so an unclosed
        // text or a bad character leaves no half command. MWRITE alone is valid and sends just the
        // command byte.
        params_.clear();
        while (!AtEnd()) {
            // A text is recognised only where a token starts. Inside the quotes the loop below
            // goes character by character without Word, so blanks and # belong to the text there.
            if (lineText_[at_] != '"') {
                const std::string_view t = Word();
                const long v = ParseHex(t, 2);
                if (v < 0)
                    return Fail(tokenAt_, "nach MWRITE wird ein Byte in Hex (00 bis FF) oder ein Text in \"…\" erwartet, nicht " +
                                              Quote(t));
                params_.push_back(static_cast<uint8_t>(v));
                continue;
            }
            const size_t open = at_++;
            bool closed = false;
            while (at_ < lineText_.size()) {
                const unsigned char c = static_cast<unsigned char>(lineText_[at_]);
                if (c == '"') {
                    ++at_;
                    closed = true;
                    break;
                }
                // Kept for the message about a character without a code, because `at_` has already
                // moved past it by then.
                const size_t charAt = at_;
                char32_t cp = 0;
                if (c == '\\') {
                    if (at_ + 1 >= lineText_.size() || (lineText_[at_ + 1] != '"' && lineText_[at_ + 1] != '\\'))
                        return Fail(at_, "im Text steht \\ nur vor \" oder \\ (\\\" ist ein Anführungszeichen, \\\\ ein "
                                         "umgekehrter Schrägstrich)");
                    cp = static_cast<unsigned char>(lineText_[at_ + 1]);
                    at_ += 2;
                } else if (!Utf8(cp)) {
                    return Fail(charAt, "der Text ist kein gültiges UTF-8");
                }
                const uint8_t code = content::ToWindows1252(cp);
                // The conversion's '?' is taken to mean that there is no code, unless the text
                // really contains a question mark.
                if (code == '?' && cp != U'?') {
                    char u[16];
                    std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(cp));
                    return Fail(charAt, std::string("das Zeichen ") + u +
                                            " hat keinen Code im Zeichensatz des Textbildschirms (Windows-1252)");
                }
                params_.push_back(code);
            }
            if (!closed)
                return Fail(open, "der Text ab hier wird nicht mit \" geschlossen");
        }
        Emit(kCommand | cmd::kMWrite);
        for (uint8_t p : params_)
            Emit(p);
        return true;
    }

    // One code point from the line at at_; false for invalid UTF-8.
    bool Utf8(char32_t& cp)
    {
        const unsigned char c = static_cast<unsigned char>(lineText_[at_]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The last continuation byte must still lie in the line. For a single byte the added 1
        // makes the test pass, as `at_` itself is already known to be in range.
        if (extra < 0 || at_ + static_cast<size_t>(extra) >= lineText_.size() + (extra == 0 ? 1 : 0))
            return false;
        cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int i = 1; i <= extra; ++i) {
            const unsigned char k = static_cast<unsigned char>(lineText_[at_ + static_cast<size_t>(i)]);
            if ((k & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (k & 0x3F);
        }
        // Smallest code point for each length; a lower one is an overlong form. C1 81 decodes to
        // 41, which is below 80 and therefore refused. Surrogates and values above 10FFFF are
        // refused too.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        at_ += static_cast<size_t>(extra) + 1;
        return true;
    }

    // The number of reads after STATUS (optional, 1) or MREAD.
    long Count(const char* name, bool optional)
    {
        const std::string what = std::string("nach ") + name + " wird die Zahl der Bytes (1 bis " +
                                 std::to_string(kMaxReadCount) + ", dezimal) erwartet";
        if (AtEnd()) {
            if (optional)
                return 1;
            Fail(at_, what);
            return -1;
        }
        const std::string_view t = Word();
        const long n = ParseDecimal(t, static_cast<long>(kMaxReadCount));
        if (n < 1) {
            Fail(tokenAt_, what + ", nicht " + Quote(t));
            return -1;
        }
        if (!ExpectEnd(std::string(name) + " " + std::string(t)))
            return -1;
        return n;
    }

    bool Pause()
    {
        constexpr const char* what = "nach PAUSE wird eine Dauer mit Einheit erwartet (z. B. 10 ms; Einheiten us, ms, s; "
                                     "höchstens 3600 s)";
        if (AtEnd())
            return Fail(at_, what);
        std::string_view t = Word();
        const size_t numberAt = tokenAt_;
        size_t digits = 0;
        while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9')
            ++digits;
        std::string_view unit = t.substr(digits);
        // The limit is 3600 s in the smallest unit, so no permitted pause is cut off here. It also
        // bounds the product below to 3.6e15, which fits 64 bits.
        const long n = ParseDecimal(t.substr(0, digits), 3'600'000'000L);
        if (n < 0)
            return Fail(numberAt, std::string(what) + ", nicht " + Quote(t));
        size_t unitAt = numberAt + digits;
        // The unit may follow the number directly or after blanks: "10ms" and "10 ms" mean the
        // same.
        if (unit.empty()) {
            if (AtEnd())
                return Fail(at_, "nach PAUSE " + std::string(t) + " fehlt die Einheit: us, ms oder s");
            unit = Word();
            unitAt = tokenAt_;
        }
        uint64_t perUnit = 0;
        // The spelling with µ is compared exactly, because SameWord folds ASCII letters only.
        if (SameWord(unit, "US") || unit == "µs")
            perUnit = 1;
        else if (SameWord(unit, "MS"))
            perUnit = 1000;
        else if (SameWord(unit, "S"))
            perUnit = 1'000'000;
        else
            return Fail(unitAt, "als Einheit der Pause wird us, ms oder s erwartet, nicht " + Quote(unit));
        // 10 ms gives 10 * 1000 = 10000. 3601 s gives 3,601,000,000 and is refused below. Zero is
        // accepted and makes a step of no length.
        const uint64_t us = static_cast<uint64_t>(n) * perUnit;
        if (us > 3'600'000'000ULL)
            return Fail(numberAt, "eine Pause dauert höchstens 3600 s");
        if (!ExpectEnd("der Pause"))
            return false;
        Step s;
        s.kind = Step::Kind::Pause;
        s.line = line_;
        s.pauseUs = us;
        script_.steps.push_back(s);
        return true;
    }

    // ---- lines ----------------------------------------------------------------------------------------

    void Line()
    {
        // Empty lines and pure comments produce nothing, but Run has counted them, so line numbers
        // match the editor's.
        if (AtEnd())
            return;
        const std::string_view first = Word();
        const size_t firstAt = tokenAt_;
        // Raw bytes.
        if (SameWord(first, "C") || SameWord(first, "D")) {
            const bool command = SameWord(first, "C");
            params_.clear();
            if (!Bytes(command ? "C" : "D", false, params_))
                return;
            if (params_.empty()) {
                Fail(at_, std::string("nach ") + (command ? "C" : "D") + " wird mindestens ein Byte in Hex (00 bis FF) erwartet");
                return;
            }
            // After C every byte on the line carries the command mark, not just the first; "C 46
            // 4C" is two commands. Parameters need a line with D.
            for (uint8_t p : params_)
                Emit(static_cast<uint16_t>((command ? kCommand : 0) | p));
            return;
        }
        if (SameWord(first, "STATUS")) {
            const long n = Count("STATUS", true);
            if (n > 0)
                Read(ReadKind::Status, static_cast<size_t>(n));
            return;
        }
        if (SameWord(first, "PAUSE")) {
            Pause();
            return;
        }
        // Two-word names: SYSTEM SET, CGRAM ADR, HDOT SCR, DISP ON/OFF, SLEEP IN.
        for (const cmd::CommandName& c : cmd::kCommandNames) {
            const std::string_view name(c.name);
            const size_t space = name.find(' ');
            if (space == std::string_view::npos) {
                if (SameWord(first, name)) {
                    tokenAt_ = firstAt;
                    Named(c);
                    return;
                }
                continue;
            }
            // Finds the first name in the table that begins with this word. The loop below then
            // tries every name sharing it, so DISP OFF is found whichever DISP entry comes first.
            if (!SameWord(first, name.substr(0, space)))
                continue;
            const size_t save = at_;
            // At the end of the line this is an empty view, which matches no second word and leads
            // to the message below.
            const std::string_view second = AtEnd() ? std::string_view() : Word();
            for (const cmd::CommandName& d : cmd::kCommandNames) {
                const std::string_view dn(d.name);
                // The comparison includes the blank after the first word, so a longer word with
                // the same beginning does not count as the same family.
                if (dn.size() > space && dn.substr(0, space + 1) == name.substr(0, space + 1) &&
                    SameWord(second, dn.substr(space + 1))) {
                    // Reading the second word moved this; Named takes it as the place of the
                    // command name for its warnings.
                    tokenAt_ = firstAt;
                    Named(d);
                    return;
                }
            }
            // "DISP" alone: say what may follow.
            std::string words;
            for (const cmd::CommandName& d : cmd::kCommandNames) {
                const std::string_view dn(d.name);
                if (dn.size() > space && dn.substr(0, space + 1) == name.substr(0, space + 1))
                    words += (words.empty() ? "" : " oder ") + std::string(dn.substr(space + 1));
            }
            // Back to just after the first word, so that with no second word the message points at
            // the end of the line or at the comment.
            at_ = save;
            SkipBlanks();
            Fail(second.empty() ? at_ : tokenAt_, "nach " + std::string(name.substr(0, space)) + " wird " + words +
                                                     " erwartet" + (second.empty() ? "" : ", nicht " + Quote(second)));
            return;
        }
        Fail(firstAt, std::string(kWhatCommand) + ", nicht " + Quote(first));
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 0;
    std::string_view lineText_;
    // Byte offset in `lineText_` of the next character to read; Column turns such offsets into
    // what the user sees.
    size_t at_ = 0;
    size_t tokenAt_ = 0;
    // Parameter bytes of the current command. The vector is a member so that its memory is reused
    // from line to line; each user clears it first.
    std::vector<uint8_t> params_;
    // Byte offsets of the tokens behind `params_`, filled by Named alone. Warn does the conversion
    // to columns.
    std::vector<size_t> columns_;
    Script script_;
};

} // namespace

Script ParseScript(std::string_view text)
{
    return Parser(text).Run();
}

int LineOfByte(const Script& script, size_t index)
{
    const auto& starts = script.lineStarts;
    auto it = std::upper_bound(starts.begin(), starts.end(), index,
                               [](size_t i, const Script::LineStart& l) { return i < l.first; });
    return it == starts.begin() ? script.lines : std::prev(it)->line;
}

// On failure `error` holds the reason in German and `text` may hold the part read so far. Standard
// input, chosen by "-", is left open; a file opened here is closed on every path.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error)
{
    const bool stdinput = path == "-";
    const int fd = stdinput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = drv::ErrorText(errno);
        return false;
    }
    struct stat st {};
    // Opening a directory for reading succeeds on Linux and only read would fail, so it is caught
    // here with a plainer message.
    if (!stdinput && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "das ist ein Verzeichnis";
        return false;
    }
    text.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the call before any data came; this is no error, so the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Taken before close, which may change errno.
            error = drv::ErrorText(errno);
            if (!stdinput)
                ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        // Tested before appending, so `text` never grows beyond the limit, even with endless
        // standard input.
        if (text.size() + static_cast<size_t>(n) > kMaxScriptBytes) {
            error = "das Skript ist größer als " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
            if (!stdinput)
                ::close(fd);
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    if (!stdinput)
        ::close(fd);
    return true;
}

// Gives file:line:column: message, the form compilers use, which many editors can jump to.
std::string FormatDiagnostic(const std::string& file, const Diagnostic& d)
{
    return file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

} // namespace script
