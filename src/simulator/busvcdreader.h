// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which variables of a VCD are the display's bus: by their names, without regard to case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::readers {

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

// Finds the role of a variable from its name, without regard to case.
void Classify(Variable& v);

} // namespace sim::readers
