// SPDX-License-Identifier: GPL-3.0-or-later
// Painting with the mouse, text placement, fills and the clock on one page.
#include "pagefixture.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>

#include <vector>

namespace {

constexpr Qt::MouseButton L = Qt::LeftButton;
constexpr Qt::MouseButton R = Qt::RightButton;
constexpr Qt::MouseButton M = Qt::MiddleButton;
constexpr Qt::MouseButton None = Qt::NoButton;

// One mouse event as the editor's handlers receive it. A Move has no button of its own, so Play
// passes only held for it; on an Up, held no longer contains the released button.
struct Step {
    enum Kind { Down, Move, Up } kind;
    Qt::MouseButton button; // the button pressed or released
    Qt::MouseButtons held;  // the buttons held during the event
    int x;
    int y;
};

struct StrokeCase {
    const char* name;
    bool startBlack;
    std::vector<Step> steps;
    PointSet changed; // pixels that no longer have the start colour
    int transfers;
    Point last;       // the pen's last point afterwards
};

// Calls the handlers directly instead of sending widget events, so a step may lie outside the
// picture, such as x = 330 or y = -4.
void Play(GraphicPageEditor& editor, const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Down: editor.MouseDown(s.button, s.held, {}, s.x, s.y); break;
        case Step::Move: editor.MouseMove(s.held, {}, s.x, s.y); break;
        case Step::Up: editor.MouseUp(s.button, s.held, {}, s.x, s.y); break;
        }
    }
}

PointSet Row(int x0, int x1, int y)
{
    PointSet points;
    for (int x = x0; x <= x1; ++x)
        points.insert({x, y});
    return points;
}

// Lines are expected pixel by pixel. From (0, 0) to (5, 2) y rises by 0.4 per column, so 0, 0.4,
// 0.8, 1.2, 1.6 and 2 round to rows 0, 0, 1, 1, 2, 2. Points outside still count as the pen's
// place: the way from (5, -4) to (11, 2) enters the picture at (9, 0), not where the stroke left
// it. With both buttons held black wins, and the two releases send the page twice. The middle
// button leaves the last point at its initial (0, 0).
const std::vector<StrokeCase> kStrokes = {
    {"left click blackens one pixel", false,
     {{Step::Down, L, L, 10, 10}, {Step::Up, L, None, 10, 10}}, {{10, 10}}, 1, {10, 10}},
    {"right click whitens one pixel", true,
     {{Step::Down, R, R, 5, 6}, {Step::Up, R, None, 5, 6}}, {{5, 6}}, 1, {5, 6}},
    {"left drag draws a connected line with both ends", false,
     {{Step::Down, L, L, 0, 0}, {Step::Move, None, L, 5, 2}, {Step::Up, L, None, 5, 2}},
     {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}, 1, {5, 2}},
    {"right drag on black draws white", true,
     {{Step::Down, R, R, 8, 8}, {Step::Move, None, R, 10, 8}, {Step::Up, R, None, 10, 8}}, Row(8, 10, 8), 1, {10, 8}},
    {"both buttons held draw black", false,
     {{Step::Down, L, L, 3, 3}, {Step::Move, None, L | R, 6, 3}, {Step::Up, L, R, 6, 3}, {Step::Up, R, None, 6, 3}},
     Row(3, 6, 3), 2, {6, 3}},
    {"middle button draws nothing but is sent", false,
     {{Step::Down, M, M, 7, 7}, {Step::Move, None, M, 9, 9}, {Step::Up, M, None, 9, 9}}, {}, 1, {0, 0}},
    {"a stroke that leaves on the right and comes back", false,
     {{Step::Down, L, L, 317, 10}, {Step::Move, None, L, 330, 10}, {Step::Move, None, L, 315, 10},
      {Step::Up, L, None, 315, 10}},
     Row(315, 319, 10), 1, {315, 10}},
    {"a stroke that leaves at the top and comes back diagonally", false,
     {{Step::Down, L, L, 5, 2}, {Step::Move, None, L, 5, -4}, {Step::Move, None, L, 11, 2},
      {Step::Up, L, None, 11, 2}},
     {{5, 0}, {5, 1}, {5, 2}, {9, 0}, {10, 1}, {11, 2}}, 1, {11, 2}},
    {"moves without a button draw nothing and keep the last point", false,
     {{Step::Down, L, L, 2, 2}, {Step::Up, L, None, 2, 2}, {Step::Move, None, None, 20, 20}}, {{2, 2}}, 1, {2, 2}},
    {"every release sends the page", false,
     {{Step::Down, L, L, 1, 1}, {Step::Up, L, None, 1, 1}, {Step::Down, L, L, 4, 1}, {Step::Up, L, None, 4, 1}},
     {{1, 1}, {4, 1}}, 2, {4, 1}},
};

