#include "fixture.h"

using namespace testsupport;

namespace {

// The memory question and the character set choice, with scripted answers.
struct CharsetFlows : MainFormFixture {
    void SetUp() override { CreateAndShow(); }
};

TEST_F(CharsetFlows, UserSetInTextOnlyUploadsBlankPatternsWithoutAQuestion)
{
    ui().RadioGroup1->SetItemIndex(0);
    rec.Clear();
    ui().RadioButton2->SetChecked(true);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(Count(0x40), 1);
    EXPECT_EQ(ParamsAfter(Bytes(), 0x40)[0], 0x31);
    const auto patterns = ParamsAfter(Bytes(), 0x42, 0);
    EXPECT_EQ(patterns, std::vector<uint8_t>(2048, 0));
    EXPECT_EQ(ParamsAfter(Bytes(), 0x46, 0), (std::vector<uint8_t>{0x00, 0xF0}));
}

TEST_F(CharsetFlows, UserSetInMixedOrganisationAsksAndEachAnswerIsConsistent)
{
    struct Case {
        bool answer;
        int organisation;
        bool userDefined;
        int initialisations;
    };
    for (const Case c : {Case{false, 1, false, 1}, Case{true, 0, true, 2}}) {
        ui().RadioButton1->SetChecked(true);
        ui().RadioGroup1->SetItemIndex(1);
        rec.Clear();
        questions.clear();
        answers = {c.answer};
        ui().RadioButton2->SetChecked(true);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.front().contains(QStringLiteral("gemischten Text&Grafik-Modus")));
        EXPECT_EQ(form->FOrganisation, c.organisation);
        EXPECT_EQ(ui().RadioButton2->isChecked(), c.userDefined);
        EXPECT_EQ(Count(0x40), c.initialisations) << c.answer;
        EXPECT_EQ(ParamsAfter(Bytes(), 0x40, c.initialisations - 1)[0], c.userDefined ? 0x31 : 0x30);
    }
}

TEST_F(CharsetFlows, MixedOrganisationGivesUpTheUserSet)
{
    ui().RadioGroup1->SetItemIndex(0);
    ui().RadioButton2->SetChecked(true);
    rec.Clear();
    ui().RadioGroup1->SetItemIndex(1);
    EXPECT_TRUE(ui().RadioButton1->isChecked());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(Count(0x40), 2) << "once by the character set choice, once by the organisation change";
}

TEST_F(CharsetFlows, TwoGraphicsPagesStillUploadTheUserSet)
{
    ui().RadioGroup1->SetItemIndex(0);
    ui().RadioButton2->SetChecked(true);
    rec.Clear();
    ui().RadioGroup1->SetItemIndex(2);
    EXPECT_EQ(ParamsAfter(Bytes(), 0x40)[0], 0x30);
    EXPECT_EQ(ParamsAfter(Bytes(), 0x46, 0), (std::vector<uint8_t>{0x00, 0xF0})) << "patterns first";
    EXPECT_EQ(Count(0x42), 3);
}

TEST_F(CharsetFlows, MemoryNeedFollowsTheRule)
{
    content::TCharSetStore s = content::MakeDefaultCharSet();
    struct Case {
        int w, h, need;
    };
    for (const Case c : {Case{8, 8, 12848}, Case{16, 16, 14296}, Case{4, 1, 40448}}) {
        s.Width = static_cast<uint8_t>(c.w);
        s.Height = static_cast<uint8_t>(c.h);
        EXPECT_EQ(form->CharSetMemoryNeed(s), c.need);
    }
}

} // namespace
