// SPDX-License-Identifier: GPL-3.0-or-later
#include "charset.h"

#include "display.h"

#include <stdexcept>

namespace content {

// Builds a blank character set, computes the display memory a set needs and sends its patterns to
// the controller. The upload packs the slots into one contiguous run first, so a single
// WriteMemory call covers them.
TCharSetStore MakeDefaultCharSet()
{
    TCharSetStore store{};
    store.Width = 8;
    store.Height = 8;
    return store;
}

int CharSetMemoryNeed(const TCharSetStore& store)
{
    // Both values are divisors below, so zero must be refused first.
    if (store.Width == 0 || store.Height == 0)
        throw std::invalid_argument("Zeichensatz mit Zellgröße 0");
    const int patterns = store.Height <= 8 ? 2048 : 4096;
    // Rounded up, so a partly visible last column still counts.
    int rowBytes = (drv::kScreenWidth + store.Width - 1) / store.Width;
    if (IsWideCell(store.Width))
        rowBytes *= 2;
    const int textRows = (drv::kScreenHeight + store.Height - 1) / store.Height;
    return patterns + rowBytes * textRows + rowBytes * drv::kScreenHeight;
}

std::vector<uint8_t> CharSetUploadBytes(const TCharSetStore& store)
{
    const int rows = PatternRows(store.Height);
    std::vector<uint8_t> bytes;
    bytes.reserve(256 * rows);
    // A slot always stores 16 rows; only the first `rows` are copied, 256 x 8 = 2048 bytes for low
    // cells.
    for (const auto& slot : store.Patterns)
        bytes.insert(bytes.end(), slot, slot + rows);
    return bytes;
}

void SendCharSet(drv::Bus& bus, const TCharSetStore& store)
{
    const std::vector<uint8_t> bytes = CharSetUploadBytes(store);
    drv::WriteMemory(bus, drv::kCharPatternStart, bytes.data(), bytes.size());
}

} // namespace content