class StrokeTest : public PageTest, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(StrokeTest, ChangesExactlyTheStrokeAndSendsAtRelease)
{
    const StrokeCase& c = GetParam();
    c.startBlack ? StartBlack(page1) : StartWhite(page1);
    Play(*page1.editor, c.steps);

    const QImage& picture = page1.Picture();
    // The whole picture is scanned, so a stray pixel fails the case just as a missing one does.
    PointSet changed;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (IsBlackAt(picture, x, y) != c.startBlack)
                changed.insert({x, y});
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(page1.transfers, c.transfers);
    // lastX and lastY start at 0 for each case, so {0, 0} in the table means that the pen's point
    // was left alone.
    EXPECT_EQ(Point(lastX, lastY), c.last);
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
}

INSTANTIATE_TEST_SUITE_P(Sequences, StrokeTest, ::testing::ValuesIn(kStrokes),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so blanks become underscores:
                             // left_click_blackens_one_pixel. The cast is needed because isalnum
                             // is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(PageTest, NothingIsSentWhileTheMouseMoves)
{
    StartWhite(page1);
    page1.editor->MouseDown(L, L, {}, 0, 0);
    // Each move goes one column to the right and at most one row down, so it adds a single pixel:
    // 1 from the press and 49 from the moves make the 50 counted below.
    for (int x = 1; x < 50; ++x)
        page1.editor->MouseMove(L, {}, x, x / 2);
    EXPECT_EQ(page1.transfers, 0);
    page1.editor->MouseUp(L, None, {}, 49, 24);
    EXPECT_EQ(page1.transfers, 1);
    EXPECT_EQ(CountBlack(page1.Picture()), 50);
}

TEST_F(PageTest, LastPointIsSharedBetweenThePages)
{
    StartWhite(page1);
    StartWhite(page2);
    page2.editor->MouseDown(L, L, {}, 20, 30);
    page2.editor->MouseUp(L, None, {}, 20, 30);
    // A drag begun outside reaches page 1 without a press there.
    page1.editor->MouseMove(L, {}, 25, 30);
    // The press on page 2 left (20, 30) in the shared last point, so the line on page 1 starts
    // there and covers six pixels, both ends included. Page 2 keeps only the pixel of its press.
    EXPECT_EQ(BlackPoints(page1.Picture()), Row(20, 25, 30));
    EXPECT_EQ(page1.transfers, 0);
    EXPECT_EQ(BlackPoints(page2.Picture()), PointSet({{20, 30}}));
}

TEST_F(PageTest, SmallStartPictureClipsStrokesAndFillMakesItFullSize)
{
    page2.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp")));
    // QImage shares its data until one side is written to, so this copy keeps the old pixels while
    // the editor paints.
    const QImage before = page2.Picture();
    ASSERT_EQ(before.size(), QSize(240, 128));

    // Right of x = 239 and below y = 127 nothing is left.
    page2.editor->MouseDown(L, L, {}, 250, 20);
    page2.editor->MouseMove(L, {}, 300, 20);
    page2.editor->MouseUp(L, None, {}, 300, 20);
    page2.editor->MouseDown(R, R, {}, 5, 200);
    page2.editor->MouseUp(R, None, {}, 5, 200);
    // Points outside are dropped, yet each release still counts as a transfer, so there are 2 with
    // nothing drawn.
    EXPECT_EQ(page2.Picture(), before);
    EXPECT_EQ(page2.transfers, 2);

    // A stroke crossing the edge keeps its inside part.
    page2.editor->MouseDown(L, L, {}, 230, 20);
    page2.editor->MouseMove(L, {}, 260, 20);
    // Painting does not enlarge the picture: of the stroke from x = 230 to 260 only 230 to 239 are
    // left. The size changes with the fill further down.
    EXPECT_EQ(page2.Picture().size(), QSize(240, 128));
    for (int x = 230; x < 240; ++x)
        EXPECT_TRUE(IsBlackAt(page2.Picture(), x, 20)) << x;

    page2.editor->FillWhite();
    EXPECT_EQ(page2.Picture().size(), QSize(320, 240));
    EXPECT_EQ(CountBlack(page2.Picture()), 0);
}

// ---- fills ----


class FillTest : public PageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FillTest, FillCoversTheWholePageAndSetsTheFillColour)
{
    const bool black = GetParam();
    page1.image.SetPicture(QImage(QStringLiteral(":/pictures/page2.bmp"))); // starts small and mixed
    black ? page1.editor->FillBlack() : page1.editor->FillWhite();
    const QImage& picture = page1.Picture();
    EXPECT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    EXPECT_EQ(picture.colorTable(), kPageColors);
    // A full page has 320 * 240 = 76800 pixels, so black must give that number and white 0, with
    // nothing left of the mixed start picture.
    EXPECT_EQ(CountBlack(picture), black ? 320 * 240 : 0);
    EXPECT_EQ(page1.editor->FillColor(), black ? QColor(Qt::black) : QColor(Qt::white));
    EXPECT_EQ(page1.transfers, 1);
}

