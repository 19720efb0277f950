// SPDX-License-Identifier: GPL-3.0-or-later
#include "bmpcheck.h"

namespace bmp {

// The toolkit's own wording for a file that is not a bitmap, kept as users of the tool know it.
const char* const kMsgNotValid = "Bitmap image is not valid";
const char* const kMsgTruncated = "Die Bitmap-Datei ist unvollständig.";
const char* const kMsgUnsupported = "Diese Art von Bitmap-Datei wird nicht unterstützt.";

namespace {

constexpr std::size_t kFileHeaderSize = 14;

std::uint32_t U16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t U32(const unsigned char* p) { return U16(p) | U16(p + 2) << 16; }
std::int32_t I32(const unsigned char* p) { return static_cast<std::int32_t>(U32(p)); }

CheckResult Fail(const std::string& message)
{
    CheckResult r;
    r.Message = message;
    return r;
}

// Walks an RLE4 or RLE8 stream: every run must stay within the picture and the stream must end, with
// its end-of-picture mark or after the last line, before the file does.
const char* WalkRle(const unsigned char* data, std::size_t size, std::size_t pos, const Info& info)
{
    const bool four = info.Compression == kRle4;
    std::int64_t x = 0;
    std::int64_t y = 0;
    const std::int64_t w = info.Width;
    const std::int64_t h = info.Height;
    while (pos < size) {
        if (size - pos < 2)
            return kMsgTruncated;
        const unsigned count = data[pos];
        const unsigned value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= h || x + count > w)
                return kMsgNotValid;
            x += count;
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            if (y > h)
                return kMsgNotValid;
            break;
        case 1: // end of picture; before the last line the rest of the picture is missing
            return y < h - 1 ? kMsgTruncated : nullptr;
        case 2: // jump
            if (size - pos < 2)
                return kMsgTruncated;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            if (x > w || y > h || (y == h && x > 0))
                return kMsgNotValid;
            break;
        default: { // literal pixels, padded to an even byte count
            std::size_t bytes = four ? (value + 1) / 2 : value;
            bytes += bytes & 1;
            if (y >= h || x + value > w)
                return kMsgNotValid;
            if (size - pos < bytes)
                return kMsgTruncated;
            x += value;
            pos += bytes;
            break;
        }
        }
    }
    // No end mark: fine only when every line has been closed.
    return y >= h ? nullptr : kMsgTruncated;
}

// A mask that is present, one contiguous block of bits and within a pixel of bpp bits.
bool OneBlock(std::uint64_t m, int bpp)
{
    const std::uint64_t limit = bpp >= 32 ? 0xFFFFFFFFull : (1ull << bpp) - 1;
    const std::uint64_t low = m & (~m + 1);
    return m != 0 && m <= limit && ((m + low) & m) == 0;
}

// Red, green and blue masks: each one block of bits within the pixel, not overlapping.
bool MasksValid(const unsigned char* masks, int bpp)
{
    std::uint64_t seen = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t m = U32(masks + 4 * i);
        if (!OneBlock(m, bpp) || (m & seen) != 0)
            return false;
        seen |= m;
    }
    return true;
}

// Every pixel of an uncompressed palette picture must name an entry of its colour table.
bool IndicesInTable(const unsigned char* pixels, std::uint64_t stride, const Info& info, std::uint32_t colors)
{
    const int bpp = info.BitCount;
    const unsigned mask = (1u << bpp) - 1;
    for (int y = 0; y < info.Height; ++y) {
        const unsigned char* row = pixels + stride * static_cast<std::uint64_t>(y);
        for (int x = 0; x < info.Width; ++x) {
            const std::uint64_t bit = static_cast<std::uint64_t>(x) * bpp;
            const unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & mask;
            if (index >= colors)
                return false;
        }
    }
    return true;
}

} // namespace

