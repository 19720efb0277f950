// SPDX-License-Identifier: GPL-3.0-or-later
// The display's bus in a VCD: which variables carry its lines, by name and scope.
#include "busvcdreader.h"
#include "readersupport.h"

#include <cstdio>
#include <cstdlib>

namespace sim::readers {

namespace {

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
    // Finding the bracket first proves that ref is not empty, which ref.back() needs.
    if (open == std::string::npos || ref.back() != ']')
        return false;
    base = ref.substr(0, open);
    const std::string inner = ref.substr(open + 1, ref.size() - open - 2);
    int a = -1, b = -1;
    // The extra character catches trailing text: "7:0" fills two fields and passes. "7:0x" fills
    // three, and the single-index pattern below then stops at the colon with two fields instead of
    // one, so the name is refused.
    char extra;
    if (std::sscanf(inner.c_str(), "%d:%d%c", &a, &b, &extra) == 2) {
        msb = a;
        lsb = b;
    } else if (std::sscanf(inner.c_str(), "%d%c", &a, &extra) == 1) {
        msb = lsb = a;
    } else {
        return false;
    }
    // The upper limit keeps the later width arithmetic far from overflow. The outputs may already
    // be written when this yields false, so callers use them only on true.
    return msb >= 0 && lsb >= 0 && msb < 1000 && lsb < 1000;
}

// The comparison is exact, so the base must already be in upper case, as Classify passes it.
bool DataBase(const std::string& base) { return OneOf(base, {"D", "DB", "DATA"}); }


std::string ScopeName(const std::string& scope)
{
    return scope.empty() ? std::string("(außerhalb jedes Scopes)") : Quote(scope);
}

// The lines of one scope: a bus is taken from one scope only, so another D[7:0] or /WR elsewhere in
// the file cannot mix in.
struct Found {
    std::array<bool, 8> data{};
    bool role[5] = {};
    // Counts up to ten lines: eight data bits, /WR and A0. /CS is left out because a bus is
    // complete without it.
    size_t Missing() const
    {
        size_t n = static_cast<size_t>(std::count(data.begin(), data.end(), false));
        return n + !role[static_cast<size_t>(Role::Wr)] + !role[static_cast<size_t>(Role::A0)];
    }
    // Only sets flags, so a line declared twice looks the same as one declared once. EachLineOnce
    // does the counting where that difference matters.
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

// Every data bit and every other line of the bus declared at most once in the whole file.
bool EachLineOnce(const std::vector<Variable>& vars)
{
    std::array<int, 8> data{};
    // Indexed by the value of Role. /CS is counted as well, so a second /CS also rules out reading
    // the file as a whole.
    int role[5] = {};
    for (const Variable& v : vars) {
        if (v.role == Role::Data) {
            for (int8_t b : v.bitOf)
                if (b >= 0 && ++data[static_cast<size_t>(b)] > 1)
                    return false;
        } else if (v.role != Role::None && ++role[static_cast<size_t>(v.role)] > 1) {
            return false;
        }
    }
    return true;
}

// Lists what the given scope lacks, but names the channels of the whole file as present. With
// spread set, the file does have every line, just not together in one scope and some more than
// once, so the message adds that explanation.
std::string MissingMessage(const std::vector<Variable>& vars, const Found& f, bool spread)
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
    for (const Variable& v : vars)
        seen.push_back(v.name);
    std::string message = "In der VCD-Datei fehlen Kanäle des Displaybusses: " + missing + ". Vorhanden: " +
                          ChannelList(seen) +
                          ". Die Kanalnamen zählen ohne Rücksicht auf Groß- und Kleinschreibung.";
    if (spread)
        message += " Die Kanäle verteilen sich auf mehrere Scopes, und einige gibt es mehrfach: Sie zählen dann "
                   "nur in einem Scope zusammen.";
    return message;
}

} // namespace

// Sets a role only on a match and never clears one, so the variable must come in with Role::None.
// Single-bit variables can be a data bit or a strobe, wider ones only data.
void Classify(Variable& v)
{
    std::string name = Upper(v.name);
    std::string base;
    int msb = 0, lsb = 0;
    const bool ranged = SplitRange(name, base, msb, lsb);
    v.bitOf.fill(-1);
    if (v.width == 1) {
        // "D3", "DB3" and "D[3]" all give bit 3. "D8" gives 8, fails the range check below and
        // ends without a role, since no strobe has that name.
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
        // The index of a single-bit strobe says nothing about its role, so "WR[0]" is looked up as
        // "WR".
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
    // Without an index the order of the bits is not declared, so only a width of exactly eight is
    // taken, as [7:0].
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
        // Position 0 is the rightmost bit and carries index lsb. For D[7:0] the positions 0 to 7
        // give bits 0 to 7, for D[0:7] they give 7 down to 0. D[15:8] yields no index below 8 and
        // so no role.
        const int index = msb >= lsb ? lsb + j : lsb - j;
        if (index < 8) {
            v.bitOf[static_cast<size_t>(j)] = static_cast<int8_t>(index);
            any = true;
        }
    }
    if (any)
        v.role = Role::Data;
}

