#pragma once
// --trace FILE: every port write as one line "AAAA VV", flushed at the end of each burst.
#include "portsink.h"

#include <cstdio>
#include <string>

namespace drv {

class TraceSink : public PortSink {
public:
    // Opens (truncates) the file; Ok() tells whether that worked.
    explicit TraceSink(const std::string& path);
    ~TraceSink() override;
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    bool Ok() const { return file_ != nullptr; }
    void PortWrite(uint16_t address, uint8_t value) override;
    void Flush() override;

private:
    std::FILE* file_ = nullptr;
};

} // namespace drv
