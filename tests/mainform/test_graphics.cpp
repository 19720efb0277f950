// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixture.h"
#include "pageeditor.h"
#include "pageimage.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {

// Checks that the graphics pages are drawn, inverted and sent independently of each other. A test
// works a control and then compares two things: the page's picture in the window and the bytes
// recorded on the port, decoded into commands and memory writes. PageRouting adds choosers that
// answer by themselves and a table of each page's controls, so that one list of actions runs
// against both pages. The recorder is cleared after every preparation, because preparing a page
// sends bytes too.
struct Graphics : MainFormFixture {
    void SetUp() override { CreateAndShow(); }
};

TEST_F(Graphics, InvertBoxResendsOnlyItsOwnPage)
{
    struct Case {
        TCheckBox* Ui::TMainForm::*box;
        int start;
    };
    // The numbering runs against the pages: CheckBox3 belongs to page 1 at 0x0000, CheckBox2 to
    // page 2 at 0x3000.
    for (const Case c : {Case{&Ui::TMainForm::CheckBox3, 0x0000}, Case{&Ui::TMainForm::CheckBox2, 0x3000}}) {
        for (bool on : {true, false}) {
            rec.Clear();
            (ui().*(c.box))->SetChecked(on);
            EXPECT_EQ(Count(0x42), 1);
            EXPECT_EQ(ParamsAfter(Bytes(), 0x46, 0), (std::vector<uint8_t>{uint8_t(c.start & 0xFF), uint8_t(c.start >> 8)}));
            // A page is 320 / 8 = 40 bytes a line times 240 lines, and it is sent whole.
            EXPECT_EQ(ParamsAfter(Bytes(), 0x42).size(), 9600u);
        }
    }
}

// Each page's controls act on that page's editor and picture and send that page at its own start.
struct PageControls {
    TImage* image;
    QLineEdit* text;
    // Page() fills these by position, so the order here and there has to stay the same. Swapped
    // buttons would still compile.
    QPushButton *write, *font, *load, *white, *black;
    QWidget* tab;
    int start;
};

struct PageRouting : Graphics {
    QString blackFile;
    void SetUp() override
    {
        Graphics::SetUp();
        form->ClockTimer()->stop(); // nothing but the controls draws into page 1
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        blackFile = QDir(dir.path()).filePath(QStringLiteral("schwarz.bmp"));
        ASSERT_TRUE(black.save(blackFile));
        for (int page : {1, 2}) {
            // The choosers stand in for the file and font dialogs, which would otherwise wait for
            // a user.
            form->PageEditor(page)->SetFileChooser([this](QWidget*) { return blackFile; });
            // Returning true means the font was accepted. The 30 pixels are the mark looked for
            // after the cases.
            form->PageEditor(page)->SetFontChooser([](QWidget*, QFont& font, QColor&) {
                font.setPixelSize(30);
                return true;
            });
        }
    }
    PageControls Page(int page)
    {
        Ui::TMainForm& u = ui();
        return page == 1 ? PageControls{u.Image1, u.Edit1, u.BitBtn2, u.BitBtn3, u.BitBtn6, u.BitBtn4, u.BitBtn5,
                                        u.TabSheet1, 0x0000}
                         : PageControls{u.Image2, u.Edit2, u.BitBtn16, u.BitBtn15, u.BitBtn13, u.BitBtn11,
                                        u.BitBtn12, u.TabSheet2, 0x3000};
    }
};

