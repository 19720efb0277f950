// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation window on a 1024 x 768 screen (the offscreen platform given that screen): with the replay
// controls it stays on the screen, status line and a title bar included, the "Anzeige" box shows the
// recording's whole name, and its button rows keep room for one more button.
#include "module.h"
#include "simwindow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

sim::Recording SmallRecording()
{
    sim::Recording rec;
    rec.format = sim::RecordingFormat::Trace;
    rec.portAddress = 0x378;
    for (uint8_t b : {0x40, 0x30, 0x87, 0x07, 0x27, 0x2F, 0xEF, 0x28, 0x00})
        rec.bytes.Append(b, b == 0x40);
    return rec;
}

void ExpectOnScreen(const SimulationWindow& window)
{
    const QRect area = window.screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(1024, 768)) << "the test's screen";
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().y() << " " << window.frameGeometry().height();
    // With a real title bar and a desktop's panel as well: 768 less a 32-pixel panel, a 32-pixel title bar
    // and a 4-pixel border.
    EXPECT_LE(window.minimumSizeHint().height(), 768 - 32 - 32 - 4);
    const auto* status = window.findChild<QLabel*>(QStringLiteral("statusLabel"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_LE(status->mapTo(&window, QPoint(0, status->height())).y(), window.height());
    // The log still shows a few lines.
    const auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"));
    EXPECT_GE(log->height(), log->fontMetrics().lineSpacing() * 4);
}

struct Start {
    const char* name;
    bool loadBeforeShow; // --replay loads before the window opens, "Aufzeichnung öffnen …" after
    QPoint at;           // where the program puts the window (beside the main window, its top)
};

class SmallScreen : public testing::TestWithParam<Start> {};

TEST_P(SmallScreen, WindowWithReplayControlsFits)
{
    sim::Module module;
    SimulationWindow window(module);
    window.move(GetParam().at);
    if (GetParam().loadBeforeShow)
        window.LoadRecording(SmallRecording(), QStringLiteral("rom-table.trace"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (!GetParam().loadBeforeShow)
        window.LoadRecording(SmallRecording(), QStringLiteral("rom-table.trace"));
    QCoreApplication::processEvents();
    ExpectOnScreen(window);

    // The name in the "Anzeige" box is whole.
    const auto* source = window.findChild<QComboBox*>(QStringLiteral("sourceCombo"));
    ASSERT_EQ(source->currentText(), QStringLiteral("Aufzeichnung: rom-table.trace"));
    QStyleOptionComboBox option;
    option.initFrom(source);
    const QSize text(source->fontMetrics().horizontalAdvance(source->currentText()), source->fontMetrics().height());
    EXPECT_GE(source->width(), source->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, source).width());


    // The row of the recording's buttons has room for one more, as wide as "Aufzeichnung öffnen …".
    const QPushButton more(QStringLiteral("Aufzeichnung öffnen …"));
    const auto* last = window.findChild<QPushButton*>(QStringLiteral("saveRecordingButton"));
    EXPECT_GE(window.width() - 6 - last->mapTo(&window, QPoint(last->width(), 0)).x(), more.sizeHint().width() + 6);
}

// 3x does not fit 768 lines: the window goes up to the screen's top, so its title bar stays within reach.
TEST(SmallScreenZoom, LargerPanelMovesTheWindowUp)
{
    sim::Module module;
    SimulationWindow window(module);
    window.move(362, 34);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.SetZoom(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry().top(), window.screen()->availableGeometry().top());
}

// Back from a panel wider than the screen, the window gives the width back and is whole on the screen again.
TEST(SmallScreenZoom, SmallerPanelGivesTheWidthBack)
{
    sim::Module module;
    SimulationWindow window(module);
    window.move(362, 34);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int width = window.width();
    window.SetZoom(4);
    QCoreApplication::processEvents();
    window.SetZoom(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), width);
    ExpectOnScreen(window);
}

// 3x is 960 pixels wide: the window moves left until its right edge, with the zoom box and the close button,
// is on the screen.
TEST(SmallScreenZoom, WiderPanelMovesTheWindowLeft)
{
    sim::Module module;
    SimulationWindow window(module);
    window.move(362, 34);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.SetZoom(3);
    QCoreApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    EXPECT_LE(window.frameGeometry().right(), area.right());
    EXPECT_GE(window.frameGeometry().left(), area.left());
}

INSTANTIATE_TEST_SUITE_P(Starts, SmallScreen,
                         testing::Values(Start{"replayAtStart", true, {362, 34}},
                                         Start{"openedLater", false, {362, 34}},
                                         Start{"openedLow", false, {0, 300}}),
                         [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

} // namespace
