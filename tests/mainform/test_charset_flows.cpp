// SPDX-License-Identifier: GPL-3.0-or-later
#include "chardef.h"
#include "fixture.h"

#include <QDialog>

using namespace testsupport;

namespace {

// The memory question and the character set choice, with scripted answers.
struct CharsetFlows : MainFormFixture {
    void SetUp() override { CreateAndShow(); }
};

// Index 0 of RadioGroup1 is text only and RadioButton2 the user set. Choosing the set there needs
// no memory question: one initialisation goes out, with the patterns as its first memory write.
TEST_F(CharsetFlows, UserSetInTextOnlyUploadsBlankPatternsWithoutAQuestion)
{
    ui().RadioGroup1->SetItemIndex(0);
    rec.Clear();
    ui().RadioButton2->SetChecked(true);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(Count(0x40), 1);
    // The first parameter tells the sets apart: 0x31 for the user set, 0x30 for the internal one.
    const auto systemSet = ParamsAfter(Bytes(), 0x40);
    ASSERT_EQ(systemSet.size(), 8u);
    EXPECT_EQ(systemSet[0], 0x31);
    // Index 0 takes the first memory write, because the text page follows in a write of its own.
    // 2048 bytes are 256 characters of 8 rows, all zero while nobody has drawn a pattern.
    const auto patterns = ParamsAfter(Bytes(), 0x42, 0);
    EXPECT_EQ(patterns, std::vector<uint8_t>(2048, 0));
    // The cursor address goes low byte first, so 0x00, 0xF0 puts the patterns at 0xF000.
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
    // No keeps the mixed organisation and falls back to the internal set with one initialisation.
    // Yes goes to text only with the user set and takes two, of which the second has to carry the
    // new set.
    for (const Case c : {Case{false, 1, false, 1}, Case{true, 0, true, 2}}) {
        // Both cases start from the internal set in mixed organisation. This has to happen before
        // the recorder and the questions are cleared, or the bytes of the preparation would be
        // counted too.
        ui().RadioButton1->SetChecked(true);
        ui().RadioGroup1->SetItemIndex(1);
        rec.Clear();
        questions.clear();
        // The answer has to be in place before the click, since the question is asked while
        // SetChecked runs.
        answers = {c.answer};
        ui().RadioButton2->SetChecked(true);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.front().contains(QStringLiteral("gemischten Text&Grafik-Modus")));
        EXPECT_EQ(form->FOrganisation, c.organisation);
        EXPECT_EQ(ui().RadioButton2->isChecked(), c.userDefined);
        EXPECT_EQ(Count(0x40), c.initialisations) << c.answer;
        // The index picks the last SYSTEM SET: 0 after a No, 1 after a Yes.
        const auto systemSet = ParamsAfter(Bytes(), 0x40, c.initialisations - 1);
        ASSERT_EQ(systemSet.size(), 8u) << c.answer;
        EXPECT_EQ(systemSet[0], c.userDefined ? 0x31 : 0x30);
    }
}

// Coming from the other side, the organisation change wins without asking, and the set falls back
// to the internal one.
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
    const auto systemSet = ParamsAfter(Bytes(), 0x40);
    ASSERT_EQ(systemSet.size(), 8u);
    EXPECT_EQ(systemSet[0], 0x30);
    EXPECT_EQ(ParamsAfter(Bytes(), 0x46, 0), (std::vector<uint8_t>{0x00, 0xF0})) << "patterns first";
    // One write for the patterns and one for each of the two graphics pages. The patterns are sent
    // although SYSTEM SET keeps 0x30 here.
    EXPECT_EQ(Count(0x42), 3);
}

TEST_F(CharsetFlows, MemoryNeedFollowsTheRule)
{
    content::TCharSetStore s = content::MakeDefaultCharSet();
    struct Case {
        int w, h, need;
    };
    // 12848 is 1200 of text, 9600 of graphics and 2048 of patterns. 14296 adds up as 40 * 15 + 40
    // * 240 + 4096, and 40448 as 80 * 240 + 80 * 240 + 2048, so narrow cells cost more through the
    // longer line.
    for (const Case c : {Case{8, 8, 12848}, Case{16, 16, 14296}, Case{4, 1, 40448}}) {
        s.Width = static_cast<uint8_t>(c.w);
        s.Height = static_cast<uint8_t>(c.h);
        EXPECT_EQ(form->CharSetMemoryNeed(s), c.need);
    }
}

} // namespace

