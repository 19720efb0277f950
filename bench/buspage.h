#pragma once
// What the back-end benchmarks send: a graphics page as the transfer writes it, by hand to a sink's own
// PortWrite (no virtual call) or through drv::Bus.
#include "bus.h"

#include <cstdint>
#include <random>
#include <vector>

namespace benchpage {

struct BusByte {
    bool command;
    uint8_t value;
};

// CSRW, address, MWRITE, 9,600 dithered bytes, the cursor put back.
inline std::vector<BusByte> GraphicsPage()
{
    std::vector<BusByte> bytes = {{true, 0x46}, {false, 0x00}, {false, 0x10}, {true, 0x42}};
    std::mt19937 random(1);
    for (int i = 0; i < 9600; ++i)
        bytes.push_back({false, static_cast<uint8_t>(random())});
    for (BusByte b : {BusByte {true, 0x46}, BusByte {false, 0}, BusByte {false, 0}})
        bytes.push_back(b);
    return bytes;
}

// The bus's six writes per byte, handed to the sink without the virtual call.
template <typename Sink>
void SendDirect(Sink& sink, const std::vector<BusByte>& page)
{
    for (const BusByte& b : page) {
        const uint8_t idle = b.command ? drv::kCtrlA0 : drv::kCtrlIdle;
        sink.Sink::PortWrite(0x378, b.value);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, idle | 1);
        sink.Sink::PortWrite(0x37A, idle);
        sink.Sink::PortWrite(0x37A, drv::kCtrlIdle);
    }
    sink.Sink::Flush();
}

inline void SendThroughBus(drv::Bus& bus, const std::vector<BusByte>& page)
{
    for (const BusByte& b : page) {
        if (b.command)
            bus.WriteCommand(b.value);
        else
            bus.WriteData(b.value);
    }
    bus.Flush();
}

} // namespace benchpage
