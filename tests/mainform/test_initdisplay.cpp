// SPDX-License-Identifier: GPL-3.0-or-later
// What an initialisation sends, in which order, and where its memory writes land.
#include "fixture.h"

#include <QTest>

using namespace testsupport;

namespace {

struct Init : MainFormFixture {
    void SetUp() override { CreateAndShow(); }

    // Organisation and set chosen as a user would (the user set only by way of "Nur Text"), then
    // the cursor at column 3, row 2, and one click on "Display &initialisieren" recorded.
    void InitialiseWith(int organisation, bool userDefined)
    {
        ui().RadioGroup1->SetItemIndex(drv::kTextOnly);
        (userDefined ? ui().RadioButton2 : ui().RadioButton1)->SetChecked(true);
        ui().RadioGroup1->SetItemIndex(organisation);
        ui().SpinEdit1->SetValue(3);
        ui().SpinEdit2->SetValue(2);
        rec.Clear();
        ui().BitBtn1->click();
    }
};

TEST_F(Init, SetUpFirstThenTheMemoryWritesOfTheOrganisationEachEndingAtTheCursor)
{
    // Column 3, row 2 with 40 bytes a line: 42 from the start of screen block 1.
    constexpr int kText1 = 0x0B50 + 42;
    struct Case {
        int organisation;
        bool userDefined;
        std::vector<MemoryWrite> writes;
    };
    const Case cases[] = {
        {0, false, {{0x0000, 1200, 42}}},
        {1, false, {{0x0B50, 1200, kText1}, {0x1800, 9600, kText1}}},
        {2, false, {{0x0000, 9600, 42}, {0x3000, 9600, 42}}},
        {0, true, {{0xF000, 2048, 42}, {0x0000, 1200, 42}}},
        {2, true, {{0xF000, 2048, 42}, {0x0000, 9600, 42}, {0x3000, 9600, 42}}},
    };
    // SYSTEM SET, SCROLL, CSRFORM, CSRDIR, OVLAY, HDOT SCR, DISP ON: all before the first memory write.
    const std::vector<uint8_t> setup = {0x40, 0x44, 0x5D, 0x4C, 0x5B, 0x5A, 0x59, 0x46};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "organisation " << c.organisation << (c.userDefined ? ", user set" : ""));
        InitialiseWith(c.organisation, c.userDefined);
        const std::vector<uint8_t> commands = Commands();
        ASSERT_GE(commands.size(), setup.size());
        EXPECT_EQ(std::vector<uint8_t>(commands.begin(), commands.begin() + setup.size()), setup);
        EXPECT_EQ(Writes(), c.writes);
    }
}

TEST_F(Init, CharacterSetBitsAndPatternRowsChangeBetweenEightAndNineRows)
{
    struct Case {
        int height;
        uint8_t p1;
        size_t patternBytes;
    };
    for (const Case c : {Case{1, 0x31, 2048}, Case{8, 0x31, 2048}, Case{9, 0x35, 4096}, Case{16, 0x35, 4096}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height);
        form->FCharSet.Height = static_cast<uint8_t>(c.height);
        InitialiseWith(drv::kTextOnly, true);
        const std::vector<uint8_t> systemSet = ParamsAfter(Bytes(), 0x40);
        ASSERT_EQ(systemSet.size(), 8u);
        EXPECT_EQ(systemSet[0], c.p1);
        EXPECT_EQ(systemSet[2], c.height - 1);
        const std::vector<MemoryWrite> writes = Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().address, 0xF000);
        EXPECT_EQ(writes.front().length, c.patternBytes);
    }
}

TEST_F(Init, TypedCursorHeightIsOredWithTheFormBit)
{
    struct Case {
        const char* typed;
        int form;
        uint8_t cry;
    };
    // A sum would give 0x00 and 0x47 for the first two.
    const Case cases[] = {{"129", 1, 0x80}, {"200", 1, 0xC7}, {"130", 0, 0x81}};
    ui().RadioGroup1->SetItemIndex(drv::kTextOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui().RadioGroup4->SetItemIndex(c.form);
        TSpinEdit* height = ui().SpinEdit4;
        height->setFocus();
        height->selectAll();
        rec.Clear();
        QTest::keyClicks(height, QString::fromLatin1(c.typed));
        ASSERT_EQ(height->Value(), QString::fromLatin1(c.typed).toInt()) << "the typed value, not yet corrected";
        const int sent = Count(0x5D);
        ASSERT_GE(sent, 1);
        EXPECT_EQ(ParamsAfter(Bytes(), 0x5D, sent - 1), (std::vector<uint8_t>{0x04, c.cry}));
        height->SetValue(7);
    }
}

TEST_F(Init, TwoGraphicsPagesChooseTheBlockCursor)
{
    ui().RadioGroup1->SetItemIndex(drv::kTextOnly);
    ui().RadioGroup4->SetItemIndex(0); // "Unterstrich"
    rec.Clear();
    ui().RadioGroup1->SetItemIndex(drv::kTwoGraphics);
    EXPECT_EQ(ui().RadioGroup4->ItemIndex(), 1);
    EXPECT_FALSE(ui().RadioGroup4->isEnabled());
    const int sent = Count(0x5D);
    ASSERT_GE(sent, 2) << "the set-up's and the one of the changed form";
    EXPECT_EQ(ParamsAfter(Bytes(), 0x5D, sent - 1), (std::vector<uint8_t>{0x04, 0x87}));
}

} // namespace
