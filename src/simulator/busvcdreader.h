// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which variables of a VCD are the display's bus: by their names, without regard to case.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// What the parser needs to know of the bus chosen.
struct BusChoice {
    bool portLines = true; // our own dump of the port's lines (nStrobe, nInit)
    bool hasCs = false;
};

// Chooses the display's bus among the variables: from the one scope that holds all of it, or from the whole
// file when each line is declared once; every other variable (a line's second declaration too) loses its
// role. Empty, or the message why the file is refused.
std::string ChooseBus(std::vector<Variable>& vars, const std::vector<std::string>& scopes, BusChoice& choice);

} // namespace sim::readers
