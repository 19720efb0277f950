// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a command script. Read it; what was read, written as a script again and read back, gives the
// same bus bytes; an error leaves nothing to send.
#include "script.h"
#include "writer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const script::Script s = script::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!s.ok) {
        if (!s.bus.empty() || !s.steps.empty() || s.error.line < 1 || s.error.column < 1 || s.error.message.empty())
            __builtin_trap();
        return 0;
    }
    sim::RecordedBytes bytes;
    for (uint16_t v : s.bus)
        bytes.Append(static_cast<uint8_t>(v), (v & script::kCommand) != 0);
    const script::Script again = script::ParseScript(script::ScriptText(bytes, "fuzz"));
    if (!again.ok || again.bus != s.bus)
        __builtin_trap();
    return 0;
}
