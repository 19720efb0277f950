// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <algorithm>

using namespace testsupport;

namespace {

// Drives the main form's text page through its widgets and compares the bytes recorded on the
// display bus with what the page should hold. Each test starts from SetUp, which shows the form,
// selects the first RadioGroup1 entry and empties rec, so only the test's own traffic is judged. A
// test then changes Memo1, places its caret or sends it events, and reads the result back from the
// recording and from the cursor fields. TextBytes looks at the first transfer only, so rec has to
// be cleared before the action under test whenever earlier steps sent a page.
struct TextPage : MainFormFixture {
    void SetUp() override
    {
        CreateAndShow();
        ui().RadioGroup1->SetItemIndex(0);
        rec.Clear();
    }
    // Line and column count from zero. The column is walked in cursor steps from the start of the
    // block, so a column past the end of the line would run on into the next block.
    void PlaceCaret(int line, int column)
    {
        QTextCursor c(ui().Memo1->document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        ui().Memo1->setTextCursor(c);
    }
    // Sends a release without a press: the press is what makes the editor move its caret to the
    // mouse, so the caret or selection set beforehand survives the click. sendEvent delivers
    // synchronously, so the recording is complete on return.
    void ClickMemo()
    {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(ui().Memo1->viewport(), &release);
    }
    // The MWRITE payload of the first text transfer in the recording.
    std::vector<uint8_t> TextBytes() const { return ParamsAfter(Bytes(), 0x42); }
};

TEST_F(TextPage, InitialisationSendsTheStartLinesAsOnePage)
{
    // SetUp has already selected entry 0, so the test leaves it and comes back to make the
    // initialisation run again; the traffic of the detour is cleared in between.
    ui().RadioGroup1->SetItemIndex(2);
    rec.Clear();
    ui().RadioGroup1->SetItemIndex(0);
    const auto page = TextBytes();
    // 30 rows of 40 characters, one byte each.
    ASSERT_EQ(page.size(), 1200u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 24), "Winstar WG320240B-FMC-VZ");
    EXPECT_EQ(page[24], ' ');
    // Row 14 starts at byte 14 * 40 = 560, and the text with its three leading blanks is 36
    // characters long. From row 15 on, byte 600, the page is blank.
    EXPECT_EQ(std::string(page.begin() + 14 * 40, page.begin() + 14 * 40 + 36),
              "   Microcontroller (8080 kompatibel)");
    EXPECT_EQ(std::string(page.begin() + 15 * 40, page.end()), std::string(15 * 40, ' '));
    // The button sends the same bytes again.
    const auto atInit = page;
    rec.Clear();
    ui().BitBtn9->click();
    EXPECT_EQ(TextBytes(), atInit);
    EXPECT_EQ(Count(0x46), 2) << "write address and the cursor position afterwards";
}

TEST_F(TextPage, CaretDrivesTheCursorFields)
{
    struct Case {
        int line, column;
        QString edit3;
        int spinColumn, spinRow;
        int address;
    };
    ui().Memo1->setPlainText(QStringLiteral("abc\ndefgh\nijklmnop\n") + QString(60, QLatin1Char('x')));
    const Case cases[] = {
        {2, 4, "2  4", 5, 3, 2 * 40 + 4},
        {0, 0, "0  0", 1, 1, 0},
        {3, 60, "3  60", 40, 4, 3 * 40 + 39}, // beyond the last column: the last column
    };
    for (const Case& c : cases) {
        PlaceCaret(c.line, c.column);
        rec.Clear();
        ClickMemo();
        EXPECT_EQ(ui().Edit3->text(), c.edit3);
        EXPECT_EQ(ui().SpinEdit1->Value(), c.spinColumn);
        EXPECT_EQ(ui().SpinEdit2->Value(), c.spinRow);
        const auto bytes = Bytes();
        ASSERT_GE(bytes.size(), 3u);
        // The last three bus bytes are the cursor command and its address, low byte first: 84 goes
        // out as 0x54, 0x00. The size check before it keeps end() - 3 inside the vector.
        EXPECT_EQ(std::vector<BusByte>(bytes.end() - 3, bytes.end()),
                  Cmd(0x46, {c.address & 0xFF, c.address >> 8}));
        EXPECT_EQ(Count(0x42), 1);
    }
}

TEST_F(TextPage, EveryCaretChangeEndsWithTheCursorSentOnceMore)
{
    // What follows the page: the transfer's own restore, one CSRW per cursor field that changed, and
    // the closing one, also when neither field changed.
    auto afterPage = [this] {
        // Finds the page's write command, then the next command byte after it; everything between
        // the two is page data and is dropped.
        const auto bytes = Bytes();
        auto at = std::find(bytes.begin(), bytes.end(), C(0x42));
        at = std::find_if(at + 1, bytes.end(), [](const BusByte& b) { return b.command; });
        return std::vector<BusByte>(at, bytes.end());
    };
    auto csrw = [](std::initializer_list<int> addresses) {
        std::vector<BusByte> all;
        for (int a : addresses) {
            const auto one = Cmd(0x46, {a & 0xFF, a >> 8});
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    };
    struct Case {
        int line, column;
        std::vector<BusByte> tail;
    };
    ui().Memo1->setPlainText(QStringLiteral("abc\ndefgh\nijklmnop"));
    // The cases build on each other, so their order matters. The first starts with the cursor at
    // 0: restore 0, column set gives 2, row set gives 40 + 2 = 42, closing 42. The third starts at
    // 42 and only the column moves, to 44.
    const Case cases[] = {
        {1, 2, csrw({0, 2, 42, 42})}, // column and row changed
        {1, 2, csrw({42, 42})},       // neither changed
        {1, 4, csrw({42, 44, 44})},   // the column alone
    };
    for (const Case& c : cases) {
        PlaceCaret(c.line, c.column);
        rec.Clear();
        ClickMemo();
        EXPECT_EQ(afterPage(), c.tail) << c.line << ", " << c.column;
    }
}

TEST_F(TextPage, CaretPositionIsTheSelectionStart)
{
    ui().Memo1->setPlainText(QStringLiteral("abc\ndefgh\nijklmnop"));
    struct Case {
        int anchor, position; // (0, 1) is 1, (2, 3) is 13
    };
    for (const Case c : {Case{1, 13}, Case{13, 1}}) {
        QTextCursor cursor(ui().Memo1->document());
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        ui().Memo1->setTextCursor(cursor);
        rec.Clear();
        ClickMemo();
        EXPECT_EQ(ui().Edit3->text(), QStringLiteral("0  1")) << c.anchor << " to " << c.position;
        EXPECT_EQ(ui().SpinEdit1->Value(), 2);
        EXPECT_EQ(ui().SpinEdit2->Value(), 1);
        const auto bytes = Bytes();
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(std::vector<BusByte>(bytes.end() - 3, bytes.end()), Cmd(0x46, {1, 0}));
    }
}

TEST_F(TextPage, AMemoLongerThanThePageSendsExactlyItsRows)
{
    QStringList lines;
    for (int i = 1; i <= 35; ++i)
        lines << QStringLiteral("Zeile %1").arg(i, 2, 10, QLatin1Char('0'));
    ui().Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    const auto page = TextBytes();
    ASSERT_EQ(page.size(), 1200u);
    for (int row : {0, 28, 29}) {
        const std::string expected = lines[row].toStdString() + std::string(40 - 8, ' ');
        EXPECT_EQ(std::string(page.begin() + row * 40, page.begin() + (row + 1) * 40), expected) << row;
    }
}

TEST_F(TextPage, CaretCountsLinesAndCharactersLikeThePageIsSent)
{
    struct Case {
        QString text;
        int position; // in UTF-16 units
        QString edit3;
    };
    const Case cases[] = {
        {QStringLiteral("abc") + QChar::LineSeparator + QStringLiteral("defgh\nxyz"), 12, "2  2"},
        {QStringLiteral("abc") + QChar::LineSeparator + QStringLiteral("defgh"), 6, "1  2"},
        {QString::fromUtf8("\xF0\x9F\x98\x80" "ab"), 3, "0  2"}, // the emoji is one column
    };
    for (const Case& c : cases) {
        ui().Memo1->setPlainText(c.text);
        QTextCursor cursor(ui().Memo1->document());
        cursor.setPosition(c.position);
        ui().Memo1->setTextCursor(cursor);
        ClickMemo();
        EXPECT_EQ(ui().Edit3->text(), c.edit3) << c.text.toStdString();
    }
    // The line separator splits the line on the display as well.
    rec.Clear();
    ui().Memo1->setPlainText(QStringLiteral("ab") + QChar::LineSeparator + QStringLiteral("cd"));
    const auto page = TextBytes();
    ASSERT_EQ(page.size(), 1200u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 2), "ab");
    // The second half starts a new row, at byte 40.
    EXPECT_EQ(std::string(page.begin() + 40, page.begin() + 42), "cd");
}

TEST_F(TextPage, ADoubleClickIsOneClickAndAReleaseOutsideIsNone)
{
    QWidget* viewport = ui().Memo1->viewport();
    // The buttons argument is the state after the event, so a release reports no button held while
    // a press or double click reports the left one.
    auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    const QPointF inside(5, 5);
    // Qt delivers a double click as press, release, double click, release. Two releases arrive,
    // yet only one page may go out.
    send(QEvent::MouseButtonPress, inside);
    send(QEvent::MouseButtonRelease, inside);
    send(QEvent::MouseButtonDblClick, inside);
    send(QEvent::MouseButtonRelease, inside);
    EXPECT_EQ(Count(0x42), 1);
    rec.Clear();
    send(QEvent::MouseButtonPress, inside);
    // The press was inside, but the release lies left of and below the viewport, so nothing at all
    // may reach the bus.
    send(QEvent::MouseButtonRelease, QPointF(-20, viewport->height() + 30));
    EXPECT_TRUE(rec.writes.empty());
}

TEST_F(TextPage, ReturnOnAFocusedButtonClicksIt)
{
    ui().BitBtn9->setFocus();
    // A count of exactly one also rules out that the key triggers the transfer twice.
    QTest::keyClick(ui().BitBtn9, Qt::Key_Return);
    EXPECT_EQ(Count(0x42), 1) << "Text übertragen";
}

TEST_F(TextPage, TypingSendsThePageAndArrowKeysSendNothing)
{
    ui().Memo1->setFocus();
    PlaceCaret(0, 0);
    // The arrow key moves the caret behind the first letter of the start text, so the typed
    // character lands in column 1 and leaves the caret in column 2, shown as 3.
    QTest::keyClick(ui().Memo1, Qt::Key_Right);
    EXPECT_TRUE(rec.writes.empty());
    QTest::keyClicks(ui().Memo1, QStringLiteral("Ä"));
    const auto page = TextBytes();
    ASSERT_EQ(page.size(), 1200u);
    EXPECT_EQ(page[0], 'W');
    EXPECT_EQ(page[1], 0xC4) << "sent as its single-byte code";
    EXPECT_EQ(ui().SpinEdit1->Value(), 3);
}

TEST_F(TextPage, CharactersWithoutACodeAreSentAsQuestionMarks)
{
    // The emoji is a surrogate pair but gives one question mark, not two; the euro sign has the
    // code 0x80, and the combining accent gets a mark of its own after the e. The literals are
    // split because a following b or e would be read as another hex digit of the escape.
    ui().Memo1->setPlainText(QString::fromUtf8("a\xF0\x9F\x98\x80" "b\xE2\x82\xAC" "e\xCC\x81"));
    const auto page = TextBytes();
    ASSERT_EQ(page.size(), 1200u);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 6), std::string("a?b\x80" "e?"));
}

} // namespace
