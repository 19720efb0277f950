// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A virtual display on a bus, fed by the driver's own functions.
#include "display.h"
#include "module.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

struct Rig {
    sim::Module module;
    uint16_t port = 0x378;
    drv::Bus bus{module, port};

    // A command with its parameters, as the driver sends any of them.
    void Send(uint8_t code, std::initializer_list<int> params = {})
    {
        bus.WriteCommand(code);
        for (int p : params)
            bus.WriteData(p);
    }

    drv::DisplayGeometry Setup(uint8_t organisation, const drv::AttributeControls& controls = {},
                               bool userDefined = false, int width = 8, int height = 8)
    {
        return drv::SendSetup(bus, organisation, userDefined, width, height, {}, controls);
    }

    void Write(int address, const std::vector<uint8_t>& bytes)
    {
        drv::WriteMemory(bus, address, bytes.data(), bytes.size());
    }

    // Bytes as the controller takes them, in hex: "40:" is a command, "07" a parameter or data byte,
    // "FF*8" eight of them.
    void Feed(std::string_view stream)
    {
        std::istringstream in{std::string(stream)};
        std::string token;
        while (in >> token) {
            if (token.back() == ':') {
                bus.WriteCommand(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
                continue;
            }
            const size_t star = token.find('*');
            const int count = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
            const auto value = static_cast<uint8_t>(std::stoi(token.substr(0, star), nullptr, 16));
            for (int i = 0; i < count; ++i)
                bus.WriteData(value);
        }
    }
};

// A rectangle of a frame as text rows, '#' dark, '.' light.
inline std::vector<std::string> Cut(const sim::Frame& f, int x0, int y0, int w, int h)
{
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x)
            row += f.At(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

inline int DarkCount(const sim::Frame& f)
{
    int n = 0;
    for (uint8_t p : f.pixels)
        n += p != 0;
    return n;
}

} // namespace simtest
