// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The comma lists of --gpio and of the FT232H's PINS: items with blanks and tabs around them dropped.
#include <string_view>
#include <vector>

namespace drv {

inline std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// "a, b,,c" -> "a", "b", "", "c"; an empty text is one empty item.
inline std::vector<std::string_view> SplitCommaList(std::string_view text)
{
    std::vector<std::string_view> items;
    for (;;) {
        const size_t comma = text.find(',');
        items.push_back(TrimBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return items;
        text.remove_prefix(comma + 1);
    }
}

} // namespace drv
