// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP check must never read outside the bytes it is given, and whatever it accepts must be a
// picture of a size the loader can afford whose pixel rows lie inside the file.
#include "bmpcheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bmp::CheckResult r = bmp::Check(data, size);
    if (!r.Ok) {
        if (r.Message.empty())
            std::abort();
        return 0;
    }
    const bmp::Info& p = r.Picture;
    if (!r.Message.empty() || p.Width <= 0 || p.Height <= 0 || std::int64_t(p.Width) * p.Height > bmp::kMaxPixels ||
        p.PixelOffset >= size)
        std::abort();
    if (p.Compression == bmp::kBitFields && (p.RedMask == 0 || p.GreenMask == 0 || p.BlueMask == 0))
        std::abort();
    if (p.Compression == bmp::kRgb || p.Compression == bmp::kBitFields) {
        const std::uint64_t stride = (std::uint64_t(p.Width) * p.BitCount + 31) / 32 * 4;
        if (p.PixelOffset + stride * std::uint64_t(p.Height) > size)
            std::abort();
    }
    return 0;
}
