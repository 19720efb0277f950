// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphicpage.h"

#include "charset.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace content {

namespace {

// Smallest draw that sets the bit. The draw is a whole number, so R >= grey is R >= ceil(grey);
// computed with the very same double expression, clamped to 0..255 (255 never sets a bit).
uint8_t Threshold(QRgb c, bool invert)
{
    double grey = qRed(c) * 0.6 + qGreen(c) * 0.3 + qBlue(c) * 0.1;
    if (invert)
        grey = 255 - grey;
    // Pure red has grey 153, so draws 153 to 254 set the bit, 102 of the 255 possible values.
    // Black gives 0 and always sets it; white gives 255, which no draw from 0..254 reaches.
    // Inverted, red becomes 102 and black and white change places.
    const double t = std::ceil(grey);
    return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
}

// Bit order turned round within a byte: the first pixel goes to bit 7.
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    // Bit b moves to bit 7 - b: 0x01 becomes 0x80 and 0x03 becomes 0xC0.
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b))
                t[v] |= static_cast<uint8_t>(0x80 >> b);
    return t;
}();

// Encodes a page one line at a time. The constructor brings the picture into a format ReadLine
// understands and tabulates thresholds where the pixels are indices; EncodeLine then compares one
// line of thresholds with one line of draws and packs the results into bits. The line buffers and
// the colour cache are reused between calls, so one encoder must not encode two lines at once.
class PageEncoder {
public:
    PageEncoder(const QImage& picture, const drv::DisplayGeometry& g, bool invert)
        : cellWidth_(std::max(0, g.CellWidth)),
          cells_(std::max(0, g.LinePitch)),
          wide_(IsWideCell(g.CellWidth)),
          lineWidth_(cellWidth_ * cells_),
          invert_(invert),
          white_(Threshold(0xFFFFFFFFu, invert)),
          thresholds_(static_cast<size_t>(lineWidth_)),
          draws_(static_cast<size_t>(lineWidth_))
    {
        Prepare(picture);
    }

    int LineBytes() const { return cells_ * (wide_ ? 2 : 1); }

    // Writes LineBytes() bytes to `out`, which must have that much room. y must not be negative; a
    // line below the picture comes out as white.
    void EncodeLine(int y, RandomSource& random, uint8_t* out)
    {
        // With a zero cell width or pitch nothing is written and no draws are taken, so the
        // callers' zero-initialised buffers keep their zeros.
        if (lineWidth_ == 0)
            return;
        ReadLine(y);
        random.Fill(draws_.data(), draws_.size());
        const uint8_t* r = draws_.data();
        const uint8_t* t = thresholds_.data();
        if (cellWidth_ == 8 && !wide_) {
            // Declared outside the loops, so the plain loop carries on at the cell where the
            // vector loop stopped.
            int c = 0;
#if defined(__SSE2__)
            // Sixteen pixels at a time: draw >= threshold is max(draw, threshold) == draw.
            for (; c + 2 <= cells_; c += 2, r += 16, t += 16) {
                const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
                const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
                // The mask has the first pixel in bit 0, while the page wants it in bit 7, hence
                // the table. If only the first pixel is set, the mask is 0x0001 and the two bytes
                // are 0x80 and 0x00.
                const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(rv, tv), rv)));
                *out++ = kReversed[mask & 0xFF];
                *out++ = kReversed[mask >> 8];
            }
#endif
            // Takes the odd last cell after the vector loop, or all cells where SSE2 is absent;
            // both loops give the same bits.
            for (; c < cells_; ++c, r += 8, t += 8) {
                unsigned byte = 0;
                for (int i = 0; i < 8; ++i)
                    byte |= static_cast<unsigned>(r[i] >= t[i]) << (7 - i);
                *out++ = static_cast<uint8_t>(byte);
            }
            return;
        }
        const int used = std::min(cellWidth_, 16); // the cell word has 16 bits
        // Each step skips the full cell width, even if only 16 pixels of it are used, so the next
        // cell starts at its own pixels. At width 6 the pixels land in bits 15..10 and the byte's
        // low two bits stay 0; at width 12 the second byte carries pixels 8..11 in its upper half.
        for (int c = 0; c < cells_; ++c, r += cellWidth_, t += cellWidth_) {
            unsigned word = 0;
            for (int i = 0; i < used; ++i)
                word |= static_cast<unsigned>(r[i] >= t[i]) << (15 - i);
            *out++ = static_cast<uint8_t>(word >> 8);
            if (wide_)
                *out++ = static_cast<uint8_t>(word);
        }
    }

