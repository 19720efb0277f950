#include "fixture.h"
#include "pageimage.h"

#include <QTimer>

using namespace testsupport;

namespace {

struct Graphics : MainFormFixture {
    void SetUp() override { CreateAndShow(); }
};

TEST_F(Graphics, InvertBoxResendsOnlyItsOwnPage)
{
    struct Case {
        TCheckBox* Ui::TMainForm::*box;
        int start;
    };
    for (const Case c : {Case{&Ui::TMainForm::CheckBox3, 0x0000}, Case{&Ui::TMainForm::CheckBox2, 0x3000}}) {
        for (bool on : {true, false}) {
            rec.Clear();
            (ui().*(c.box))->SetChecked(on);
            EXPECT_EQ(Count(0x42), 1);
            EXPECT_EQ(ParamsAfter(Bytes(), 0x46, 0), (std::vector<uint8_t>{uint8_t(c.start & 0xFF), uint8_t(c.start >> 8)}));
            EXPECT_EQ(ParamsAfter(Bytes(), 0x42).size(), 9600u);
        }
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
    form->Timer1Timer();
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_NE(ui().Image1->Picture(), before);
}

} // namespace
