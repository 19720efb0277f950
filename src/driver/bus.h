// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parallel-port bus to the controller: six port writes per byte, no reads.
#include "portsink.h"

#include <cstdint>

namespace drv {

// Control register values (bit 0 drives /WR through nStrobe, bit 2 drives A0 through nInit).
constexpr uint8_t kCtrlIdle = 0;
constexpr uint8_t kCtrlStrobe = 1;
constexpr uint8_t kCtrlA0 = 4;
constexpr uint8_t kCtrlA0Strobe = 5;

class Bus {
public:
    // The address is read afresh for every register access, so a change takes effect with the next byte.
    Bus(PortSink& sink, const uint16_t& portAddress) : sink_(&sink), address_(&portAddress) {}

    void WriteData(int value)
    {
        const uint16_t base = *address_;
        sink_->PortWrite(base, static_cast<uint8_t>(value));
        const uint16_t ctrl = static_cast<uint16_t>(*address_ + 2);
        sink_->PortWrite(ctrl, kCtrlIdle);
        sink_->PortWrite(ctrl, kCtrlIdle);
        sink_->PortWrite(ctrl, kCtrlStrobe);
        sink_->PortWrite(ctrl, kCtrlIdle);
        sink_->PortWrite(ctrl, kCtrlIdle);
    }

    void WriteCommand(int code)
    {
        const uint16_t base = *address_;
        sink_->PortWrite(base, static_cast<uint8_t>(code));
        const uint16_t ctrl = static_cast<uint16_t>(*address_ + 2);
        sink_->PortWrite(ctrl, kCtrlA0);
        sink_->PortWrite(ctrl, kCtrlA0);
        sink_->PortWrite(ctrl, kCtrlA0Strobe);
        sink_->PortWrite(ctrl, kCtrlA0);
        sink_->PortWrite(ctrl, kCtrlIdle);
    }

    // An address as two parameter bytes, low byte first (signed arithmetic, low 8 bits sent).
    void WriteAddress(int address)
    {
        WriteData(address % 256);
        WriteData(address / 256);
    }

    void Flush() { sink_->Flush(); }
    PortSink& Sink() const { return *sink_; }
    uint16_t PortAddress() const { return *address_; }

private:
    PortSink* sink_;
    const uint16_t* address_;
};

} // namespace drv
