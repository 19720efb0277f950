// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A logic analyser's saved session (.sr): a zip archive with "version", an INI text "metadata" (channel
// names, sample rate, bytes per sample) and the samples in chunks "<capturefile>-1", "-2", … Bit N-1 of a
// little-endian sample is channel "probeN". The chunks are inflated piece by piece, never whole: a long
// capture holds hundreds of megabytes of samples.
#include "recording.h"

#include <string>
#include <string_view>

namespace sim {

// More samples than this (declared by the chunks) are refused before anything is unpacked: reading them
// would take minutes. 16 channels at 24 MHz are almost 3 minutes.
constexpr uint64_t kMaxSessionSamples = 4'000'000'000;

// A regular file that begins like a zip archive ("PK\3\4"). Anything else (a FIFO too) is left to the
// text formats.
bool LooksLikeZip(const std::string& path);

// The bytes the controller latched: D0-D7 and A0 as they were while /WR was low, taken as /WR rises
// (while /CS is low, if there is a /CS channel); channel names as for a bus VCD. Errors in German; on an
// error the recording is empty.
RecordingResult ReadSigrokSession(const std::string& path, ReadControl* control = nullptr);
RecordingResult ParseSigrokSession(std::string_view archive);

} // namespace sim
