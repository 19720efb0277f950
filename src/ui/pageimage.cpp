// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageimage.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Keeps a 1-bit page picture, paints it unscaled and passes mouse events on as signals. NewPicture
// fixes the colour table, and ToPagePicture thresholds any other image into that form before
// SetPicture stores it. Mouse positions need no offset or scaling, because picture and widget
// share their top-left corner.
constexpr int kDotsPerMetre = 3780; // 96 dpi: text drawn later has the same size on every page

// Rounds down, so -0.5, just left of the widget, becomes -1; a plain cast would give 0, a dot
// inside the picture.
int Floor(qreal v) { return static_cast<int>(std::floor(v)); }

} // namespace

TImage::TImage(QWidget* parent)
    : QWidget(parent), FPicture(NewPicture(kAreaWidth, kAreaHeight))
{
    setFixedSize(kAreaWidth, kAreaHeight);
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent must cover the whole widget, including the
    // part a smaller picture leaves free.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage TImage::NewPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_Mono);
    picture.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    picture.setDotsPerMeterX(kDotsPerMetre);
    picture.setDotsPerMeterY(kDotsPerMetre);
    picture.fill(1);
    return picture;
}

QImage TImage::ToPagePicture(const QImage& source)
{
    QImage picture = NewPicture(source.width(), source.height());
    // Alpha plays no part in the threshold; a transparent pixel is judged by its colour channels
    // alone.
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = line[x];
            if (6 * qRed(c) + 3 * qGreen(c) + qBlue(c) < 1280) // grey below 128, in whole numbers
                picture.setPixel(x, y, 0);
        }
    }
    return picture;
}

void TImage::SetPicture(const QImage& picture)
{
    FPicture = ToPagePicture(picture);
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.drawImage(QPoint(0, 0), FPicture);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    emit MouseDown(event->button(), event->buttons(), event->modifiers(), Floor(p.x()), Floor(p.y()));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    emit MouseMove(event->buttons(), event->modifiers(), Floor(p.x()), Floor(p.y()));
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    emit MouseUp(event->button(), event->buttons(), event->modifiers(), Floor(p.x()), Floor(p.y()));
}
