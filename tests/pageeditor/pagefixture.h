// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One page with its editor, the text field and a counter of transfers.
#include "pageeditor.h"
#include "pageimage.h"

#include <QFont>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

using Point = std::pair<int, int>;
using PointSet = std::set<Point>;

// Index 0 means black because kPageColors lists black first, so the picture has to be an indexed
// one with that table.
inline bool IsBlackAt(const QImage& picture, int x, int y) { return picture.pixelIndex(x, y) == 0; }

inline PointSet BlackPoints(const QImage& picture)
{
    PointSet points;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (IsBlackAt(picture, x, y))
                points.insert({x, y});
    return points;
}

inline int CountBlack(const QImage& picture) { return int(BlackPoints(picture).size()); }

inline QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

// The editor is given the addresses of image and field, so it is declared after them and destroyed
// before them. Its callback captures this, so a Page has to stay where it was built.
struct Page {
    TImage image;
    QLineEdit field;
    std::unique_ptr<GraphicPageEditor> editor;
    int transfers = 0;

    Page(int* lastX, int* lastY, QImage* work)
    {
        field.setText(QStringLiteral("Text im Grafikmodus"));
        field.setFont(TestFont());
        editor = std::make_unique<GraphicPageEditor>(&image, &field, lastX, lastY, work, [this] { ++transfers; });
        QPalette palette = field.palette();
        palette.setColor(QPalette::Text, Qt::black);
        field.setPalette(palette);
    }
    QImage& Picture() { return image.Picture(); }
};

class PageTest : public ::testing::Test {
protected:
    // Both pages are built with the addresses of these three, so a stroke or a load on one page is
    // seen by the other. They have to be declared before the pages.
    int lastX = 0;
    int lastY = 0;
    QImage work;
    Page page1{&lastX, &lastY, &work};
    Page page2{&lastX, &lastY, &work};

    // A white 320 x 240 page with no transfer counted.
    void StartWhite(Page& page)
    {
        // A fill counts as a transfer itself, hence the reset after it.
        page.editor->FillWhite();
        page.transfers = 0;
    }
    void StartBlack(Page& page)
    {
        page.editor->FillBlack();
        page.transfers = 0;
    }
};

inline const QList<QRgb> kPageColors{0xFF000000u, 0xFFFFFFFFu};
