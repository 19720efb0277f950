// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A look at a BMP file's bytes before they reach the toolkit's reader. The reader happily returns a
// picture with uninitialised rows for a truncated file and spends its memory limit on a header that
// claims a huge picture; this check refuses both, and anything it does not understand, with a German
// message. Plain C++, no Qt.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bmp {

// Largest picture accepted, counted decoded at 4 bytes a pixel: 256 MiB, the toolkit's own default
// allocation limit. A camera picture of 8000 x 8000 still fits.
constexpr std::int64_t kMaxDecodedBytes = 256LL * 1024 * 1024;
constexpr std::int64_t kMaxPixels = kMaxDecodedBytes / 4;

// The BMP compression codes the check knows.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitFields = 6,
};

struct Info {
    int Width = 0;
    int Height = 0;          // always positive; TopDown tells the row order
    bool TopDown = false;
    int BitCount = 0;
    std::uint32_t Compression = kRgb;
    std::uint32_t HeaderSize = 0;
    std::uint32_t PixelOffset = 0;
    // Colour masks of a bit-field picture (alpha 0 when the file has none); 0 otherwise.
    std::uint32_t RedMask = 0;
    std::uint32_t GreenMask = 0;
    std::uint32_t BlueMask = 0;
    std::uint32_t AlphaMask = 0;
};

struct CheckResult {
    bool Ok = false;
    std::string Message; // German, for the user; empty when Ok
    Info Picture;
};

// Messages of the check, also used by the loader.
extern const char* const kMsgNotValid;    // "Bitmap image is not valid"
extern const char* const kMsgTruncated;   // "Die Bitmap-Datei ist unvollständig."
extern const char* const kMsgUnsupported; // "Diese Art von Bitmap-Datei wird nicht unterstützt."

// Checks the whole file content. Never reads outside [data, data + size).
CheckResult Check(const unsigned char* data, std::size_t size);

} // namespace bmp
