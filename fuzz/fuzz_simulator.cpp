// SPDX-License-Identifier: GPL-3.0-or-later
// Any sequence of port writes and bus bytes, base changes and options, then every view of the panel.
// Input: records of three bytes (kind, value, extra).
#include "module.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sim::Module module;
    uint64_t frame = 0;
    int flushes = 0;
    module.SetFlushListener([&] { ++flushes; });
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t kind = data[i];
        const uint8_t value = data[i + 1];
        const uint8_t extra = data[i + 2];
        const uint16_t base = module.PortAddress();
        switch (kind % 10) {
        case 0: module.PortWrite(base, value); break;
        case 1: module.PortWrite(static_cast<uint16_t>(base + 2), value); break;
        case 2: module.PortWrite(static_cast<uint16_t>(value | extra << 8), value); break;
        case 3: module.SetPortAddress(static_cast<uint16_t>(value | extra << 8)); break;
        // Whole bytes as the controller latches them, to reach deep into the command set quickly.
        case 4: module.Receive(true, value); break;
        case 5:
        case 6: module.Receive(false, value); break;
        case 7: module.SetMemory64K(value & 1); break;
        case 8: frame = value | static_cast<uint64_t>(extra) << 8; break;
        default: module.Flush(); break;
        }
    }
    const sim::Frame f = module.Render(frame);
    const sim::Frame seen = module.RenderSeen(frame);
    unsigned sum = 0;
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        if (f.pixels[i] > 1)
            __builtin_trap();
        sum += seen.pixels[i];
    }
    (void)sum;
    (void)module.FlashIntervalSeconds();
    const int64_t elapsedMs = static_cast<int64_t>(frame) * 7;
    const int64_t wait = sim::MsToNextFlashChange(elapsedMs, module.FrameRateHz(), module.FlashChangeFrames(), 17);
    if (wait < 0 || (module.FlashChangeFrames() > 0 && wait == 0))
        __builtin_trap();
    (void)module.Log();
    return 0;
}