// Runs every action on one page and checks that the other keeps its picture, its font and its
// unarmed text placement.
TEST_F(PageRouting, EachPagesControlsActOnItsOwnPage)
{
    std::vector<uint8_t> painted(9600, 0x00);
    painted[10 * 40 + 1] = 0x20; // pixel (10, 10)
    struct Case {
        const char* what;
        std::function<void(const PageControls&)> act;
        std::vector<uint8_t> sent; // empty: nothing is sent
    };
    const Case cases[] = {
        {"Alles schwarz", [](const PageControls& p) { p.black->click(); }, std::vector<uint8_t>(9600, 0xFF)},
        {"Alles weiß", [](const PageControls& p) { p.white->click(); }, std::vector<uint8_t>(9600, 0x00)},
        {"Malen",
         [](const PageControls& p) {
             QTest::mousePress(p.image, Qt::LeftButton, {}, QPoint(10, 10));
             QTest::mouseRelease(p.image, Qt::LeftButton, {}, QPoint(10, 10));
         },
         painted},
        {"Grafikdatei laden", [](const PageControls& p) { p.load->click(); }, std::vector<uint8_t>(9600, 0xFF)},
        {"Text schreiben", [](const PageControls& p) { p.write->click(); }, {}},
        {"Schriftart wählen", [](const PageControls& p) { p.font->click(); }, {}},
    };
    for (int page : {1, 2}) {
        const PageControls mine = Page(page);
        // 3 - page turns 1 into 2 and 2 into 1.
        const PageControls other = Page(3 - page);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "page " << page << ": " << c.what);
            // Both pages go back to white before each action, so the painted pixel is the only set
            // bit and a picture left by the previous case cannot pass for a result.
            mine.white->click();
            other.white->click();
            ui().PageControl1->setCurrentWidget(mine.tab);
            // A deep copy, so later drawing into the picture cannot change the value compared
            // against.
            const QImage otherBefore = other.image->Picture().copy();
            const int otherFont = other.text->font().pixelSize();
            rec.Clear();
            c.act(mine);
            EXPECT_EQ(other.image->Picture(), otherBefore);
            EXPECT_EQ(other.text->font().pixelSize(), otherFont);
            EXPECT_FALSE(form->PageEditor(3 - page)->PlaceTextArmed());
            if (c.sent.empty()) {
                EXPECT_TRUE(rec.writes.empty());
                continue;
            }
            const std::vector<MemoryWrite> writes = Writes();
            // Exactly one memory write, so an action neither sends its page twice nor touches the
            // other one.
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].address, mine.start);
            EXPECT_EQ(ParamsAfter(Bytes(), 0x42), c.sent);
        }
        EXPECT_EQ(mine.text->font().pixelSize(), 30) << "the font dialog's choice";
        // The text was armed by an earlier case. Neither the white button nor the font choice
        // after it may disarm it.
        EXPECT_TRUE(form->PageEditor(page)->PlaceTextArmed());
        form->PageEditor(page)->MouseUp(Qt::LeftButton, {}, {}, 0, 0); // disarmed for the next page
        ASSERT_FALSE(form->PageEditor(page)->PlaceTextArmed());
    }
}

TEST_F(Graphics, StartPicturesHaveTheirSizesAndPageTwoIsSentWhiteOutsideIt)
{
    EXPECT_EQ(ui().Image1->Picture().size(), QSize(320, 240));
    EXPECT_EQ(ui().Image2->Picture().size(), QSize(240, 128));
    rec.Clear();
    ui().CheckBox2->SetChecked(true); // inverted: white outside the picture gives set bits
    const auto page = ParamsAfter(Bytes(), 0x42);
    ASSERT_EQ(page.size(), 9600u);
    EXPECT_EQ(page[30], 0xFF) << "x 240..247 of line 0";
    EXPECT_EQ(page[128 * 40], 0xFF) << "line 128";
}

TEST_F(Graphics, TransferEndsAtTheUsersCursorPosition)
{
    ui().SpinEdit1->SetValue(2);
    ui().SpinEdit2->SetValue(3);
    rec.Clear();
    ui().CheckBox3->SetChecked(true);
    const auto bytes = Bytes();
    EXPECT_EQ(std::vector<BusByte>(bytes.end() - 3, bytes.end()), Cmd(0x46, {2 * 40 + 1, 0}));
}

TEST_F(Graphics, ClockDrawsIntoPageOneWithoutWriting)
{
    ui().BitBtn4->click(); // all white
    rec.Clear();
    const QImage before = ui().Image1->Picture().copy();
    EXPECT_EQ(form->ClockTimer()->interval(), 1000);
    EXPECT_TRUE(form->ClockTimer()->isActive());
    // Called directly instead of waiting a second for the timer.
    form->Timer1Timer();
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_NE(ui().Image1->Picture(), before);
}

} // namespace
