// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation window on an 800 x 600 screen (the offscreen platform given that screen): the panel at 2x
// leaves no room for the controls, so the window opens at 1x and whole on the screen, title bar included
// (the program puts it at the main window's top, and that one is taller than the screen), and the "Anzeige"
// box still shows the recording's whole name.
#include "module.h"
#include "simwindow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(OldScreen, WindowOpensAtAZoomThatFits)
{
    sim::Module module;
    SimulationWindow window(module);
    window.move(147, -20); // the title bar above the screen
    sim::Recording rec;
    rec.format = sim::RecordingFormat::Trace;
    rec.portAddress = 0x378;
    rec.bytes.Append(0x40, true);
    window.LoadRecording(std::move(rec), QStringLiteral("rom-table.trace"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(800, 600)) << "the test's screen";
    EXPECT_EQ(window.Zoom(), 1);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " " << window.frameGeometry().width()
        << "x" << window.frameGeometry().height();

    const auto* source = window.findChild<QComboBox*>(QStringLiteral("sourceCombo"));
    ASSERT_EQ(source->currentText(), QStringLiteral("Aufzeichnung: rom-table.trace"));
    QStyleOptionComboBox option;
    option.initFrom(source);
    const QSize text(source->fontMetrics().horizontalAdvance(source->currentText()), source->fontMetrics().height());
    EXPECT_GE(source->width(), source->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, source).width());
}

} // namespace
