// SPDX-License-Identifier: GPL-3.0-or-later
// The character set editor: opening, the width/number rule, the click rule, the font loader and the
// OK/Cancel contract.
#include "chardef.h"
#include "widgets.h"

#include <QFontDatabase>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using content::TCharSetStore;

// If the file is missing, PinnedMonoFont gets an empty family name. RenderTest stops on that in
// SetUp, while the CharDefTest cases that use the font make no such check.
const char* const kMonoFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// DejaVu Sans Mono loaded from its file, so no font substitution can change the glyphs.
QFont PinnedMonoFont(int pixelSize)
{
    // The static initialiser runs once per process, so the font is registered a single time
    // however many tests ask for it. addApplicationFont gives -1 on failure, which ends here as an
    // empty family.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kMonoFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    QFont f(family);
    // The size is in pixels, not points, so the glyphs do not depend on the screen's resolution.
    // The exact patterns expected below need this.
    f.setPixelSize(pixelSize);
    return f;
}

// Takes the default store for its remaining fields and gives all pattern bytes the same fill, also
// those outside the cell. A test can then tell bytes that were written from bytes left alone.
TCharSetStore FilledStore(int width, int height, uint8_t fill)
{
    TCharSetStore s = content::MakeDefaultCharSet();
    s.Width = static_cast<uint8_t>(width);
    s.Height = static_cast<uint8_t>(height);
    std::memset(s.Patterns, fill, sizeof s.Patterns);
    return s;
}

