// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The central directory of a zip archive, read by hand: libzip (1.7) gives no entry's offset, and without
// offsets no reader can tell whether two entries point at the same data. Each entry with the room its local
// header and data take in the archive; ZIP64 sizes and offsets as well.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ZipEntryRoom {
    std::string name;          // as stored
    uint16_t method = 0;       // 0 stored, 8 deflate, …
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t begin = 0;        // the local header
    uint64_t end = 0;          // one past the data
};

// Copies `n` bytes from `offset` of the archive into `out`; false when the archive has no such bytes.
using ZipReadAt = std::function<bool(uint64_t offset, void* out, size_t n)>;

// The entries in the order of the central directory (libzip's indices). Refused, with the reason in
// German: no or more than one central directory (or its end record twice), a record or local header outside the archive, two
// entries whose header or data share a byte.
struct ZipDirectory {
    std::vector<ZipEntryRoom> entries;
    std::string error; // empty: read
};
ZipDirectory ReadZipDirectory(const ZipReadAt& read, uint64_t archiveBytes);

} // namespace sim
