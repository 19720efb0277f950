// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tabs highlight under the mouse.
#include "busdecode.h"
#include "mainform.h"
#include "ui_mainform.h"

#include <QDir>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Grabs the tab bar as an image before, during and after the mouse is over the first tab, and
// compares the images pixel by pixel. The fourth tab is in front, so the change seen is that of
// hovering and not of selection.
TEST(TabHover, TheTabUnderTheMouseIsHighlightedUntilTheMouseLeaves)
{
    QTemporaryDir dir;
    drv::PortRecorder rec;
    TMainForm form(rec, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTabBar* bar = form.Controls()->PageControl1->tabBar();
    ASSERT_EQ(bar->currentIndex(), 3); // "&Cursor" in front, "Grafikseite &1" behind it
    const QRect tab1 = bar->tabRect(0);
    const QImage plain = bar->grab().toImage();

    QTest::mouseMove(bar, tab1.center());
    const QImage hovered = bar->grab().toImage();
    ASSERT_EQ(hovered.size(), plain.size());
    int inside = 0, outside = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != hovered.pixel(x, y))
                ++(tab1.contains(x, y) ? inside : outside);
    // More than half of the tab's pixels must differ, so a thin line or a frame would not pass.
    EXPECT_GT(inside, tab1.width() * tab1.height() / 2) << "the hovered tab is not highlighted";
    EXPECT_EQ(outside, 0) << "other tabs changed";

    // A point on the page in front lies outside the bar, so the bar must look exactly as it did at
    // first.
    QTest::mouseMove(form.Controls()->TabSheet4, QPoint(100, 100));
    EXPECT_EQ(bar->grab().toImage(), plain) << "the highlight stays after the mouse left";
}

} // namespace
