// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small BMP files with every info header size and every compression kind the format knows, each a
// complete little picture (4 x 2) so that a check walks all of its branches. They are also the seeds
// of the BMP fuzz target (fuzz/seeds/bmp/hdrNNN-*.bmp).
#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

struct File {
    std::string Name;
    std::vector<unsigned char> Bytes;
};

inline void Put16(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void Put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

inline void Append32(std::vector<unsigned char>& b, std::uint32_t v)
{
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

struct Kind {
    const char* Name;
    std::uint32_t Compression;
    int Bpp;
    std::vector<std::uint32_t> Masks; // red, green, blue[, alpha]
};

// One file: header of headerSize bytes, masks where the format puts them, colour table, pixels.
inline File Make(std::uint32_t headerSize, const Kind& kind)
{
    constexpr int kWidth = 4;
    constexpr int kHeight = 2;
    const bool core = headerSize == 12;
    std::vector<unsigned char> b(14 + headerSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, headerSize);
    if (core) {
        Put16(b, 18, kWidth);
        Put16(b, 20, kHeight);
        Put16(b, 22, 1);
        Put16(b, 24, std::uint32_t(kind.Bpp));
    } else {
        Put32(b, 18, kWidth);
        Put32(b, 22, kHeight);
        Put16(b, 26, 1);
        Put16(b, 28, std::uint32_t(kind.Bpp));
        if (headerSize >= 20)
            Put32(b, 30, kind.Compression);
    }
    // Masks inside a header that has room for them, else right behind it.
    for (std::size_t i = 0; i < kind.Masks.size(); ++i) {
        const std::size_t at = 14 + 40 + 4 * i;
        if (headerSize >= at - 14 + 4)
            Put32(b, at, kind.Masks[i]);
        else if (i < 3)
            Append32(b, kind.Masks[i]);
    }
    if (kind.Bpp <= 8) {
        const int colours = 1 << kind.Bpp;
        for (int i = 0; i < colours; ++i) {
            const unsigned char grey = static_cast<unsigned char>(i * 255 / (colours - 1));
            b.insert(b.end(), {grey, grey, grey});
            if (!core)
                b.push_back(0);
        }
    }
    Put32(b, 10, std::uint32_t(b.size()));
    switch (kind.Compression) {
    case 1: // RLE8: a literal and a run, a line of one run, then the end
        b.insert(b.end(), {0, 3, 3, 4, 5, 0, 1, 9, 0, 0, 4, 7, 0, 0, 0, 1});
        break;
    case 2: // RLE4
        b.insert(b.end(), {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1});
        break;
    default: {
        const std::size_t stride = (std::size_t(kWidth) * kind.Bpp + 31) / 32 * 4;
        for (std::size_t i = 0; i < stride * kHeight; ++i)
            b.push_back(static_cast<unsigned char>(i * 37 + 5));
        break;
    }
    }
    if (!core && headerSize >= 24)
        Put32(b, 34, std::uint32_t(b.size() - (b[10] | b[11] << 8)));
    // Bit-field files leave the file size 0, as some writers do, so that even a cut file gets as far
    // as the masks.
    Put32(b, 2, kind.Compression == 3 ? 0 : std::uint32_t(b.size()));
    return {"hdr" + std::to_string(headerSize) + "-" + kind.Name + ".bmp", b};
}

// Every header size with every compression kind; the short OS/2 headers of 20 and 36 bytes are the
// smallest that carry a compression field at all.
inline std::vector<File> All()
{
    const std::vector<Kind> kinds = {
        {"rgb1", 0, 1, {}},
        {"rgb8", 0, 8, {}},
        {"rgb24", 0, 24, {}},
        {"rle8", 1, 8, {}},
        {"rle4", 2, 4, {}},
        {"bitfields16-565", 3, 16, {0xF800, 0x07E0, 0x001F}},
        {"bitfields16-1924", 3, 16, {0x7FC0, 0x0030, 0x000F, 0x8000}},
        {"bitfields32-888", 3, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"bitfields32-111110", 3, 32, {0xFFE00000, 0x001FFC00, 0x000003FF}},
        {"jpeg", 4, 24, {}},
        {"png", 5, 24, {}},
        {"alphabitfields", 6, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    };
    std::vector<File> files;
    for (std::uint32_t size : {12u, 16u, 20u, 36u, 40u, 52u, 56u, 64u, 108u, 124u})
        for (const Kind& kind : kinds) {
            if (size == 12 && (kind.Compression != 0 || (kind.Bpp > 8 && kind.Bpp != 24)))
                continue; // the core header has no compression field
            files.push_back(Make(size, kind));
        }
    return files;
}

} // namespace crafted