bool SameStore(const TCharSetStore& a, const TCharSetStore& b)
{
    // Compares the raw bytes of the whole struct, so a change in a slot or field the test did not
    // think of fails too. Both sides should come from copies of one store, since padding would
    // count as well.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Drives the real dialog through its child widgets, found by object name; a name that does not
// exist gives a null pointer, which the helpers do not check. GoogleTest builds a new fixture for
// each test, so nothing typed in one test reaches another.
class CharDefTest : public ::testing::Test {
protected:
    TSpinEdit* Spin(const char* name) { return form.findChild<TSpinEdit*>(QString::fromLatin1(name)); }
    TPaintBox* Box() { return form.findChild<TPaintBox*>(QStringLiteral("PaintBox1")); }
    QPushButton* Button(const char* name) { return form.findChild<QPushButton*>(QString::fromLatin1(name)); }
    // grab() paints the box at the moment of the call, so no repaint has to be awaited. The fixed
    // RGB32 format lets colours be compared exactly.
    QImage View() { return Box()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Squares repeat every 4 pixels with a grid line on the first one, so +2 lands inside the
    // square: column 10, row 3 is read at (42, 14).
    QColor Square(const QImage& view, int c, int r) { return view.pixelColor(4 * c + 2, 4 * r + 2); }

    // Runs Execute with `during` in place of the user; `close` names the button that ends it.
    bool Run(TCharSetStore& store, const std::function<void()>& during, const char* close = "BitBtn2")
    {
        // Takes the place of the modal loop: the dialog is shown, the steps run straight through,
        // and the click on the closing button sets the result before it is read. The lambda refers
        // to Run's own parameters, so it is valid only during this Execute; the next Run sets a
        // new one.
        form.ModalRun = [&](QDialog& d) {
            d.show();
            during();
            Button(close)->click();
            return d.result();
        };
        return form.Execute(store);
    }

    // One form serves all Run calls of a test, which is what lets a test see what the form
    // remembers between two openings.
    TCharDefForm form;
};

TEST_F(CharDefTest, OpensOnTheStartStore)
{
    TCharSetStore store = content::MakeDefaultCharSet();
    Run(store, [&] {
        EXPECT_EQ(Spin("SpinEdit1")->Value(), 8);
        EXPECT_EQ(Spin("SpinEdit2")->Value(), 8);
        EXPECT_EQ(Spin("SpinEdit3")->Value(), 0);
        EXPECT_EQ(Spin("SpinEdit3")->maximum(), 255);
        const QImage view = View();
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                EXPECT_EQ(Square(view, c, r), c < 8 && r < 8 ? QColor(Qt::white) : QColor(128, 128, 128))
                    << "square " << c << "," << r;
        // Grid lines every fourth pixel, also the closing ones at 64.
        for (int i = 0; i <= 16; ++i) {
            // The probe sits at 1 in the other direction, off the crossing line, so each line is
            // tested by itself. 17 lines at a pitch of 4 end at pixel 64, hence the box of 65 x
            // 65.
            EXPECT_EQ(view.pixelColor(4 * i, 1), QColor(192, 192, 192)) << "vertical line " << i;
            EXPECT_EQ(view.pixelColor(1, 4 * i), QColor(192, 192, 192)) << "horizontal line " << i;
        }
        // The last pixel before the corner on both closing lines: they must run the full length,
        // also past the grey squares.
        EXPECT_EQ(view.pixelColor(63, 64), QColor(192, 192, 192));
        EXPECT_EQ(view.pixelColor(64, 63), QColor(192, 192, 192));
    });
}

TEST_F(CharDefTest, DialogLooksAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Benutzerdefinierter Zeichensatz"));
    EXPECT_EQ(form.size(), QSize(242, 184));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(Box()->size(), QSize(65, 65));
    EXPECT_TRUE(Button("BitBtn1")->isDefault());
    // The ampersand marks the keyboard shortcut and is part of what text() returns.
    EXPECT_EQ(Button("BitBtn3")->text(), "&Windows-Font laden");
    EXPECT_EQ(Button("BitBtn2")->text(), "Abbrechen");
    EXPECT_EQ(Spin("SpinEdit1")->minimum(), 4);
    EXPECT_EQ(Spin("SpinEdit1")->maximum(), 16);
    EXPECT_EQ(Spin("SpinEdit2")->minimum(), 1);
    EXPECT_EQ(Spin("SpinEdit2")->maximum(), 16);
    EXPECT_FALSE(Spin("SpinEdit1")->toolTip().isEmpty());
    EXPECT_FALSE(Spin("SpinEdit3")->toolTip().isEmpty());
    EXPECT_FALSE(Box()->toolTip().isEmpty());
}

TEST_F(CharDefTest, PaintBoxShowsCursorNumberOne)
{
    appcursors::Register(1, QCursor(Qt::CrossCursor));
    // The fixture's form was built before the cursor was registered, so a second form is built
    // after it.
    TCharDefForm fresh;
    EXPECT_EQ(fresh.findChild<TPaintBox*>(QStringLiteral("PaintBox1"))->cursor().shape(), Qt::CrossCursor);
}

// A character wider than 8 columns takes two slots, n and n + 128, so only 0 to 127 can be chosen
// then. A number above that drops by 128: 200 becomes 72, 255 becomes 127, 130 becomes 2. Going
// back to a narrow width widens the range but does not bring the old number back.
TEST_F(CharDefTest, WidthSetsTheCharacterRange)
{
    struct Step {
        int width;
        int number; // set before the width; -1 leaves it
        int maximum;
        int shown;
    };
    // The steps build on each other in one open dialog, so their order matters: the 72 in the
    // third step is left over from the second.
    const Step steps[] = {
        {8, 200, 255, 200}, {12, -1, 127, 72}, {8, -1, 255, 72},  {8, 255, 255, 255}, {16, -1, 127, 127},
        {9, -1, 127, 127},  {4, -1, 255, 127}, {4, 130, 255, 130}, {13, -1, 127, 2},
    };
    TCharSetStore store = content::MakeDefaultCharSet();
    Run(store, [&] {
        for (const Step& s : steps) {
            SCOPED_TRACE(s.width);
            // The number goes first because its range still follows the previous width; 200 or 130
            // could not be entered once the width is above 8.
            if (s.number >= 0)
                Spin("SpinEdit3")->SetValue(s.number);
            Spin("SpinEdit1")->SetValue(s.width);
            EXPECT_EQ(Spin("SpinEdit3")->maximum(), s.maximum);
            EXPECT_EQ(Spin("SpinEdit3")->Value(), s.shown);
            EXPECT_EQ(form.CharSet().Width, s.width);
        }
    });
}

// The working copy is read while the text still stands in the field, without Return or a change of
// focus. Text below the range, empty or a lone minus counts as the minimum, text above it as the
// maximum.
TEST_F(CharDefTest, TypedSizesAreLimitedToTheFieldRange)
{
    struct Case {
        const char* field;
        const char* typed;
        int width;
        int height;
    };
    const Case cases[] = {
        {"SpinEdit1", "20", 16, 8}, {"SpinEdit1", "2", 4, 8}, {"SpinEdit1", "", 4, 8},
        {"SpinEdit2", "0", 8, 1},   {"SpinEdit2", "99", 8, 16}, {"SpinEdit2", "-", 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        TCharSetStore store = content::MakeDefaultCharSet();
        Run(store, [&] {
            TSpinEdit* spin = Spin(c.field);
            // With the old text selected, the first key replaces it instead of adding to it.
            spin->selectAll();
            // Typing an empty string would send no key at all, so Delete empties the field.
            if (*c.typed)
                QTest::keyClicks(spin, QString::fromLatin1(c.typed));
            else
                QTest::keyClick(spin, Qt::Key_Delete);
            EXPECT_EQ(form.CharSet().Width, c.width);
            EXPECT_EQ(form.CharSet().Height, c.height);
        });
    }
}

// A click at (x, y) means column x / 4 and row y / 4. Columns 0 to 7 are bits 7 to 0 of slot n,
// columns from 8 on those of slot n + 128. So (41, 13) is column 10, row 3: slot 65 + 128 = 193,
// bit 7 - 2 = 5.
TEST_F(CharDefTest, ClickRule)
{
    struct Click {
        const char* what;
        QPoint at;
        Qt::MouseButton button;
        int slot; // -1: ignored
        int row;
        int bit;
    };
    // Width 12, height 10, character 65.
    const Click clicks[] = {
        {"column 10, row 3", {41, 13}, Qt::LeftButton, 193, 3, 5},
        {"grid corner belongs to the lower right", {40, 12}, Qt::LeftButton, 193, 3, 5},
        {"top left, right button", {1, 1}, Qt::RightButton, 65, 0, 7}, // (0, 0) would mean the centre to QTest
        {"column 7", {31, 38}, Qt::LeftButton, 65, 9, 0},
        {"column 8", {32, 38}, Qt::LeftButton, 193, 9, 7},
        {"grey: column 12", {48, 5}, Qt::LeftButton, -1, 0, 0},
        {"grey: row 10", {5, 40}, Qt::LeftButton, -1, 0, 0},
        {"outside the grid", {64, 64}, Qt::LeftButton, -1, 0, 0},
    };
    TCharSetStore store = FilledStore(12, 10, 0);
    Run(store, [&] {
        Spin("SpinEdit3")->SetValue(65);
        for (const Click& k : clicks) {
            SCOPED_TRACE(k.what);
            // Taken anew before each click, since earlier clicks stay in the working copy. For an
            // ignored click it remains as it is, and the whole store must match.
            TCharSetStore expected = form.CharSet();
            if (k.slot >= 0)
                expected.Patterns[k.slot][k.row] ^= static_cast<uint8_t>(1u << k.bit);
            QTest::mouseClick(Box(), k.button, {}, k.at);
            EXPECT_TRUE(SameStore(form.CharSet(), expected));
        }
    });
}

TEST_F(CharDefTest, ClickShowsAtOnce)
{
    TCharSetStore store = FilledStore(12, 8, 0);
    Run(store, [&] {
        Spin("SpinEdit3")->SetValue(65);
        EXPECT_EQ(Square(View(), 10, 3), QColor(Qt::white));
        QTest::mouseClick(Box(), Qt::LeftButton, {}, QPoint(42, 14));
        // Column 10 is the third column of the right half: bit 5, or 0x20.
        EXPECT_EQ(form.CharSet().Patterns[193][3], 0x20);
        EXPECT_EQ(Square(View(), 10, 3), QColor(Qt::black));
        Spin("SpinEdit3")->SetValue(66); // another character: the square is white again
        EXPECT_EQ(Square(View(), 10, 3), QColor(Qt::white));
    });
}

// Changing the width changes only how the slots are read, not their contents: the bytes must
// survive narrowing and come back through OK.
TEST_F(CharDefTest, NarrowingKeepsEveryByte)
{
    TCharSetStore store = FilledStore(12, 8, 0);
    for (int s = 0; s < 256; ++s)
        for (int r = 0; r < 16; ++r)
            store.Patterns[s][r] = static_cast<uint8_t>(s * 7 + r * 13);
    // In each row the 256 slots hold different values, as 7 is odd: row 0 has 188 in slot 100 and
    // 60 in slot 228. A byte moved or copied between the halves would show.
    TCharSetStore before = store;
    const bool ok = Run(
        store, [&] {
            Spin("SpinEdit3")->SetValue(100);
            Spin("SpinEdit1")->SetValue(8);
            // The former right half of character 100 is character 228 now.
            Spin("SpinEdit3")->SetValue(228);
        },
        "BitBtn1");
    ASSERT_TRUE(ok);
    before.Width = 8;
    EXPECT_TRUE(SameStore(store, before));
}

// Execute edits a working copy and writes it to the caller's store only on OK. The same edits are
// made both times, so the closing button is the only difference.
TEST_F(CharDefTest, OkReturnsTheEditedStoreCancelLeavesItAlone)
{
    for (const char* close : {"BitBtn1", "BitBtn2"}) {
        SCOPED_TRACE(close);
        TCharSetStore store = FilledStore(8, 8, 0);
        const TCharSetStore before = store;
        const bool ok = Run(
            store, [&] {
                Spin("SpinEdit1")->SetValue(10);
                Spin("SpinEdit2")->SetValue(12);
                Spin("SpinEdit3")->SetValue(5);
                // (2, 2) is column 0, row 0, the top bit of the first byte: 0x80.
                QTest::mouseClick(Box(), Qt::LeftButton, {}, QPoint(2, 2));
            },
            close);
        if (std::strcmp(close, "BitBtn1") == 0) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(store.Width, 10);
            EXPECT_EQ(store.Height, 12);
            EXPECT_EQ(store.Patterns[5][0], 0x80);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(SameStore(store, before));
        }
    }
}

// Return is passed on from the field to the dialog, which presses its default button, BitBtn1. Run
// is not used, because its click on a button would close the dialog by another way.
TEST_F(CharDefTest, ReturnInAFieldClosesWithOk)
{
    TCharSetStore store = FilledStore(8, 8, 0);
    form.ModalRun = [&](QDialog& d) {
        d.show();
        d.activateWindow();
        // Keyboard focus needs an active window, so the test waits for it before setFocus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
        TSpinEdit* spin = Spin("SpinEdit1");
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, "12");
        QTest::keyClick(spin, Qt::Key_Return);
        return d.result();
    };
    ASSERT_TRUE(form.Execute(store));
    EXPECT_EQ(store.Width, 12);
}

TEST_F(CharDefTest, ReturnOnTheFocusedCancelButtonCancels)
{
    TCharSetStore store = FilledStore(8, 8, 0);
    const TCharSetStore before = store;
    form.ModalRun = [&](QDialog& d) {
        d.show();
        // Makes an edit first, so that there is something for Cancel to discard; without it the
        // stores would be equal in either case.
        form.PaintBox1MouseDown(Qt::LeftButton, {}, 1, 1);
        auto* cancel = d.findChild<QPushButton*>(QStringLiteral("BitBtn2"));
        // In a Qt dialog a focused push button takes over Return from the default button, so this
        // must not end as OK.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        return d.result();
    };
    EXPECT_FALSE(form.Execute(store));
    EXPECT_TRUE(SameStore(store, before));
}

TEST_F(CharDefTest, EscapeCancels)
{
    TCharSetStore store = FilledStore(8, 8, 0);
    const TCharSetStore before = store;
    form.ModalRun = [&](QDialog& d) {
        d.show();
        form.PaintBox1MouseDown(Qt::LeftButton, {}, 1, 1);
        // The key goes to the dialog itself, where Qt turns Escape into a rejection.
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    };
    EXPECT_FALSE(form.Execute(store));
    EXPECT_TRUE(SameStore(store, before));
}

TEST_F(CharDefTest, NumberAndFontPersistAcrossCalls)
{
    TCharSetStore store = content::MakeDefaultCharSet();
    const QFont chosen = PinnedMonoFont(10);
    form.FontChooser = [&](QFont& f, QColor& c) {
        f = chosen;
        c = QColor(0, 0, 128);
        return true;
    };
    // This run ends with Cancel, yet the number and the chosen font must still be there at the
    // next opening: they belong to the form, not to the store.
    Run(store, [&] {
        Spin("SpinEdit3")->SetValue(77);
        Button("BitBtn3")->click();
    });
    QFont offered;
    QColor offeredColor;
    // Only records what the form offers and declines, so the second opening changes nothing.
    form.FontChooser = [&](QFont& f, QColor& c) {
        offered = f;
        offeredColor = c;
        return false;
    };
    Run(store, [&] {
        EXPECT_EQ(Spin("SpinEdit3")->Value(), 77);
        Button("BitBtn3")->click();
    });
    EXPECT_EQ(offered, chosen);
    EXPECT_EQ(offeredColor, QColor(0, 0, 128));
}

TEST_F(CharDefTest, FontButtonRendersIntoTheWorkingCopy)
{
    TCharSetStore store = FilledStore(8, 8, 0x5A);
    form.FontChooser = [&](QFont& f, QColor& c) {
        f = PinnedMonoFont(12);
        c = Qt::black;
        return true;
    };
    ASSERT_TRUE(Run(store, [&] { Button("BitBtn3")->click(); }, "BitBtn1"));
    // DejaVu Sans Mono at 12 pixels: '|' is one column, 'I' has its foot in row 7, a blank is blank.
    for (int r = 0; r < 8; ++r) {
        // 0x10 is bit 4, so the stroke stands in column 3.
        EXPECT_EQ(store.Patterns['|'][r], 0x10) << "row " << r;
        EXPECT_EQ(store.Patterns[' '][r], 0x00) << "row " << r;
    }
    EXPECT_EQ(store.Patterns['I'][0], 0x10);
    // 0x7C sets bits 6 to 2: the foot spans columns 1 to 5.
    EXPECT_EQ(store.Patterns['I'][7], 0x7C);
    EXPECT_EQ(store.Patterns['|'][8], 0x5A) << "rows below the cell stay";
    EXPECT_EQ(store.Width, 8);
    EXPECT_EQ(store.Height, 8);
}

TEST_F(CharDefTest, CancelledFontDialogChangesNothing)
{
    TCharSetStore store = FilledStore(8, 8, 0x5A);
    const TCharSetStore before = store;
    form.FontChooser = [](QFont&, QColor&) { return false; };
    // Closed with OK, so that a change to the working copy would reach the store and be seen.
    ASSERT_TRUE(Run(store, [&] { Button("BitBtn3")->click(); }, "BitBtn1"));
    EXPECT_TRUE(SameStore(store, before));
}

// ---- font rendering ----

class RenderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so a missing font is reported as such and not
    // as hundreds of wrong patterns.
    void SetUp() override { ASSERT_FALSE(PinnedMonoFont(12).family().isEmpty()) << kMonoFontFile; }
};

