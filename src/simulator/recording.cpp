#include "recording.h"
#include "srfile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>

namespace sim {
namespace {

constexpr size_t kMaxFileBytes = size_t{1} << 30;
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

// ---- our trace -------------------------------------------------------------------------------------------

// "AAAA VV" (a CR before the line end is tolerated); false for anything else.
bool TraceLine(std::string_view line, uint16_t& address, uint8_t& value)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() != 7 || line[4] != ' ')
        return false;
    int digits[6];
    for (int i = 0; i < 6; ++i)
        if ((digits[i] = HexDigit(line[static_cast<size_t>(i < 4 ? i : i + 1)])) < 0)
            return false;
    address = static_cast<uint16_t>(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 | digits[3]);
    value = static_cast<uint8_t>(digits[4] << 4 | digits[5]);
    return true;
}

bool Blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// The port writes decoded as the module does it: data register at the base of the first line, /WR on
// control bit 0 (a byte as it returns high), A0 on bit 2.
RecordingResult ParseTrace(std::string_view text)
{
    RecordingResult result;
    Recording& rec = result.recording;
    rec.format = RecordingFormat::Trace;
    bool haveBase = false;
    uint8_t data = 0;
    bool wrLow = false;
    size_t lineNo = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (Blank(line))
            continue;
        uint16_t address;
        uint8_t value;
        if (!TraceLine(line, address, value)) {
            result.error = AtLine(lineNo) + Quote(line) +
                           " ist keine Trace-Zeile „AAAA VV“ (Adresse und Wert hexadezimal).";
            return result;
        }
        if (!haveBase) {
            rec.portAddress = address;
            haveBase = true;
        }
        if (address == rec.portAddress) {
            data = value;
        } else if (address == static_cast<uint16_t>(rec.portAddress + 2)) {
            const bool low = value & 1;
            if (wrLow && !low)
                rec.bytes.push_back({data, (value & 4) != 0});
            wrLow = low;
        }
    }
    if (rec.bytes.empty())
        result.error = "Die Trace-Datei enthält kein Byte für das Display: kein Schreibimpuls (/WR, Steuerregister "
                       "Bit 0) am Port $" + Hex4(rec.portAddress) + " (Adresse der ersten Zeile).";
    return result;
}

