#pragma once
// A look at a BMP file's bytes before they reach the toolkit's reader. The reader happily returns a
// picture with uninitialised rows for a truncated file and spends its memory limit on a header that
// claims a huge picture; this check refuses both, and anything it does not understand, with a German
// message. Plain C++, no Qt.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bmp {

// Largest picture accepted: more would not look any better scaled into 320 x 240.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;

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