INSTANTIATE_TEST_SUITE_P(Colours, FillTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Black" : "White"; });

// ---- text ----

TEST_F(PageTest, TextPlacementDrawsAtThePressAndDisarmsAtRelease)
{
    StartWhite(page1);
    // A point that none of the events before the check uses, so that placing text can be shown to
    // leave the pen's last point alone.
    lastX = 3;
    lastY = 4;
    EXPECT_EQ(page1.image.cursor().shape(), page1.editor->PencilCursor().shape());
    page1.editor->ArmText();
    page1.editor->ArmText(); // a second click leaves it armed
    EXPECT_TRUE(page1.editor->PlaceTextArmed());
    EXPECT_EQ(page1.image.cursor().shape(), Qt::IBeamCursor);

    page1.editor->MouseDown(R, R, {}, 10, 20); // any button places the text
    page1.editor->MouseMove(R, {}, 100, 100);  // and moves draw nothing while armed
    EXPECT_EQ(page1.transfers, 0);

    const PointSet black = BlackPoints(page1.Picture());
    ASSERT_FALSE(black.empty());
    const QFontMetrics metrics(TestFont(), &page1.Picture());
    int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
    for (const auto& [x, y] : black) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // "T" starts at the cell's left edge; the cells begin at (10, 20) and are one line high.
    EXPECT_GE(minX, 10);
    EXPECT_LE(minX, 12);
    EXPECT_GE(minY, 20);
    EXPECT_LE(minY, 20 + metrics.ascent() / 2);
    EXPECT_LT(maxX, 10 + metrics.horizontalAdvance(page1.field.text()) + 1);
    EXPECT_LT(maxY, 20 + metrics.height());
    EXPECT_EQ(Point(lastX, lastY), Point(3, 4));

    page1.editor->MouseUp(R, None, {}, 100, 100);
    EXPECT_EQ(page1.transfers, 1);
    EXPECT_FALSE(page1.editor->PlaceTextArmed());
    EXPECT_EQ(page1.image.cursor().shape(), page1.editor->PencilCursor().shape());
    // Disarmed: the next press paints again.
    page1.editor->MouseDown(L, L, {}, 300, 200);
    EXPECT_TRUE(IsBlackAt(page1.Picture(), 300, 200));
}

TEST_F(PageTest, TextCellsAreFilledWithTheFillColour)
{
    StartWhite(page1);
    // A black line along row 25 runs through the text cells, which begin at y = 20. The blanks
    // placed later have no black of their own, so whatever disappears from the line was covered by
    // the cell background.
    page1.editor->MouseDown(L, L, {}, 0, 25);
    page1.editor->MouseMove(L, {}, 200, 25);
    page1.editor->MouseUp(L, None, {}, 200, 25);
    page1.field.setText(QStringLiteral("     "));
    page1.editor->ArmText();
    page1.editor->MouseDown(L, L, {}, 10, 20);
    const int width = QFontMetrics(TestFont(), &page1.Picture()).horizontalAdvance(page1.field.text());
    // The pixel just left of the cells and the first one after them, at 10 + width, must still
    // belong to the line: the background reaches exactly as far as the text's advance.
    EXPECT_TRUE(IsBlackAt(page1.Picture(), 9, 25));
    for (int x = 10; x < 10 + width; ++x)
        EXPECT_FALSE(IsBlackAt(page1.Picture(), x, 25)) << x;
    EXPECT_TRUE(IsBlackAt(page1.Picture(), 10 + width, 25));
}

TEST_F(PageTest, BlackTextAfterBlackFillShowsNothing)
{
    StartBlack(page1);
    // Text and cell background are both black here, so the count stays at 76800. The page is still
    // sent at the release.
    page1.editor->ArmText();
    page1.editor->MouseDown(L, L, {}, 10, 20);
    page1.editor->MouseUp(L, None, {}, 10, 20);
    EXPECT_EQ(CountBlack(page1.Picture()), 320 * 240);
    EXPECT_EQ(page1.transfers, 1);
}

TEST_F(PageTest, TextColourIsSnappedToBlackOrWhite)
{
    struct Case {
        QColor color;
        bool shows; // on a white page
    };
    // Grey 100 and the dark blue turn black; grey 128 and yellow turn white and cannot be seen on
    // a white page. The blue has a channel of 200 and still counts as dark, so the strongest
    // channel alone does not decide.
    for (const Case& c : {Case{QColor(100, 100, 100), true}, Case{QColor(0, 0, 200), true},
                          Case{QColor(128, 128, 128), false}, Case{QColor(255, 255, 0), false}}) {
        StartWhite(page1);
        page1.editor->SetTextColor(c.color);
        page1.editor->DrawText(10, 20, QStringLiteral("Test"));
        EXPECT_EQ(CountBlack(page1.Picture()) > 0, c.shows) << c.color.name().toStdString();
    }
}

TEST_F(PageTest, ClockDrawsAtItsPlaceWithTheFillColourBehind)
{
    StartBlack(page1);
    page1.editor->SetTextColor(Qt::white);
    page1.editor->DrawClock(QStringLiteral("12:34:56"));
    const QImage& picture = page1.Picture();
    const QFontMetrics metrics(TestFont(), &picture);
    // On a black page with a black fill colour only the clock's characters can be white, so each
    // white pixel has to lie in the clock's line: from x = 7 on, and from y = 100 for one line
    // height.
    int white = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (!IsBlackAt(picture, x, y)) {
                ++white;
                EXPECT_GE(x, 7);
                EXPECT_GE(y, 100);
                EXPECT_LT(y, 100 + metrics.height());
            }
    // Without this a clock that draws nothing would pass, as the checks in the loop would not run.
    EXPECT_GT(white, 10);
    EXPECT_EQ(page1.transfers, 0);
}

TEST_F(PageTest, ChooseFontTakesTheConfirmedFontAndColourOnly)
{
    QFont offered;
    page1.editor->SetFontChooser([&](QWidget*, QFont& font, QColor& color) {
        // Kept before the changes below, because font comes in by reference and holds the field's
        // current font, here 11 pixels high.
        offered = font;
        font.setPixelSize(20);
        font.setBold(true);
        color = Qt::white;
        return true;
    });
    page1.editor->ChooseFont(nullptr);
    EXPECT_EQ(offered.pixelSize(), 11);
    EXPECT_EQ(page1.field.font().pixelSize(), 20);
    EXPECT_TRUE(page1.field.font().bold());
    EXPECT_EQ(page1.editor->TextColor(), QColor(Qt::white));
    EXPECT_EQ(page1.field.palette().color(QPalette::Text), QColor(Qt::white));

    // This chooser changes both values as well but returns false, as for a cancelled dialog. The
    // editor has to drop the changes, so size 20 and white remain.
    page1.editor->SetFontChooser([](QWidget*, QFont& font, QColor& color) {
        font.setPixelSize(30);
        color = Qt::black;
        return false;
    });
    page1.editor->ChooseFont(nullptr);
    EXPECT_EQ(page1.field.font().pixelSize(), 20);
    EXPECT_EQ(page1.editor->TextColor(), QColor(Qt::white));
    EXPECT_EQ(page1.transfers, 0);
}

// ---- the preview control ----

TEST(PreviewTest, ReportsTheMouseInPictureCoordinates)
{
    TImage image;
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_TRUE(image.hasMouseTracking());
    std::vector<std::string> seen;
    QObject::connect(&image, &TImage::MouseDown, [&](Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m, int x, int y) {
        seen.push_back("down " + std::to_string(b) + " " + std::to_string(bs.toInt()) + " " +
                       std::to_string(m.toInt()) + " " + std::to_string(x) + "," + std::to_string(y));
    });
    QObject::connect(&image, &TImage::MouseMove, [&](Qt::MouseButtons bs, Qt::KeyboardModifiers, int x, int y) {
        seen.push_back("move " + std::to_string(bs.toInt()) + " " + std::to_string(x) + "," + std::to_string(y));
    });
    QObject::connect(&image, &TImage::MouseUp, [&](Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers, int x, int y) {
        seen.push_back("up " + std::to_string(b) + " " + std::to_string(bs.toInt()) + " " + std::to_string(x) + "," +
                       std::to_string(y));
    });
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButton b, Qt::MouseButtons bs, Qt::KeyboardModifiers m) {
        QMouseEvent event(type, pos, image.mapToGlobal(pos), b, bs, m);
        QCoreApplication::sendEvent(&image, &event);
    };
    send(QEvent::MouseButtonPress, {5.0, 6.0}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseMove, {-3.5, 250.0}, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, {7.0, 8.0}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Buttons appear as numbers: left is 1, and at the release the held set is already 0. The
    // position -3.5 becomes -4, and y = 250 lies below the 240 rows: a drag past the edge is
    // reported where it is, not clamped to the picture.
    const std::vector<std::string> expected = {
        "down 1 1 " + std::to_string(int(Qt::ShiftModifier)) + " 5,6", "move 1 -4,250", "up 1 0 7,8"};
    EXPECT_EQ(seen, expected);
}

TEST(PreviewTest, SetPictureKeepsThePageFormatAndShowsItTopLeft)
{
    TImage image;
    QImage colour(240, 128, QImage::Format_RGB32);
    // Light grey must come out as plain white: dithering would scatter black dots over it, and the
    // set of two points below would not match. The greys 10 and 90 become black at two opposite
    // corners, which also shows that rows and columns keep their order.
    colour.fill(QColor(200, 200, 200));
    colour.setPixelColor(0, 0, QColor(10, 10, 10));
    colour.setPixelColor(239, 127, QColor(90, 90, 90));
    image.SetPicture(colour);
    const QImage& picture = image.Picture();
    EXPECT_EQ(picture.format(), QImage::Format_Mono);
    EXPECT_EQ(picture.colorTable(), kPageColors);
    EXPECT_EQ(picture.size(), QSize(240, 128));
    // 96 dpi in dots per metre: 96 / 0.0254 is about 3779.5, rounded to 3780.
    EXPECT_EQ(picture.dotsPerMeterX(), 3780);
    EXPECT_EQ(BlackPoints(picture), PointSet({{0, 0}, {239, 127}}));

    const QImage shown = image.grab().toImage();
    ASSERT_GE(shown.width(), 320);
    EXPECT_EQ(shown.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(shown.pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(shown.pixel(239, 127), 0xFF000000u);
    EXPECT_EQ(shown.pixelColor(300, 200), image.palette().window().color()); // outside the picture
}

} // namespace
