// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include <algorithm>

namespace sim {

namespace {
constexpr size_t kMinInterval = 4096;
constexpr size_t kMaxSnapshots = 256; // about 90 KB each
} // namespace

Replay::Replay(Recording recording, const Module& initial)
    : rec_(std::move(recording)), module_(initial),
      interval_(std::max(kMinInterval, (rec_.bytes.Size() + kMaxSnapshots - 1) / kMaxSnapshots))
{
    module_.SetFlushListener(nullptr);
    snapshots_.push_back(module_);
}

void Replay::Seek(size_t position)
{
    position = std::min(position, rec_.bytes.Size());
    if (position < pos_ || position - pos_ > interval_) {
        const size_t k = std::min(position / interval_, snapshots_.size() - 1);
        if (position < pos_ || k * interval_ > pos_) {
            module_ = snapshots_[k];
            pos_ = k * interval_;
        }
    }
    while (pos_ < position) {
        // Up to the next kept state at most.
        const size_t to = std::min(position, (pos_ / interval_ + 1) * interval_);
        rec_.bytes.ForEach(pos_, to, [this](uint8_t value, bool command) { module_.Receive(command, value); });
        pos_ = to;
        if (pos_ % interval_ == 0 && snapshots_.size() == pos_ / interval_)
            snapshots_.push_back(module_);
    }
}

size_t Replay::NextCommand() const { return rec_.bytes.NextCommand(pos_ + 1); }

size_t Replay::PreviousCommand() const
{
    const size_t i = rec_.bytes.PreviousCommand(pos_);
    return i == SIZE_MAX ? 0 : i;
}

} // namespace sim
