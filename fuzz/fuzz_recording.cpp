// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a recording: trace, port VCD or bus VCD. Read it; what was read replays to any position.
#include "recording.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::RecordingResult r = sim::ParseRecording(std::string_view(reinterpret_cast<const char*>(data), size));
    if (r.Ok() == r.recording.bytes.Empty())
        __builtin_trap(); // either a message or bytes, never both or neither
    if (!r.Ok())
        return 0;
    // A VCD latches at most one byte a time step: its times go up, each as the file gave it.
    const sim::RecordedBytes& bytes = r.recording.bytes;
    for (size_t i = 1; bytes.HasTimes() && i < bytes.Size(); ++i)
        if (!(bytes.Tick(i) > bytes.Tick(i - 1)))
            __builtin_trap();
    sim::Replay replay(r.recording);
    replay.Seek(replay.Size());
    const size_t end = replay.Model().BytesReceived();
    replay.Seek(replay.Size() / 2);
    replay.Seek(replay.NextCommand());
    replay.Seek(replay.PreviousCommand());
    replay.Seek(replay.Size());
    if (replay.Model().BytesReceived() != end || end != replay.Size())
        __builtin_trap();
    (void)replay.Model().Render(0);
    (void)replay.Model().Log();
    return 0;
}