CheckResult Check(const unsigned char* data, std::size_t size)
{
    if (size < kFileHeaderSize + 4 || data[0] != 'B' || data[1] != 'M')
        return Fail(kMsgNotValid);
    Info info;
    info.PixelOffset = U32(data + 10);
    info.HeaderSize = U32(data + 14);
    const unsigned char* h = data + kFileHeaderSize;
    const std::uint32_t hs = info.HeaderSize;
    const bool core = hs == 12;
    const bool known = core || hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124 || (hs >= 16 && hs <= 64);
    if (!known)
        return Fail(kMsgNotValid);
    // Too short for its own header: not a bitmap at all, as far as the reader is concerned.
    if (size < kFileHeaderSize + hs)
        return Fail(kMsgNotValid);

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t imageSize = 0;
    if (core) {
        width = U16(h + 4);
        height = static_cast<std::int16_t>(U16(h + 6));
        planes = U16(h + 8);
        info.BitCount = static_cast<int>(U16(h + 10));
    } else {
        width = I32(h + 4);
        height = I32(h + 8);
        planes = U16(h + 12);
        info.BitCount = static_cast<int>(U16(h + 14));
        // Short OS/2 headers leave the remaining fields zero.
        info.Compression = hs >= 20 ? U32(h + 16) : 0;
        imageSize = hs >= 24 ? U32(h + 20) : 0;
        colorsUsed = hs >= 36 ? U32(h + 32) : 0;
    }
    info.TopDown = height < 0;
    if (height < 0)
        height = -height;
    if (width <= 0 || height <= 0 || planes != 1)
        return Fail(kMsgNotValid);

    const int bpp = info.BitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(bpp == 2 || bpp == 64 ? kMsgUnsupported : kMsgNotValid);
    switch (info.Compression) {
    case kRgb:
        break;
    case kRle8:
    case kRle4:
        if (bpp != (info.Compression == kRle8 ? 8 : 4) || info.TopDown)
            return Fail(kMsgNotValid);
        break;
    case kBitFields:
        if (bpp != 16 && bpp != 32)
            return Fail(kMsgNotValid);
        break;
    case kJpeg:
    case kPng:
    case kAlphaBitFields:
        return Fail(kMsgUnsupported);
    default:
        return Fail(kMsgNotValid);
    }

    if (width * height > kMaxPixels)
        return Fail("Das Bild ist zu groß: " + std::to_string(width) + " × " + std::to_string(height) +
                    " Bildpunkte brauchen entpackt " + std::to_string((width * height + (1 << 18) - 1) >> 18) +
                    " MiB, höchstens " + std::to_string(kMaxDecodedBytes >> 20) + " MiB lassen sich laden.");
    info.Width = static_cast<int>(width);
    info.Height = static_cast<int>(height);

    // Bit-field masks: inside a header of 52 bytes or more, otherwise in the 12 bytes right after the
    // header (also after a short OS/2 header), where they count as part of it.
    std::uint64_t headerEnd = kFileHeaderSize + hs;
    std::uint64_t masksAt = kFileHeaderSize + 40;
    if (info.Compression == kBitFields && hs < 52) {
        masksAt = headerEnd;
        headerEnd += 12;
        if (headerEnd > size)
            return Fail(kMsgNotValid);
    }

    // Then the colour table, all before the pixels.
    std::uint64_t tableEnd = headerEnd;
    if (bpp <= 8) {
        std::uint64_t colors = colorsUsed == 0 ? (1u << bpp) : colorsUsed;
        if (colors > 256)
            colors = 256;
        tableEnd += colors * (core ? 3 : 4);
    }
    if (tableEnd > size)
        return Fail(kMsgTruncated);
    // The old OS/2 header always has a full colour table; with a shorter one the reader takes pixels
    // for colours.
    if (core && bpp <= 8 && info.PixelOffset < tableEnd)
        return Fail(kMsgUnsupported);
    if (info.PixelOffset < kFileHeaderSize + hs)
        return Fail(kMsgNotValid);
    if (info.PixelOffset >= size)
        return Fail(kMsgTruncated);

    // Size fields that claim more than the file holds: a damaged or cut file.
    const std::uint32_t declaredFileSize = U32(data + 2);
    if (declaredFileSize > size)
        return Fail(kMsgTruncated);
    if (imageSize > size - info.PixelOffset)
        return Fail(kMsgNotValid);

    if (info.Compression == kBitFields) {
        const unsigned char* masks = data + masksAt;
        if (!MasksValid(masks, bpp))
            return Fail(kMsgNotValid);
        info.RedMask = U32(masks);
        info.GreenMask = U32(masks + 4);
        info.BlueMask = U32(masks + 8);
        // An alpha mask only in the headers that have one, and only when it is a block of its own.
        const std::uint32_t alpha = hs >= 56 ? U32(masks + 12) : 0;
        if (OneBlock(alpha, bpp) && (alpha & (info.RedMask | info.GreenMask | info.BlueMask)) == 0)
            info.AlphaMask = alpha;
    }

    if (info.Compression == kRle4 || info.Compression == kRle8) {
        if (const char* problem = WalkRle(data, size, info.PixelOffset, info))
            return Fail(problem);
    } else {
        const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
        if (info.PixelOffset + stride * static_cast<std::uint64_t>(height) > size)
            return Fail(kMsgTruncated);
        if (bpp <= 8 && colorsUsed != 0 && colorsUsed < (1u << bpp) &&
            !IndicesInTable(data + info.PixelOffset, stride, info, colorsUsed))
            return Fail(kMsgNotValid);
    }

    CheckResult r;
    r.Ok = true;
    r.Picture = info;
    return r;
}

} // namespace bmp
