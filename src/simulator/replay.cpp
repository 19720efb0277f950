// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include <algorithm>

namespace sim {

namespace {
constexpr size_t kMinInterval = 4096;
// About 94 KB each: 6 MB at most. Replaying runs at 6 to 16 ns a byte, so the slider's worst move (the
// 250,000 bytes between two states of 16 million) stays below 5 ms.
constexpr size_t kMaxSnapshots = 64;
} // namespace

Replay::Replay(Recording recording, const Module& initial)
    : rec_(std::move(recording)), module_(initial),
      interval_(std::max(kMinInterval, (rec_.bytes.Size() + kMaxSnapshots - 1) / kMaxSnapshots))
{
    module_.SetFlushListener(nullptr);
    snapshots_.push_back(std::make_unique<Module>(module_));
}

void Replay::Seek(size_t position)
{
    position = std::min(position, rec_.bytes.Size());
    if (position < pos_ || position - pos_ > interval_) {
        const size_t k = std::min(position / interval_, snapshots_.size() - 1);
        if (position < pos_ || k * interval_ > pos_) {
            module_ = *snapshots_[k];
            pos_ = k * interval_;
        }
    }
    while (pos_ < position) {
        // Up to the next kept state at most.
        const size_t to = std::min(position, (pos_ / interval_ + 1) * interval_);
        rec_.bytes.ForEach(pos_, to, [this](uint8_t value, bool command) { module_.Receive(command, value); });
        pos_ = to;
        if (pos_ % interval_ == 0 && snapshots_.size() == pos_ / interval_)
            snapshots_.push_back(std::make_unique<Module>(module_));
    }
}

size_t Replay::NextCommand() const { return rec_.bytes.NextCommand(pos_ + 1); }

size_t Replay::PreviousCommand() const
{
    const size_t i = rec_.bytes.PreviousCommand(pos_);
    return i == SIZE_MAX ? 0 : i;
}

} // namespace sim
