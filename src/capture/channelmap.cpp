// SPDX-License-Identifier: GPL-3.0-or-later
#include "channelmap.h"

#include "analysersettings.h"

#include <algorithm>
#include <cctype>

namespace capture {

namespace {

// Keeps the assignment of analyser channels to bus lines and converts it between text, an array
// indexed by line, and the wiring the bus scanner takes. The position of a key in this table is
// its line number everywhere here. ParseChannelMap splits a list and gives each value to
// ParseChannel, which knows only its own line; CheckChannelMap then judges the lines together.
// Errors come back as German text, and an empty text from CheckChannelMap means the map is usable.
const auto& kKeys = settings::kAnalyserLineKeys;
// A shorter table would let kKeys[line] read past its end. The order of the keys is not checked by
// this and has to follow kLineWr, kLineA0 and kLineCs.
static_assert(kKeys.size() == kLineCount);

// The line names as the messages give them.
std::string LineName(int line)
{
    if (line == kLineWr)
        return "/WR";
    if (line == kLineCs)
        return "/CS";
    return kKeys[line];
}

std::string Upper(std::string s)
{
    // The cast is needed because toupper is undefined for negative values, which the bytes of an
    // umlaut can be where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

} // namespace

// No range check: `line` has to be from 0 to kLineCount - 1.
const char* LineKey(int line) { return kKeys[line]; }

sim::BusWiring ChannelMap::Wiring() const
{
    sim::BusWiring w;
    for (int b = 0; b < 8; ++b)
        w.data[static_cast<size_t>(b)] = channel[static_cast<size_t>(b)];
    w.wr = channel[kLineWr];
    w.a0 = channel[kLineA0];
    w.cs = channel[kLineCs];
    return w;
}

std::string ChannelMap::Text() const
{
    std::string text;
    for (int line = 0; line < kLineCount; ++line) {
        const int c = channel[static_cast<size_t>(line)];
        text += (line ? "," : "") + std::string(kKeys[line]) + "=" + (c < 0 ? std::string("-") : std::to_string(c));
    }
    return text;
}

int ChannelMap::Highest() const { return *std::max_element(channel.begin(), channel.end()); }

std::string CheckChannelMap(const ChannelMap& map)
{
    for (int line = 0; line < kLineCount; ++line) {
        const int c = map.channel[static_cast<size_t>(line)];
        if (c < 0 && line != kLineCs)
            return "Die Leitung " + LineName(line) + " braucht einen Kanal des Logikanalysators; nur /CS darf fehlen.";
        if (c > kMaxChannel)
            return "Kanal " + std::to_string(c) + " für " + LineName(line) + " gibt es nicht (0 bis " +
                   std::to_string(kMaxChannel) + ").";
        // Comparing with the earlier lines only meets each pair once: with D3 and D5 both on
        // channel 5, the clash shows at D5 and the message names D3 first.
        for (int other = 0; other < line; ++other)
            if (c >= 0 && map.channel[static_cast<size_t>(other)] == c)
                return "Kanal " + std::to_string(c) + " des Logikanalysators ist zweimal belegt: " + LineName(other) +
                       " und " + LineName(line) + ".";
    }
    return {};
}

int LineOfKey(const std::string& key)
{
    const auto* found = std::find(std::begin(kKeys), std::end(kKeys), Upper(Trimmed(key)));
    return found == std::end(kKeys) ? -1 : static_cast<int>(found - std::begin(kKeys));
}

bool ParseChannel(int line, const std::string& value, int& channel, std::string& error)
{
    if (value == "-" && line == kLineCs) {
        channel = -1;
        return true;
    }
    // Only digits pass, so "+5", "-1" and " 5" are refused and std::stoi below never meets text it
    // cannot read.
    const bool digits =
        !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
        error = "Unverständlicher Kanal „" + value + "“ für " + LineName(line) + ": erwartet eine Kanalnummer 0 bis " +
                std::to_string(kMaxChannel) + (line == kLineCs ? " oder „-“ (nicht angeschlossen)." : ".");
        return false;
    }
    // Leading zeros are dropped, "007" becomes "7". For "000" nothing is found, the minimum turns
    // npos into the length, and the empty rest means channel 0.
    const size_t first = std::min(value.find_first_not_of('0'), value.size());
    const std::string significant = value.substr(first);
    // The length is tested first, so std::stoi gets three digits at most and cannot overflow on a
    // long number.
    if (significant.size() > 3 || (!significant.empty() && std::stoi(significant) > kMaxChannel)) {
        error = "Kanal " + value + " für " + LineName(line) + " liegt außerhalb der Kanäle 0 bis " +
                std::to_string(kMaxChannel) + ".";
        return false;
    }
    channel = significant.empty() ? 0 : std::stoi(significant);
    return true;
}

bool ParseChannelMap(const std::string& text, ChannelMap& map, std::string& error)
{
    // Worked on as a copy: `map` gives the lines not named and is changed only when the whole text
    // has been accepted.
    ChannelMap result = map;
    // Marks the keys of this text alone; replacing a channel that `map` already had is no
    // repetition.
    std::array<bool, kLineCount> given{};
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        if (item.empty()) {
            // Nothing after the last comma is accepted, so "WR=8," and an empty text pass, while
            // "WR=8,,A0=9" is an error.
            if (end == text.size())
                break;
            error = "Leerer Eintrag in der Kanalbelegung „" + text + "“ (erwartet z. B. „D0=0,…,WR=8,A0=9,CS=10“).";
            return false;
        }
        const size_t eq = item.find('=');
        const std::string key = Upper(Trimmed(item.substr(0, eq)));
        const auto* found = std::find(std::begin(kKeys), std::end(kKeys), key);
        // Without "=" the whole item was taken as the key, so a bare "WR" is found in the table
        // and has to be refused by the first test.
        if (eq == std::string::npos || found == std::end(kKeys)) {
            error = "Unverständlicher Eintrag „" + item + "“ in der Kanalbelegung: erwartet LEITUNG=KANAL mit LEITUNG "
                    "D0 … D7, WR, A0 oder CS, z. B. „WR=8“.";
            return false;
        }
        const int line = static_cast<int>(found - std::begin(kKeys));
        if (given[static_cast<size_t>(line)]) {
            error = "Die Leitung " + LineName(line) + " steht zweimal in der Kanalbelegung „" + text + "“.";
            return false;
        }
        given[static_cast<size_t>(line)] = true;
        int channel = -1;
        if (!ParseChannel(line, Trimmed(item.substr(eq + 1)), channel, error))
            return false;
        result.channel[static_cast<size_t>(line)] = channel;
        if (end == text.size())
            break;
    }
    // Checked only after all entries are in: "D0=1,D1=0" swaps two channels of the default map,
    // although both lines sit on channel 1 after the first entry.
    error = CheckChannelMap(result);
    if (!error.empty())
        return false;
    map = result;
    return true;
}

} // namespace capture
