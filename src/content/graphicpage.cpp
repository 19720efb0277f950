#include "graphicpage.h"

#include "charset.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// Smallest draw that sets the bit. The draw is a whole number, so R >= grey is R >= ceil(grey);
// computed with the very same double expression, clamped to 0..255 (255 never sets a bit).
uint8_t Threshold(QRgb c, bool invert)
{
    double grey = qRed(c) * 0.6 + qGreen(c) * 0.3 + qBlue(c) * 0.1;
    if (invert)
        grey = 255 - grey;
    const double t = std::ceil(grey);
    return static_cast<uint8_t>(std::clamp(t, 0.0, 255.0));
}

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

    void EncodeLine(int y, RandomSource& random, uint8_t* out)
    {
        if (lineWidth_ == 0)
            return;
        ReadLine(y);
        random.Fill(draws_.data(), draws_.size());
        const uint8_t* r = draws_.data();
        const uint8_t* t = thresholds_.data();
        if (cellWidth_ == 8 && !wide_) {
            for (int c = 0; c < cells_; ++c, r += 8, t += 8) {
                unsigned byte = 0;
                for (int i = 0; i < 8; ++i)
                    byte |= static_cast<unsigned>(r[i] >= t[i]) << (7 - i);
                *out++ = static_cast<uint8_t>(byte);
            }
            return;
        }
        const int used = std::min(cellWidth_, 16); // the cell word has 16 bits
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
    enum class Source { White, Mono, MonoLsb, Indexed8, Rgb32, Premultiplied };

    void Prepare(const QImage& picture)
    {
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
                for (int i = 0; i < 256; ++i)
                    indexThresholds_[i] = Threshold(i < table.size() ? table[i] : 0u, invert_);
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
            image_ = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                       : QImage::Format_RGB32);
            source_ = Source::Rgb32;
            break;
        }
        visibleWidth_ = std::min(image_.width(), lineWidth_);
        visibleHeight_ = std::min(image_.height(), kGraphicLines);
    }

    void ReadLine(int y)
    {
        uint8_t* t = thresholds_.data();
        int x = 0;
        if (source_ != Source::White && y < visibleHeight_) {
            const uchar* line = image_.constScanLine(y);
            const auto* rgb = reinterpret_cast<const QRgb*>(line);
            switch (source_) {
            case Source::Mono:
                for (; x < visibleWidth_; ++x)
                    t[x] = indexThresholds_[(line[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case Source::MonoLsb:
                for (; x < visibleWidth_; ++x)
                    t[x] = indexThresholds_[(line[x >> 3] >> (x & 7)) & 1];
                break;
            case Source::Indexed8:
                for (; x < visibleWidth_; ++x)
                    t[x] = indexThresholds_[line[x]];
                break;
            case Source::Rgb32:
                for (; x < visibleWidth_; ++x)
                    t[x] = Threshold(rgb[x], invert_);
                break;
            case Source::Premultiplied:
                for (; x < visibleWidth_; ++x)
                    t[x] = Threshold(qUnpremultiply(rgb[x]), invert_);
                break;
            case Source::White:
                break;
            }
        }
        std::fill(t + x, t + lineWidth_, white_);
    }

    const int cellWidth_;
    const int cells_;
    const bool wide_;
    const int lineWidth_;
    const bool invert_;
    const uint8_t white_;
    Source source_ = Source::White;
    QImage image_;
    int visibleWidth_ = 0;
    int visibleHeight_ = 0;
    uint8_t indexThresholds_[256] = {};
    std::vector<uint8_t> thresholds_;
    std::vector<uint8_t> draws_;
};

} // namespace

int GraphicLineBytes(const drv::DisplayGeometry& g)
{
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