// Works on roles already set by Classify, and each variable's scope must be a valid index into
// scopes. A refusal in the last loop leaves the roles partly cleared, so they count only when the
// result is empty.
std::string ChooseBus(std::vector<Variable>& vars, const std::vector<std::string>& scopes, BusChoice& choice)
{
    std::vector<Found> found(scopes.size());
    Found all;
    for (const Variable& v : vars) {
        found[v.scope].Add(v);
        all.Add(v);
    }
    std::vector<size_t> whole;
    size_t best = 0;
    for (size_t s = 0; s < found.size(); ++s) {
        if (found[s].Missing() == 0)
            whole.push_back(s);
        // The strict comparison lets the earliest scope win a tie. This scope is used only to word
        // the message about missing lines.
        if (found[s].Missing() < found[best].Missing())
            best = s;
    }
    if (whole.size() > 1) {
        std::string names;
        for (size_t s : whole)
            names += (names.empty() ? "" : ", ") + ScopeName(scopes[s]);
        return "Die VCD-Datei enthält den Displaybus (D0–D7, /WR, A0) in mehreren Scopes: " + names +
               ". Welcher gemeint ist, bleibt offen: bitte nur einen davon exportieren.";
    }
    // No scope holds the whole bus, but the file does, each line declared once (a simulation's dump
    // with the bus in one module and the strobes in another): nothing can mix in, so it is read whole.
    constexpr size_t kEveryScope = SIZE_MAX;
    if (whole.empty() && (all.Missing() != 0 || !EachLineOnce(vars)))
        return MissingMessage(vars, found.empty() ? Found() : found[best], all.Missing() == 0);
    const size_t chosen = whole.empty() ? kEveryScope : whole.front();
    // Both arrays are indexed by the value of Role. The pointers refer to names inside vars, which
    // stays valid because the loop changes elements but never the vector's size.
    bool taken[5] = {};
    const std::string* first[5] = {};
    for (Variable& v : vars) {
        if (chosen != kEveryScope && v.scope != chosen) {
            v.role = Role::None;
            continue;
        }
        if (v.role != Role::None && v.role != Role::Data) {
            const auto r = static_cast<size_t>(v.role);
            // Two channels for one strobe (WR and /WR) would both drive it: which is meant stays open.
            if (taken[r] && Upper(*first[r]) != Upper(v.name)) {
                // In the order of Role. The first two texts are empty because None and Data never
                // get here.
                static const char* const line[5] = {"", "", "/WR", "A0", "/CS"};
                return "Die VCD-Datei enthält im Scope " + ScopeName(scopes[v.scope]) + " zwei Kanäle für " +
                       line[r] + ": " + QuoteName(*first[r]) + " und " + QuoteName(v.name) +
                       ". Welcher gemeint ist, bleibt offen: bitte nur einen davon exportieren.";
            }
            if (taken[r])
                v.role = Role::None; // the same name once more: the first one is taken
            taken[r] = true;
            first[r] = &v.name;
        }
        // portLines starts out true and survives only if /WR is called nStrobe and A0 is called
        // nInit. nStrobe together with RS, for instance, turns it off.
        if (v.role == Role::Wr && Upper(v.name) != "NSTROBE")
            choice.portLines = false;
        if (v.role == Role::A0 && Upper(v.name) != "NINIT")
            choice.portLines = false;
    }
    choice.hasCs = taken[static_cast<size_t>(Role::Cs)];
    return {};
}

} // namespace sim::readers

namespace sim {

using namespace readers;

BusChannel BusChannelRole(const std::string& name)
{
    // A fresh Variable is one bit wide, so a bus name such as "D[7:0]" gets no role here, while
    // "D[3]" becomes data bit 3.
    Variable v;
    v.name = name;
    Classify(v);
    BusChannel c;
    switch (v.role) {
    // With a width of one, position 0 is the only one that carries a bit.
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

} // namespace sim
