// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview of one graphics page: holds the page's 1-bit picture, shows it unscaled from the top-left
// corner of a fixed 320 x 240 area and reports the mouse in picture coordinates.
#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAreaWidth = 320;
    static constexpr int kAreaHeight = 240;

    explicit TImage(QWidget* parent = nullptr);

    // The page picture: always Format_Mono with index 0 black and index 1 white, 96 dpi.
    QImage& Picture() { return FPicture; }
    const QImage& Picture() const { return FPicture; }
    // Takes over the picture's size and contents; the format stays (every pixel snapped to black or white).
    void SetPicture(const QImage& picture);
    // Call after drawing into Picture().
    void Changed() { update(); }

    QSize sizeHint() const override { return {kAreaWidth, kAreaHeight}; }

    // A fresh page picture of the given size, white, with the page colour table.
    static QImage NewPicture(int width, int height);
    // Any picture as a page picture: grey value (0.6 R + 0.3 G + 0.1 B) of 128 or more is white.
    static QImage ToPagePicture(const QImage& source);

signals:
    void MouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
};