// ---- value-change dumps ----------------------------------------------------------------------------------

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // The next whitespace-separated word; empty at the end.
    std::string_view Next()
    {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) {
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
        tokenLine_ = line_;
        const size_t start = pos_;
        while (pos_ < text_.size() && !IsSpace(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // Line of the word last returned.
    size_t Line() const { return tokenLine_; }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
    size_t tokenLine_ = 1;
};

// What a declared variable is to us.
enum class Role : uint8_t { None, Data, Wr, A0, Cs };

struct Variable {
    std::string name;  // as declared, for messages
    Role role = Role::None;
    int width = 1;
    // Data: the data bit carried by each position of the value, rightmost first (-1: none).
    std::array<int8_t, 64> bitOf{};
};

// The line levels during one time step: 0, 1, or 2 for unknown (x, z, not dumped yet).
struct Lines {
    uint8_t data = 0;
    uint8_t a0 = 0;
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
        msb = 7;
        lsb = 0;
    } else if (!DataBase(base) || std::abs(msb - lsb) + 1 != v.width) {
        return;
    }
    bool any = false;
    for (int j = 0; j < v.width; ++j) {
        const int index = msb >= lsb ? lsb + j : lsb - j;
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
    explicit VcdParser(std::string_view text) : tokens_(text) {}

    RecordingResult Run()
    {
        if (Header() && Check() && Body() && result_.recording.bytes.empty())
            result_.error = NoBytesMessage();
        return std::move(result_);
    }

private:
    bool Fail(std::string message)
    {
        result_.error = std::move(message);
        return false;
    }

    // The words up to "$end" of the section opened by `keyword`.
    bool Section(std::string_view keyword, std::vector<std::string_view>* words)
    {
        const size_t start = tokens_.Line();
        for (;;) {
            const std::string_view t = tokens_.Next();
            if (t.empty())
                return Fail(AtLine(start) + "Die Datei endet mitten in " + std::string(keyword) +
                            " (kein $end): die VCD-Datei ist abgeschnitten.");
            if (t == "$end")
                return true;
            if (words)
                words->push_back(t);
        }
    }

    bool Header()
    {
        for (;;) {
            const std::string_view t = tokens_.Next();
            const size_t line = tokens_.Line();
            if (t.empty())
                return Fail(AtLine(line) + "Die VCD-Datei endet vor $enddefinitions: der Kopf ist "
                                           "unvollständig, die Datei abgeschnitten.");
            if (t == "$enddefinitions")
                return Section(t, nullptr);
            std::vector<std::string_view> words;
            if (t == "$timescale") {
                if (!Section(t, &words))
                    return false;
                std::string joined;
                for (std::string_view w : words)
                    joined += w;
                scale_ = TimescaleSeconds(joined);
                if (scale_ == 0)
                    return Fail(AtLine(line) + "Unbekannte Zeitbasis " + Quote(joined) +
                                " (bekannt: 1, 10 oder 100 s, ms, us, ns, ps, fs).");
            } else if (t == "$var") {
                if (!Section(t, &words))
                    return false;
                if (!Declare(words))
                    return Fail(AtLine(line) + "Unverständliche Variablendeklaration „$var …“.");
            } else if (t.size() > 1 && t[0] == '$') {
                // $date, $version, $comment, $scope, $upscope and others we have no use for.
                if (!Section(t, nullptr))
                    return false;
            } else {
                return Fail(AtLine(line) + Quote(t) + " gehört nicht in den Kopf einer VCD-Datei.");
            }
        }
    }

    bool Declare(const std::vector<std::string_view>& words)
    {
        // type, width, identifier, name (a name with spaces or a separate range comes in several words)
        if (words.size() < 4)
            return false;
        int width = 0;
        for (char c : words[1]) {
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
        Classify(v);
        const std::string id(words[2]);
        // Several variables may share one identifier.
        auto it = ids_.try_emplace(id).first;
        it->second.push_back(vars_.size());
        if (id.size() == 1)
            single_[static_cast<unsigned char>(id[0])] = &it->second;
        vars_.push_back(std::move(v));
        return true;
    }

    // Which of our lines are there: the first variable of each role counts.
    bool Check()
    {
        std::array<bool, 8> data{};
        bool found[5] = {};
        for (size_t i = 0; i < vars_.size(); ++i) {
            Variable& v = vars_[i];
            if (v.role == Role::Data) {
                for (int8_t b : v.bitOf)
                    if (b >= 0 && !data[static_cast<size_t>(b)])
                        data[static_cast<size_t>(b)] = true;
            } else if (v.role != Role::None) {
                const auto r = static_cast<size_t>(v.role);
                if (found[r])
                    v.role = Role::None; // a second /WR and the like: the first one is taken
                found[r] = true;
            }
            if (v.role == Role::Wr && Upper(v.name) != "NSTROBE")
                portLines_ = false;
            if (v.role == Role::A0 && Upper(v.name) != "NINIT")
                portLines_ = false;
        }
        hasCs_ = found[static_cast<size_t>(Role::Cs)];
        std::string missing;
        auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
        for (int b = 0; b < 8; ++b)
            if (!data[static_cast<size_t>(b)])
                add("D" + std::to_string(b));
        if (!found[static_cast<size_t>(Role::Wr)])
            add("/WR (oder WR, nWR, WR#)");
        if (!found[static_cast<size_t>(Role::A0)])
            add("A0 (oder RS, C/D)");
        if (missing.empty())
            return true;
        std::string seen;
        for (const Variable& v : vars_) {
            if (seen.size() > 200) {
                seen += ", …";
                break;
            }
            seen += (seen.empty() ? "" : ", ") + v.name;
        }
        return Fail("In der VCD-Datei fehlen Kanäle des Displaybusses: " + missing + ". Vorhanden: " +
                    (seen.empty() ? std::string("keine") : Quote(seen)) +
                    ". Die Kanalnamen zählen ohne Rücksicht auf Groß- und Kleinschreibung.");
    }

    const std::vector<size_t>* Find(std::string_view id) const
    {
        if (id.size() == 1)
            return single_[static_cast<unsigned char>(id[0])];
        auto it = ids_.find(std::string(id));
        return it == ids_.end() ? nullptr : &it->second;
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
    void EndStep()
    {
        if (before_.wr == 0 && now_.wr == 1 && (!hasCs_ || before_.cs == 0)) {
            const Lines& at = portLines_ ? now_ : before_;
            result_.recording.bytes.push_back({at.data, at.a0 == 1});
            result_.recording.seconds.push_back(static_cast<double>(time_) * scale_);
        }
        before_ = now_;
    }

    bool Body()
    {
        Recording& rec = result_.recording;
        rec.format = portLines_ ? RecordingFormat::PortVcd : RecordingFormat::BusVcd;
        bool haveTime = false;
        for (;;) {
            const std::string_view t = tokens_.Next();
            const size_t line = tokens_.Line();
            if (t.empty())
                break;
            const char c = t[0];
            if (c == '#') {
                uint64_t time = 0;
                bool ok = t.size() > 1 && t.size() < 20;
                for (size_t i = 1; ok && i < t.size(); ++i) {
                    ok = t[i] >= '0' && t[i] <= '9';
                    time = time * 10 + static_cast<uint64_t>(t[i] - '0');
                }
                if (!ok)
                    return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
                if (haveTime && time < time_)
                    return Fail(AtLine(line) + "Der Zeitpunkt " + std::string(t) + " liegt vor dem vorigen (#" +
                                std::to_string(time_) + "): die Zeiten müssen aufsteigen.");
                if (!haveTime || time > time_)
                    EndStep();
                time_ = time;
                haveTime = true;
            } else if (c == '$') {
                if (t == "$comment") {
                    if (!Section(t, nullptr))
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
                Apply(*which, t.substr(0, 1));
            } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
                const std::string_view value = t.substr(1);
                const std::string_view id = tokens_.Next();
                if (id.empty())
                    return Fail(AtLine(line) + "Die Datei endet mitten in der Wertänderung " + Quote(t) +
                                ": die VCD-Datei ist abgeschnitten.");
                const auto* which = Find(id);
                if (!which)
                    return Fail(AtLine(tokens_.Line()) + "Bezeichner " + Quote(id) + " ist nicht deklariert.");
                if (c == 'b' || c == 'B') {
                    if (value.empty() || value.find_first_not_of("01xXzZ") != std::string_view::npos)
                        return Fail(AtLine(line) + "Unverständlicher Wert " + Quote(t) + ".");
                    Apply(*which, value);
                }
            } else {
                return Fail(AtLine(line) + "Unverständliche Wertänderung " + Quote(t) + ".");
            }
        }
        EndStep();
        return true;
    }

    std::string NoBytesMessage() const
    {
        return hasCs_ ? "Die VCD-Datei enthält kein Byte für das Display: keine steigende Flanke von /WR, "
                        "während /CS low war."
                      : "Die VCD-Datei enthält kein Byte für das Display: keine steigende Flanke von /WR.";
    }

    Tokens tokens_;
    RecordingResult result_;
    std::vector<Variable> vars_;
    std::unordered_map<std::string, std::vector<size_t>> ids_;
    std::array<const std::vector<size_t>*, 256> single_{};
    double scale_ = 1e-9; // no $timescale: nanoseconds, as the usual viewers assume
    bool portLines_ = true;
    bool hasCs_ = false;
    uint64_t time_ = 0;
    Lines before_, now_;
};

RecordingResult ParseText(std::string_view text);

} // namespace

BusChannel BusChannelRole(const std::string& name)
{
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
    RecordingResult result = ParseText(text);
    if (!result.Ok())
        result.recording = {}; // nothing half-read leaves here
    return result;
}

namespace {

RecordingResult ParseText(std::string_view text)
{
    RecordingResult result;
    try {
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        const size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) {
            result.error = "Die Datei ist leer.";
            return result;
        }
        if (text[first] == '$')
            return VcdParser(text).Run();
        std::string_view line = text.substr(first, text.find('\n', first) - first);
        uint16_t address;
        uint8_t value;
        if (TraceLine(line, address, value))
            return ParseTrace(text);
        result.error = "Die Datei ist keine Aufzeichnung: erwartet wird eine Trace-Datei (Zeilen „AAAA VV“, "
                       "Adresse und Wert hexadezimal) oder ein Value Change Dump (VCD, beginnt mit „$“).";
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "Zu wenig Speicher für diese Aufzeichnung.";
    }
    return result;
}

} // namespace

RecordingResult ReadRecording(const std::string& path)
{
    if (LooksLikeZip(path))
        return ReadSigrokSession(path);
    RecordingResult result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        result.error = "Die Datei kann nicht geöffnet werden.";
        return result;
    }
    std::string text;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
        if (text.size() + n > kMaxFileBytes) {
            std::fclose(file);
            result.error = "Die Datei ist zu groß (mehr als 1 GB).";
            return result;
        }
        text.append(buf, n);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        result.error = "Die Datei kann nicht gelesen werden.";
        return result;
    }
    return ParseRecording(text);
}