struct CellCase {
    int width;
    int height;
};

TEST_F(RenderTest, ReplacesTheCellRowsOfEverySlotAndKeepsTheRest)
{
    const CellCase cells[] = {{8, 8}, {6, 8}, {4, 1}, {8, 16}, {12, 12}, {16, 16}, {9, 5}};
    for (const CellCase& cell : cells) {
        SCOPED_TRACE(std::to_string(cell.width) + "x" + std::to_string(cell.height));
        // Starts with all bits set: a bit that rendering fails to clear stays visible, and so does
        // a row it should leave alone.
        TCharSetStore store = FilledStore(cell.width, cell.height, 0xFF);
        RenderFontIntoCharSet(store, PinnedMonoFont(12), Qt::black);
        // Bits of columns beyond the cell are cleared wherever the cell was rendered.
        const int leftBits = std::min(cell.width, 8);
        const int rightBits = std::max(cell.width - 8, 0);
        for (int s = 0; s < 256; ++s) {
            // Up to width 8 each of the 256 slots is a character of its own; above it, slots 128
            // to 255 hold the right halves.
            const bool rightHalf = cell.width > 8 && s >= 128;
            const int bits = rightHalf ? rightBits : leftBits;
            // The mask of bits to the right of the cell: width 6 gives 0xFF >> 6 = 0x03, the right
            // half of width 12 gives 0xFF >> 4 = 0x0F, and a full half gives 0.
            const uint8_t outside = static_cast<uint8_t>(0xFF >> bits);
            for (int r = 0; r < 16; ++r) {
                if (r < cell.height)
                    ASSERT_EQ(store.Patterns[s][r] & outside, 0) << "slot " << s << " row " << r;
                else
                    ASSERT_EQ(store.Patterns[s][r], 0xFF) << "slot " << s << " row " << r;
            }
        }
        EXPECT_EQ(store.Width, cell.width);
        EXPECT_EQ(store.Height, cell.height);
        // The blank is blank, 'M' is not.
        for (int r = 0; r < cell.height; ++r)
            EXPECT_EQ(store.Patterns[0x20][r], 0);
        int ink = 0;
        for (int r = 0; r < cell.height; ++r)
            ink += store.Patterns[int('M')][r] + (cell.width > 8 ? store.Patterns['M' + 128][r] : 0);
        // The 4 x 1 cell is left out, as a single row need not meet any part of the letter.
        if (cell.height >= 5) {
            EXPECT_GT(ink, 0);
        }
    }
}

