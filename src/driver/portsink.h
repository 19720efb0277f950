// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where port writes go: the hardware back ends, the virtual display, the trace, a test recorder.
#include <cstdint>
#include <utility>
#include <vector>

namespace drv {

class PortSink {
public:
    virtual ~PortSink() = default;
    // One byte written to a 16-bit I/O address. Never reports anything.
    virtual void PortWrite(uint16_t address, uint8_t value) = 0;
    // Called when a burst of writes (one operation) has ended.
    virtual void Flush() {}
};

struct PortWrite {
    uint16_t address;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// Keeps every write, in order. Tests hand it to the main window as its sink.
class PortRecorder : public PortSink {
public:
    void PortWrite(uint16_t address, uint8_t value) override { writes.push_back({address, value}); }
    void Flush() override { ++flushes; }
    void Clear() { writes.clear(); }
    std::vector<drv::PortWrite> writes;
    int flushes = 0;
};

// Drops every write; for benchmarks.
class NullSink : public PortSink {
public:
    void PortWrite(uint16_t, uint8_t) override {}
};

// Hands each write to several sinks in turn.
class PortFanout : public PortSink {
public:
    void Add(PortSink* sink) { sinks_.push_back(sink); }
    void Remove(PortSink* sink);
    void PortWrite(uint16_t address, uint8_t value) override
    {
        for (PortSink* s : sinks_)
            s->PortWrite(address, value);
    }
    void Flush() override
    {
        for (PortSink* s : sinks_)
            s->Flush();
    }

private:
    std::vector<PortSink*> sinks_;
};

} // namespace drv
