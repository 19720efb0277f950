// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// A gtest parameter name from a case's text: letters and digits kept, anything else as '_'.
inline std::string ParamName(std::string_view text, std::string_view whenEmpty = "Empty")
{
    if (text.empty())
        return std::string(whenEmpty);
    std::string name(text);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace testsupport