private:
    // Tells ReadLine how to interpret the bytes of image_. White means there is no picture and
    // image_ must not be read.
    enum class Source { White, Mono, MonoLsb, Indexed8, Rgb32, Premultiplied };

    void Prepare(const QImage& picture)
    {
        // Leaves source_ at White and the visible size at 0, so every line is filled with white_.
        if (picture.isNull())
            return;
        switch (picture.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
            image_ = picture;
            source_ = picture.format() == QImage::Format_Mono      ? Source::Mono
                      : picture.format() == QImage::Format_MonoLSB ? Source::MonoLsb
                                                                   : Source::Indexed8;
            {
                // Index meanings differ between images; an index without a colour reads as black, as
                // the toolkit's own pixel access does.
                const QList<QRgb> table = picture.colorTable();
                // All 256 entries are filled, so ReadLine can look up any index byte without a
                // range check.
                for (int i = 0; i < 256; ++i)
                    indexThresholds_[i] = Threshold(i < table.size() ? table[i] : 0u, invert_);
            }
            if (source_ != Source::Indexed8) {
                // The eight thresholds of every possible byte of a 1-bit line.
                const bool msbFirst = source_ == Source::Mono;
                // For byte 0x80, Mono puts the threshold of index 1 first and MonoLsb puts it
                // last; the other seven entries are those of index 0.
                for (int v = 0; v < 256; ++v)
                    for (int k = 0; k < 8; ++k)
                        monoBytes_[v][k] = indexThresholds_[(v >> (msbFirst ? 7 - k : k)) & 1];
            }
            break;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            image_ = picture;
            source_ = Source::Rgb32;
            break;
        case QImage::Format_ARGB32_Premultiplied:
            image_ = picture;
            source_ = Source::Premultiplied;
            break;
        default:
            // Converted once per encoder, so ReadLine needs no reader for other formats.
            image_ = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                       : QImage::Format_RGB32);
            source_ = Source::Rgb32;
            break;
        }
        // Clipping to the line width keeps ReadLine's writes inside thresholds_ when the picture
        // is wider than the page.
        visibleWidth_ = std::min(image_.width(), lineWidth_);
        visibleHeight_ = std::min(image_.height(), kGraphicLines);
    }

    void ReadLine(int y)
    {
        uint8_t* t = thresholds_.data();
        int x = 0;
        if (source_ != Source::White && y < visibleHeight_) {
            // constScanLine does not detach, so a picture shared with the caller is not copied.
            // The 32-bit view below is only read for the 32-bit sources.
            const uchar* line = image_.constScanLine(y);
            const auto* rgb = reinterpret_cast<const QRgb*>(line);
            switch (source_) {
            case Source::Mono:
            case Source::MonoLsb: {
                // Whole source bytes first, then the rest: a visible width of 20 copies two
                // entries of eight and takes four thresholds from the third byte.
                for (; x + 8 <= visibleWidth_; x += 8)
                    std::memcpy(t + x, monoBytes_[line[x >> 3]], 8);
                if (x < visibleWidth_) {
                    const uint8_t* last = monoBytes_[line[x >> 3]];
                    for (int k = 0; x < visibleWidth_; ++x, ++k)
                        t[x] = last[k];
                }
                break;
            }
            case Source::Indexed8:
                for (; x < visibleWidth_; ++x)
                    t[x] = indexThresholds_[line[x]];
                break;
            case Source::Rgb32:
                // Pages are mostly runs of one colour: keep the last threshold.
                for (; x < visibleWidth_; ++x) {
                    if (rgb[x] != lastColour_) {
                        lastColour_ = rgb[x];
                        lastThreshold_ = Threshold(lastColour_, invert_);
                    }
                    t[x] = lastThreshold_;
                }
                break;
            case Source::Premultiplied:
                for (; x < visibleWidth_; ++x) {
                    // The cache compares the stored, premultiplied value, so a run of equal pixels
                    // skips the division too. A fully transparent pixel unpremultiplies to 0 and
                    // counts as black.
                    if (rgb[x] != lastColour_) {
                        lastColour_ = rgb[x];
                        lastThreshold_ = Threshold(qUnpremultiply(lastColour_), invert_);
                    }
                    t[x] = lastThreshold_;
                }
                break;
            case Source::White:
                break;
            }
        }
        // x stands where the picture ended, or at 0 if this line has none, so the fill covers
        // exactly the remainder.
        std::fill(t + x, t + lineWidth_, white_);
    }

    // Declaration order matters, because members are initialised in it: lineWidth_ needs the two
    // sizes, lastThreshold_ needs white_, and the buffers need lineWidth_.
    const int cellWidth_;
    const int cells_;
    const bool wide_;
    const int lineWidth_;
    const bool invert_;
    const uint8_t white_;
    Source source_ = Source::White;
    QImage image_;
    int visibleWidth_ = 0;
    // Starts as opaque white, paired with white_ below, so the cache is valid before the first
    // pixel. The two must always change together.
    QRgb lastColour_ = 0xFFFFFFFFu;
    uint8_t lastThreshold_ = white_;
    int visibleHeight_ = 0;
    uint8_t indexThresholds_[256] = {};
    uint8_t monoBytes_[256][8] = {};
    std::vector<uint8_t> thresholds_;
    std::vector<uint8_t> draws_;
};

} // namespace

int GraphicLineBytes(const drv::DisplayGeometry& g)
{
    // Must stay equal to PageEncoder::LineBytes, which sizes the actual output.
    return std::max(0, g.LinePitch) * (IsWideCell(g.CellWidth) ? 2 : 1);
}

std::vector<uint8_t> EncodeGraphicPage(const QImage& picture, const drv::DisplayGeometry& g, bool invert,
                                       RandomSource& random)
{
    PageEncoder encoder(picture, g, invert);
    const int lineBytes = encoder.LineBytes();
    std::vector<uint8_t> bytes(static_cast<size_t>(lineBytes) * kGraphicLines);
    for (int y = 0; y < kGraphicLines; ++y)
        encoder.EncodeLine(y, random, bytes.data() + static_cast<size_t>(y) * lineBytes);
    return bytes;
}

void SendGraphicPage(drv::Bus& bus, int startAddress, const QImage& picture, const drv::DisplayGeometry& g,
                     bool invert, RandomSource& random)
{
    PageEncoder encoder(picture, g, invert);
    std::vector<uint8_t> line(static_cast<size_t>(encoder.LineBytes()));
    // The address has to be set before the memory write begins; after that only data bytes follow
    // until the page is complete.
    bus.WriteCommand(drv::cmd::kCsrW);
    bus.WriteAddress(startAddress);
    bus.WriteCommand(drv::cmd::kMWrite);
    for (int y = 0; y < kGraphicLines; ++y) {
        encoder.EncodeLine(y, random, line.data());
        for (uint8_t b : line)
            bus.WriteData(b);
    }
}

} // namespace content
