#include "tracesink.h"

namespace drv {

TraceSink::TraceSink(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

TraceSink::~TraceSink()
{
    if (file_)
        std::fclose(file_);
}

void TraceSink::PortWrite(uint16_t address, uint8_t value)
{
    if (!file_)
        return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char line[8] = {kHex[(address >> 12) & 15], kHex[(address >> 8) & 15], kHex[(address >> 4) & 15],
                          kHex[address & 15],         ' ',                      kHex[value >> 4],
                          kHex[value & 15],           '\n'};
    std::fwrite(line, 1, sizeof line, file_);
}

void TraceSink::Flush()
{
    if (file_)
        std::fflush(file_);
}

} // namespace drv
