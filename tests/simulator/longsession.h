// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A logic analyser's session of many bus bytes, written with libzip as it is made (never whole in memory):
// D0-D7 on bits 0-7, /WR bit 8, A0 bit 9, at 4 MHz; two samples a byte, /WR low in the first.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace simtest {

// One chunk of 16-bit samples, made by `sample` as libzip reads them.
struct SampleChunk {
    uint64_t first = 0, count = 0, done = 0;
    uint16_t (*sample)(uint64_t index) = nullptr;
};

inline uint16_t LongSessionSample(uint64_t i)
{
    uint64_t h = (i / 2 + 1) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    uint16_t s = static_cast<uint16_t>(h & 0xFF);
    if (((h >> 40) & 15) == 0)
        s |= 0x200; // A0
    if (i % 2 == 1)
        s |= 0x100; // /WR back high: the byte is taken
    return s;
}

inline zip_int64_t SampleChunkRead(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* c = static_cast<SampleChunk*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: c->done = 0; return 0;
    case ZIP_SOURCE_READ: {
        const uint64_t n = std::min<uint64_t>(len / 2, c->count - c->done);
        auto* out = static_cast<uint8_t*>(data);
        for (uint64_t k = 0; k < n; ++k) {
            const uint16_t s = c->sample(c->first + c->done + k);
            out[2 * k] = static_cast<uint8_t>(s);
            out[2 * k + 1] = static_cast<uint8_t>(s >> 8);
        }
        c->done += n;
        return static_cast<zip_int64_t>(n * 2);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = c->count * 2;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete c; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default: return -1;
    }
}

// The chunk's samples from `first` on as a libzip source.
inline zip_source_t* SampleChunkSource(zip_t* zip, uint64_t first, uint64_t count, uint16_t (*sample)(uint64_t))
{
    return zip_source_function(zip, SampleChunkRead, new SampleChunk{first, count, 0, sample});
}

// `bytes` bus bytes; `level` 0 stores the samples uncompressed (quick to write and read), 1-9 deflates them.
inline bool WriteLongSession(const std::string& path, uint64_t bytes, int level)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    static const char version[] = "2";
    static const std::string meta = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                                    "total probes=10\nsamplerate=4 MHz\nprobe1=D0\nprobe2=D1\nprobe3=D2\n"
                                    "probe4=D3\nprobe5=D4\nprobe6=D5\nprobe7=D6\nprobe8=D7\nprobe9=/WR\n"
                                    "probe10=A0\nunitsize=2\n";
    zip_file_add(zip, "version", zip_source_buffer(zip, version, 1, 0), 0);
    zip_file_add(zip, "metadata", zip_source_buffer(zip, meta.data(), meta.size(), 0), 0);
    const uint64_t samples = bytes * 2, perChunk = 2 * 1024 * 1024;
    for (uint64_t first = 0, n = 1; first < samples; first += perChunk, ++n) {
        const zip_int64_t index =
            zip_file_add(zip, ("logic-1-" + std::to_string(n)).c_str(),
                         SampleChunkSource(zip, first, std::min(perChunk, samples - first), LongSessionSample), 0);
        if (index < 0) {
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level));
    }
    return zip_close(zip) == 0;
}

} // namespace simtest