// Exact glyphs of the pinned font at 12 pixels: 15 pixels line height and 7 pixels advance, so an
// 8 x 8 cell is cut from row 3 and column 0, a 12 x 12 cell from row 1 and column 0.
struct GlyphCase {
    int code;
    int width;
    int height;
    // An 8-row glyph leaves the last four pointers null, so rows may be read only up to height.
    const char* rows[12]; // '#' for a set pixel
};

// The two cells show the same letter cut differently. The foot of 'I' lies in font row 10: cell
// row 7 when cut from row 3, cell row 9 when cut from row 1. Its head in font row 2 is lost in the
// 8 x 8 cell.
const GlyphCase kGlyphs[] = {
    {'|', 8, 8, {"...#....", "...#....", "...#....", "...#....", "...#....", "...#....", "...#....", "...#...."}},
    {'I', 8, 8, {"...#....", "...#....", "...#....", "...#....", "...#....", "...#....", "...#....", ".#####.."}},
    {'W', 12, 12, {"............", "#.....#.....", "#..#..#.....", "#..#..#.....", "#.#.#.#.....", "#.#.#.#.....",
                   "#.#.#.#.....", ".##.##......", ".#...#......", ".#...#......", "............", "............"}},
    {'I', 12, 12, {"............", ".#####......", "...#........", "...#........", "...#........", "...#........",
                   "...#........", "...#........", "...#........", ".#####......", "............", "............"}},
};

