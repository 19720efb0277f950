// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which analyser channel carries which line of the module's bus. A user's wiring rarely matches the
// lines one to one, so each line names its channel: D0-D7, /WR and A0 always, /CS when it is wired.
#include "busscan.h"

#include <array>
#include <string>

namespace capture {

// The lines in the order of the settings and the dialog: D0..D7, WR, A0, CS.
inline constexpr int kLineCount = 11;
inline constexpr int kLineWr = 8;
inline constexpr int kLineA0 = 9;
inline constexpr int kLineCs = 10;
// "D0" … "D7", "WR", "A0", "CS": the keys of --analyser-channels and of the settings file.
const char* LineKey(int line);

// Analyser channels count from 0 (fx2lafw's D0 is 0); -1: not used (only /CS may be).
inline constexpr int kMaxChannel = 63;

struct ChannelMap {
    std::array<int, kLineCount> channel{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    bool operator==(const ChannelMap&) const = default;
    sim::BusWiring Wiring() const;
    // "D0=0,D1=1,…,WR=8,A0=9,CS=-": the form --analyser-channels reads.
    std::string Text() const;
    // The highest channel in use.
    int Highest() const;
};

// A German message when a channel carries two lines or a line has none; empty when the map is usable.
std::string CheckChannelMap(const ChannelMap& map);

// One line's channel: a number from 0 to kMaxChannel, or for CS "-" (none). False with a German `error`
// (not a number; out of range).
bool ParseChannel(int line, const std::string& value, int& channel, std::string& error);
// The line of a key "D0" … "CS" (any case); -1 for none.
int LineOfKey(const std::string& key);

// "KEY=CHANNEL,…" over `map`: the keys given replace theirs, the others stay. CHANNEL is a number from 0,
// or for CS "-" (none). False with a German `error` for an unknown key, a bad number, a key twice, or a
// map that CheckChannelMap refuses.
bool ParseChannelMap(const std::string& text, ChannelMap& map, std::string& error);

} // namespace capture
