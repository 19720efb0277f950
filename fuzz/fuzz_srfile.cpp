// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a logic analyser's session archive (.sr). Read it; what was read replays to its end.
#include "srfile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::RecordingResult r = sim::ParseSigrokSession(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.Ok() == r.recording.bytes.Empty())
        __builtin_trap(); // either a message or bytes, never both or neither
    const sim::RecordedBytes& bytes = r.recording.bytes;
    for (size_t i = 1; bytes.HasTimes() && i < bytes.Size(); ++i)
        if (!(bytes.Tick(i) > bytes.Tick(i - 1)))
            __builtin_trap(); // one byte per sample at most, so the times rise
    if (!r.Ok())
        return 0;
    sim::Replay replay(r.recording);
    replay.Seek(replay.Size());
    if (replay.Model().BytesReceived() != replay.Size())
        __builtin_trap();
    (void)replay.Model().Render(0);
    return 0;
}