// ---- replay ----------------------------------------------------------------------------------------------

namespace {
constexpr size_t kMinInterval = 4096;
constexpr size_t kMaxSnapshots = 256; // about 90 KB each
} // namespace

Replay::Replay(Recording recording, const Module& initial)
    : rec_(std::move(recording)), module_(initial),
      interval_(std::max(kMinInterval, (rec_.bytes.size() + kMaxSnapshots - 1) / kMaxSnapshots))
{
    module_.SetFlushListener(nullptr);
    snapshots_.push_back(module_);
}

void Replay::Seek(size_t position)
{
    position = std::min(position, rec_.bytes.size());
    if (position < pos_ || position - pos_ > interval_) {
        const size_t k = std::min(position / interval_, snapshots_.size() - 1);
        if (position < pos_ || k * interval_ > pos_) {
            module_ = snapshots_[k];
            pos_ = k * interval_;
        }
    }
    while (pos_ < position) {
        const RecordedByte& b = rec_.bytes[pos_];
        module_.Receive(b.command, b.value);
        ++pos_;
        if (pos_ % interval_ == 0 && snapshots_.size() == pos_ / interval_)
            snapshots_.push_back(module_);
    }
}

size_t Replay::NextCommand() const
{
    for (size_t i = pos_ + 1; i < rec_.bytes.size(); ++i)
        if (rec_.bytes[i].command)
            return i;
    return rec_.bytes.size();
}

size_t Replay::PreviousCommand() const
{
    for (size_t i = pos_; i-- > 0;)
        if (rec_.bytes[i].command)
            return i;
    return 0;
}

} // namespace sim
