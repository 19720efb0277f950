// SPDX-License-Identifier: GPL-3.0-or-later
// Value-change dumps: our own of the port's lines and a logic analyser's of the module's bus.
#include "busvcdreader.h"
#include "readersupport.h"

#include <map>
#include <unordered_map>

namespace sim::readers {

namespace {

// Parses a value-change dump in one forward pass and turns rising /WR edges into recorded bytes.
// The header comes first: it gives the time unit, the scopes and the variables, from which
// ChooseBus settles the kind of dump. Value changes then go into now_, and each step forward in
// time compares it with before_, the levels at the end of the previous step. The reader's words
// are views that the next word replaces, so text needed longer is copied. The first failure stops
// the parse and leaves its message in the result.
constexpr size_t kMaxDeclaration = 4096;       // the text of one $var, $scope or $timescale
constexpr size_t kMaxVariables = 100000;
constexpr size_t kMaxScopeDepth = 256;

// The line levels during one time step: 0, 1, or 2 for unknown (x, z, not dumped yet).
struct Lines {
    uint8_t data = 0;
    uint8_t a0 = 0;
    // Starts unknown, so a dump whose first level for /WR is 1 gives no rising edge: EndStep wants
    // a 0 before the 1.
    uint8_t wr = 2;
    uint8_t cs = 0; // low unless a /CS channel says otherwise
};

// "1 us", "10ns", "100 ps": seconds per time unit; 0 when it is none of these.
double TimescaleSeconds(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const std::string number = text.substr(0, i);
    const std::string unit = text.substr(i);
    // Stays 0 for a number other than 1, 10 or 100: "5ns" yields 0 although its unit is known,
    // while "10ns" gives 10 * 1e-9 = 1e-8.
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


// Good for one dump: Run moves the result out, and nothing resets the tables, levels or time. The
// Reader is held by reference and must outlive the parser.
class VcdParser {
public:
    explicit VcdParser(Reader& in) : in_(in) {}

    RecordingResult Run()
    {
        // Each stage needs the one before: Check the complete variable list, Body the time unit
        // and the choice of port or bus. A stage that returns false has already set the error, so
        // the message about missing bytes cannot replace it.
        if (Header() && Check() && Body() && result_.recording.bytes.Empty())
            result_.error = NoBytesMessage();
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
                // The extra 1 counts the gap after the word. The check comes before the word is
                // kept, so a missing $end cannot pile up the rest of the file; skipped sections
                // have no limit.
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
                // Number and unit may come as one word or two: "1 us" and "1us" both join to
                // "1us".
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
                // Each entry holds the full path: a scope u1 inside top gives "top" and then
                // "top.u1", so $upscope needs to drop just the last entry.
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
            // The limit is tested before the multiplication, which keeps width within int: 100000
            // may still take one digit and reach 1000009 at most, and a further digit is refused.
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
        // A known scope returns the index it already has. A new one gets scopes_.size(), so its
        // name must be appended before the next lookup.
        v.scope = scopeIndex_.try_emplace(scope, scopes_.size()).first->second;
        if (v.scope == scopes_.size())
            scopes_.push_back(scope);
        Classify(v);
        const std::string& id = words[2];
        // Several variables may share one identifier.
        auto it = ids_.try_emplace(id).first;
        // This is the index the variable will get from the push_back below, so nothing else may be
        // added in between. Indices stay valid as vars_ grows, where pointers would not.
        it->second.push_back(vars_.size());
        // An unordered_map leaves its elements in place when it rehashes, so this pointer stays
        // good while further identifiers are declared.
        if (id.size() == 1)
            single_[static_cast<unsigned char>(id[0])] = &it->second;
        vars_.push_back(std::move(v));
        return true;
    }

    bool Check()
    {
        BusChoice choice;
        std::string error = ChooseBus(vars_, scopes_, choice);
        if (!error.empty())
            return Fail(std::move(error));
        portLines_ = choice.portLines;
        hasCs_ = choice.hasCs;
        return true;
    }

    // Null for an undeclared identifier. One-character identifiers use a 256-entry table, which
    // saves building and hashing a string for each change.
    const std::vector<size_t>* Find(std::string_view id) const
    {
        if (id.size() == 1)
            return single_[static_cast<unsigned char>(id[0])];
        auto it = ids_.find(std::string(id));
        return it == ids_.end() ? nullptr : &it->second;
    }

    // A scalar change ("1!"): the common case in a logic analyser's dump, kept short.
    void ApplyScalar(const std::vector<size_t>& which, char c)
    {
        // Anything but 0 and 1 is unknown. /WR and /CS keep that as 2, while a data bit or A0 then
        // reads as low.
        const uint8_t level = c == '0' ? 0 : c == '1' ? 1 : 2;
        for (size_t index : which) {
            const Variable& v = vars_[index];
            switch (v.role) {
            case Role::Data:
                if (v.width == 1) {
                    // For data bit 3 the mask is 8: level 1 turns 0x41 into 0x49, and level 0 or 2
                    // turns that back into 0x41.
                    const auto mask = static_cast<uint8_t>(1u << v.bitOf[0]);
                    now_.data = static_cast<uint8_t>(level == 1 ? now_.data | mask : now_.data & ~mask);
                } else {
                    // A single character for a wider variable needs the filling done in Apply.
                    // That call covers the whole list, so this one returns; variables already
                    // handled just get the same levels again.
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
            // Positions count from the right: "101" on an 8-bit variable sets positions 0 and 2,
            // and the fill supplies 3 to 7. A value longer than the width loses its leading
            // characters. bitOf maps a position to its data bit; a negative entry drives none.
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
    bool EndStep()
    {
        // An unknown /WR on either side makes no edge, and an unknown /CS does not count as
        // selected. In a bus dump with /WR low and 0x41 at #10, then /WR high and 0x42 at #20, the
        // byte is 0x41 at time 20.
        if (before_.wr == 0 && now_.wr == 1 && (!hasCs_ || before_.cs == 0)) {
            const Lines& at = portLines_ ? now_ : before_;
            if (!PushByte(result_.recording, {at.data, at.a0 == 1}, time_))
                return Fail(TooManyBytesMessage());
        }
        before_ = now_;
        return true;
    }

    // Reads a stamp such as "#123" and closes the step before it. time_ keeps the old stamp until
    // EndStep has run, because a byte found there belongs to the step that ends.
    bool Time(std::string_view t, size_t line, bool& haveTime)
    {
        if (t.size() < 2)
            return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
        uint64_t time = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9')
                return Fail(AtLine(line) + "Unverständlicher Zeitpunkt " + Quote(t) + ".");
            const auto digit = static_cast<uint64_t>(t[i] - '0');
            // Tested before multiplying: 18446744073709551615 still fits, but a last digit of 6
            // exceeds the remainder 5 and fails. The inner loop looks through the remaining
            // characters, so a malformed stamp is reported as such and not as too large.
            if (time > UINT64_MAX / 10 || (time == UINT64_MAX / 10 && digit > UINT64_MAX % 10)) {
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
        // A repeated stamp continues the same step, so its changes count together. The first stamp
        // closes the values given ahead of it; /WR is still unknown in before_ then, so they set
        // levels but yield no byte.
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
                // The $dump keywords and their $end are passed over as single words, so the values
                // between them are applied like any other change.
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
                // A real value (r) has its identifier read and checked, but drives no line.
                if (c == 'b' || c == 'B') {
                    const std::string_view bits = std::string_view(value).substr(1);
                    // Apply looks at the first character, so an empty value has to stop here.
                    if (bits.empty() || bits.find_first_not_of("01xXzZ") != std::string_view::npos)
                        return Fail(AtLine(line) + "Unverständlicher Wert " + Quote(value) + ".");
                    Apply(*which, bits);
                }
            } else {
                return Fail(AtLine(line) + "Unverständliche Wertänderung " + Quote(t) + ".");
            }
        }
        // No time stamp follows the last step, so it is closed here; a /WR edge in it would be
        // lost otherwise.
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
    // before_ holds how the previous step ended, now_ collects the changes of the current one.
    Lines before_, now_;
};


} // namespace

RecordingResult ParseVcd(Reader& in) { return VcdParser(in).Run(); }

} // namespace sim::readers