TEST_F(RenderTest, GlyphPatterns)
{
    for (const GlyphCase& g : kGlyphs) {
        SCOPED_TRACE(std::string(1, static_cast<char>(g.code)) + " " + std::to_string(g.width));
        TCharSetStore store = FilledStore(g.width, g.height, 0);
        RenderFontIntoCharSet(store, PinnedMonoFont(12), Qt::black);
        for (int r = 0; r < g.height; ++r) {
            // The row is gathered as 16 bits with column 0 on top, then split over the two slots:
            // "#.....#....." gives 0x8200, so 0x82 on the left and 0x00 on the right.
            unsigned expected = 0;
            for (int c = 0; c < g.width; ++c)
                if (g.rows[r][c] == '#')
                    expected |= 1u << (15 - c);
            EXPECT_EQ(store.Patterns[g.code][r], expected >> 8) << "row " << r;
            if (g.width > 8) {
                EXPECT_EQ(store.Patterns[g.code + 128][r], expected & 0xFF) << "row " << r;
            }
        }
    }
}

TEST_F(RenderTest, WhiteOrLightFontGivesBlankPatterns)
{
    // The grey of 160 still counts as paper, while the dark red in the next test counts as ink.
    for (const QColor& color : {QColor(Qt::white), QColor(160, 160, 160)}) {
        SCOPED_TRACE(color.name().toStdString());
        for (const CellCase& cell : {CellCase{8, 8}, CellCase{16, 16}}) {
            TCharSetStore store = FilledStore(cell.width, cell.height, 0xFF);
            RenderFontIntoCharSet(store, PinnedMonoFont(12), color);
            for (int s = 0; s < 256; ++s)
                for (int r = 0; r < cell.height; ++r)
                    ASSERT_EQ(store.Patterns[s][r], 0) << "slot " << s << " row " << r;
        }
    }
}

TEST_F(RenderTest, DarkColoursInkLikeBlack)
{
    TCharSetStore black = FilledStore(8, 8, 0);
    // A copy, so that both stores are equal byte for byte before rendering and only the colour can
    // make them differ.
    TCharSetStore red = black;
    RenderFontIntoCharSet(black, PinnedMonoFont(12), Qt::black);
    RenderFontIntoCharSet(red, PinnedMonoFont(12), QColor(128, 0, 0));
    EXPECT_TRUE(SameStore(black, red));
}

TEST_F(RenderTest, GlyphsBeyondTheSurfaceReadWhite)
{
    // A line height of well over 100 pixels puts the cell's rows below the 50 x 50 surface.
    TCharSetStore store = FilledStore(16, 16, 0xFF);
    // A 16 x 16 cell covers all 16 rows of both halves, so each byte must change from 0xFF to 0.
    RenderFontIntoCharSet(store, PinnedMonoFont(120), Qt::black);
    for (int s = 0; s < 256; ++s)
        for (int r = 0; r < 16; ++r)
            ASSERT_EQ(store.Patterns[s][r], 0) << "slot " << s << " row " << r;
}

} // namespace
