// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --trace FILE: every port write as one line "AAAA VV", flushed at the end of each burst.
#include "outputfile.h"
#include "portsink.h"

#include <string>

namespace drv {

class TraceSink : public PortSink {
public:
    // Opens (truncates) the file; Ok() tells whether that and every write since worked.
    explicit TraceSink(const std::string& path) : file_(path) {}
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    bool Ok() const { return file_.Ok(); }
    OutputFile& File() { return file_; }
    void PortWrite(uint16_t address, uint8_t value) override;
    void Flush() override { file_.Flush(); }
    // False when the file failed at any time.
    bool Close() { return file_.Close(); }

private:
    OutputFile file_;
};

} // namespace drv