// "B&earbeiten": the editor runs scripted; the edit widens the cell to 10 x 8 and flips one pixel.
struct EditFlows : CharsetFlows {
    // SetUp passes its address to the window, so it has to live as long as a test can open it.
    TCharDefForm editor;
    bool accept = true;
    int opened = 0;
    content::TCharSetStore shown{}; // what the editor was opened on, the last time
    void SetUp() override
    {
        CharsetFlows::SetUp();
        form->SetDialogs(&editor, nullptr);
        // Runs in place of the modal loop. It captures this, so a test can change accept between
        // two edits, and it makes the same edit whether the dialog is then accepted or cancelled.
        editor.ModalRun = [this](QDialog& d) {
            ++opened;
            // Copied before the edit below, so that it holds what the window handed over.
            shown = editor.CharSet();
            d.findChild<TSpinEdit*>(QStringLiteral("SpinEdit1"))->SetValue(10);
            editor.PaintBox1MouseDown(Qt::LeftButton, {}, 1, 1); // pixel (0, 0) of character 0
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    void Edit() { ui().BitBtn8->click(); }
};

TEST_F(EditFlows, CancelWritesNothing)
{
    ui().RadioGroup1->SetItemIndex(0);
    rec.Clear();
    accept = false;
    Edit();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(form->FCharSet.Width, 8);
}

// Accepting an edit while the internal set is active also checks RadioButton2. Both changes
// together may cost one initialisation, not one each.
TEST_F(EditFlows, OkWhileInternalSelectsTheUserSetAndInitialisesOnce)
{
    ui().RadioGroup1->SetItemIndex(0);
    rec.Clear();
    Edit();
    EXPECT_TRUE(ui().RadioButton2->isChecked());
    EXPECT_EQ(Count(0x40), 1);
    // 0x09 and 0x07 are the cell's width 10 and height 8 less one. 0x40 is 64 bytes a line: 320 /
    // 10 = 32 cells of two bytes.
    EXPECT_EQ(ParamsAfter(Bytes(), 0x40), (std::vector<uint8_t>{0x31, 0x09, 0x07, 0x40, 0x45, 0xEF, 0x40, 0x00}));
    const auto patterns = ParamsAfter(Bytes(), 0x42, 0);
    ASSERT_EQ(patterns.size(), 2048u) << "8 rows a slot";
    // The leftmost pixel of a row is the top bit.
    EXPECT_EQ(patterns[0], 0x80);
    // Editing again while the user set is selected initialises once more.
    rec.Clear();
    // The width is 10 already, so the pixel is what changes. It goes back to 0 because the editor
    // starts from the stored set and not from a blank one.
    Edit();
    EXPECT_EQ(Count(0x40), 1);
    const auto again = ParamsAfter(Bytes(), 0x42, 0);
    ASSERT_EQ(again.size(), 2048u);
    EXPECT_EQ(again[0], 0x00) << "the second click flipped the pixel back";
}

// The edit was accepted in the dialog, but a No to the memory question must leave the stored set
// and the display as they were.
TEST_F(EditFlows, MixedOrganisationAnswerNoDropsTheEdit)
{
    ui().RadioGroup1->SetItemIndex(1);
    rec.Clear();
    answers = {false};
    Edit();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(rec.writes.empty());
    EXPECT_EQ(form->FCharSet.Width, 8);
    EXPECT_EQ(form->FCharSet.Patterns[0][0], 0);
    // This run is cancelled and serves to capture the set the editor is opened on.
    accept = false;
    Edit();
    EXPECT_EQ(shown.Width, 8) << "the editor opens on the previous set";
    EXPECT_EQ(shown.Patterns[0][0], 0);
}

TEST_F(EditFlows, MixedOrganisationAnswerYesSwitchesToTextOnly)
{
    ui().RadioGroup1->SetItemIndex(1);
    rec.Clear();
    answers = {true};
    Edit();
    EXPECT_EQ(form->FOrganisation, 0);
    EXPECT_TRUE(ui().RadioButton2->isChecked());
    EXPECT_EQ(form->FCharSet.Width, 10);
    // The number of initialisations is left open here, so the last one is found by counting.
    const auto systemSet = ParamsAfter(Bytes(), 0x40, Count(0x40) - 1);
    ASSERT_EQ(systemSet.size(), 8u);
    EXPECT_EQ(systemSet[0], 0x31) << "the last initialisation uses the new set";
}
