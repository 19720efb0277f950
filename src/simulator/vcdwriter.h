// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parallel port's lines as a value-change dump (GTKWave, PulseView): D0-D7 and the four control
// outputs at connector level, one microsecond per port write.
#include "outputfile.h"
#include "portsink.h"

#include <cstdint>
#include <string>

namespace sim {

class VcdWriter : public drv::PortSink {
public:
    // Opens (truncates) the file and writes the header; Ok() tells whether that and every write since worked.
    explicit VcdWriter(const std::string& path, uint16_t base = 0x378);
    ~VcdWriter() override;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    bool Ok() const { return file_.Ok(); }
    drv::OutputFile& File() { return file_; }
    void SetPortAddress(uint16_t base) { base_ = base; }
    uint16_t PortAddress() const { return base_; }

    // Writes to the data register (base) and control register (base + 2) advance the time by 1 us.
    void PortWrite(uint16_t address, uint8_t value) override;
    // Marks the current time, so the last value shows its full step, and flushes the file.
    void Flush() override;
    // Flushes and closes; false when the file failed at any time.
    bool Close()
    {
        Flush();
        return file_.Close();
    }

private:
    void Emit(uint8_t data, uint8_t lines);

    drv::OutputFile file_;
    uint16_t base_;
    uint64_t time_ = 0;        // writes seen
    uint64_t stamped_ = 0;     // last time written to the file
    uint8_t data_ = 0;
    uint8_t control_ = 0;
};

} // namespace sim
