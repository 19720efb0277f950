// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"
#include "display.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs the display setup against a recorder in place of the port, decodes the recorded writes into
// command and parameter bytes, and compares them with tables. SendSetup returns the geometry it
// worked out from the organisation, the cell size and the geometry passed in. The later tests call
// ComputeGeometry directly, hand each result on to the next call to see which fields survive, and
// feed it to FitCursorControls for the limits of the cursor controls.
struct SetupCase {
    const char* name;
    // 0 is text only, 1 text and graphics, 2 two graphics pages.
    uint8_t organisation;
    bool userDefined;
    // The cell size asked for. It counts only with userDefined set and an organisation that has
    // text; otherwise the cell is 8 x 8, as in the first row, which asks for 6 x 7.
    int width, height;
    // TextColumns and TextRows count whole cells on 320 x 240 pixels, while LinePitch and
    // LineCount round up. A 6 x 7 cell gives 320 / 6 = 53 columns with pitch 54, and 240 / 7 = 34
    // rows with count 35.
    drv::DisplayGeometry geometry; // expected
    // P2 and P3 are the cell width and height less one. P4 and P7 are the bytes per line, where a
    // cell wider than 8 takes two: 10 x 10 has pitch 32, so 64 or 0x40. P1 is 0x31 for a
    // user-defined set and 0x35 once its cells are higher than 8.
    std::vector<int> systemSet;    // P1..P8
    // Three bytes per layer: the start address, low byte first, then 0xF0 for 240 lines. With text
    // and graphics the text ends at 4096, so 40 x 30 bytes start at 2896, which is 0x0B50 and goes
    // out as 0x50, 0x0B.
    std::vector<int> scroll;
};

class SetupSequence : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupSequence, GeometrySystemSetAndScroll)
{
    const SetupCase& c = GetParam();
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    // The geometry passed in is all zero, so a field the organisation does not set is expected as
    // 0.
    const drv::DisplayGeometry g =
        drv::SendSetup(bus, c.organisation, c.userDefined, c.width, c.height, {}, drv::AttributeControls{});
    EXPECT_EQ(g, c.geometry);
    const auto bytes = DecodeBus(rec.writes);
    // Stops here when nothing was sent, because front() on an empty vector is undefined.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.front(), C(0x40)) << "SYSTEM SET comes first";
    EXPECT_EQ(ParamsAfter(bytes, 0x40), std::vector<uint8_t>(c.systemSet.begin(), c.systemSet.end()));
    EXPECT_EQ(ParamsAfter(bytes, 0x44), std::vector<uint8_t>(c.scroll.begin(), c.scroll.end()));
}

// Fields: CellWidth, CellHeight, TextColumns, TextRows, LinePitch, LineCount, TextStart, GraphicStart1, GraphicStart2
INSTANTIATE_TEST_SUITE_P(
    Organisations, SetupSequence,
    ::testing::Values(
        SetupCase{"text_internal", 0, false, 6, 7, {8, 8, 40, 30, 40, 30, 0, 0, 0},
                  {0x30, 0x07, 0x07, 0x28, 0x2D, 0xEF, 0x28, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_user_8x16", 0, true, 8, 16, {8, 16, 40, 15, 40, 15, 0, 0, 0},
                  {0x35, 0x07, 0x0F, 0x28, 0x2D, 0xEF, 0x28, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_user_6x7", 0, true, 6, 7, {6, 7, 53, 34, 54, 35, 0, 0, 0},
                  {0x31, 0x05, 0x06, 0x36, 0x3B, 0xEF, 0x36, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_user_10x10", 0, true, 10, 10, {10, 10, 32, 24, 32, 24, 0, 0, 0},
                  {0x35, 0x09, 0x09, 0x40, 0x45, 0xEF, 0x40, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_user_9x8", 0, true, 9, 8, {9, 8, 35, 30, 36, 30, 0, 0, 0},
                  {0x31, 0x08, 0x07, 0x48, 0x4D, 0xEF, 0x48, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_user_4x1", 0, true, 4, 1, {4, 1, 80, 240, 80, 240, 0, 0, 0},
                  {0x31, 0x03, 0x00, 0x50, 0x55, 0xEF, 0x50, 0x00}, {0x00, 0x00, 0xF0}},
        SetupCase{"text_and_graphics", 1, false, 6, 7, {8, 8, 40, 30, 40, 30, 2896, 0x1800, 0},
                  {0x30, 0x07, 0x07, 0x28, 0x2D, 0xEF, 0x28, 0x00}, {0x50, 0x0B, 0xF0, 0x00, 0x18, 0xF0}},
        // Cells that leave a partial column and row: the text layer ends at 4096 with 46 x 27 (54 x 35) bytes.
        SetupCase{"text_and_graphics_user_7x9", 1, true, 7, 9, {7, 9, 45, 26, 46, 27, 2854, 0x1800, 0},
                  {0x35, 0x06, 0x08, 0x2E, 0x33, 0xEF, 0x2E, 0x00}, {0x26, 0x0B, 0xF0, 0x00, 0x18, 0xF0}},
        SetupCase{"text_and_graphics_user_6x7", 1, true, 6, 7, {6, 7, 53, 34, 54, 35, 2206, 0x1800, 0},
                  {0x31, 0x05, 0x06, 0x36, 0x3B, 0xEF, 0x36, 0x00}, {0x9E, 0x08, 0xF0, 0x00, 0x18, 0xF0}},
        SetupCase{"two_graphics", 2, false, 6, 7, {8, 8, 40, 30, 40, 30, 0, 0, 0x3000},
                  {0x30, 0x07, 0x07, 0x28, 0x2C, 0xEF, 0x28, 0x00}, {0x00, 0x00, 0xF0, 0x00, 0x30, 0xF0}},
        // The user-defined set is ignored for the graphics organisation's cell.
        SetupCase{"two_graphics_user_set", 2, true, 12, 16, {8, 8, 40, 30, 40, 30, 0, 0, 0x3000},
                  {0x30, 0x07, 0x07, 0x28, 0x2C, 0xEF, 0x28, 0x00}, {0x00, 0x00, 0xF0, 0x00, 0x30, 0xF0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupSequence, WholeOrderForTwoGraphicsPagesWithStartControls)
{
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    drv::SendSetup(bus, drv::kTwoGraphics, false, 8, 8, {}, drv::AttributeControls{});
    // The table above checks two commands only. Comparing the whole stream also catches a command
    // that is missing, added or out of order.
    std::vector<BusByte> expected;
    for (const auto& part : {Cmd(0x40, {0x30, 7, 7, 0x28, 0x2C, 0xEF, 0x28, 0}),
                             Cmd(0x44, {0, 0, 0xF0, 0, 0x30, 0xF0}), Cmd(0x5D, {0x04, 0x86}), Cmd(0x4C, {}),
                             Cmd(0x5B, {0x0C}), Cmd(0x5A, {0}), Cmd(0x59, {0x34})})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(DecodeBus(rec.writes), expected);
}

TEST(SetupSequence, UnknownOrganisationSendsNothingAndKeepsGeometry)
{
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    // Values unlike the defaults, so that returning a fresh geometry instead of this one would
    // fail.
    const drv::DisplayGeometry before{6, 7, 53, 34, 54, 35, 0, 0, 0};
    EXPECT_EQ(drv::SendSetup(bus, 3, true, 8, 8, before, {}), before);
    EXPECT_TRUE(rec.writes.empty());
}

TEST(Geometry, FieldsAnOrganisationDoesNotSetKeepTheirValues)
{
    // GraphicStart2 is set here and must pass through the text and mixed steps untouched.
    // TextStart, set by the mixed step, likewise outlives the return to two graphics pages,
    // whereas GraphicStart1 goes from 0x1800 back to 0.
    const auto two = drv::ComputeGeometry(drv::kTwoGraphics, false, 8, 8, {});
    const auto text = drv::ComputeGeometry(drv::kTextOnly, false, 8, 8, two);
    EXPECT_EQ(text.GraphicStart2, 0x3000);
    const auto mixed = drv::ComputeGeometry(drv::kTextAndGraphics, false, 8, 8, text);
    EXPECT_EQ(mixed.GraphicStart2, 0x3000);
    EXPECT_EQ(mixed.TextStart, 2896);
    const auto back = drv::ComputeGeometry(drv::kTwoGraphics, false, 8, 8, mixed);
    EXPECT_EQ(back.TextStart, 2896);
    EXPECT_EQ(back.GraphicStart1, 0);
}

TEST(CursorControlFit, MaximaPerOrganisation)
{
    const auto text = drv::FitCursorControls(drv::kTextOnly, drv::ComputeGeometry(0, false, 8, 8, {}));
    EXPECT_EQ(text.Column.Maximum, 40);
    EXPECT_EQ(text.Row.Maximum, 30);
    EXPECT_EQ(text.Width.Maximum, 8);
    EXPECT_EQ(text.Height.Maximum, 8);
    EXPECT_TRUE(text.HeightEnabled && text.FormEnabled);
    EXPECT_EQ(text.FormIndex, -1);

    // A 12 x 16 cell fits 320 / 12 = 26 whole columns and 240 / 16 = 15 rows, and the cell also
    // limits the cursor's width and height.
    const auto user = drv::FitCursorControls(drv::kTextOnly, drv::ComputeGeometry(0, true, 12, 16, {}));
    EXPECT_EQ(user.Column.Maximum, 26);
    EXPECT_EQ(user.Row.Maximum, 15);
    EXPECT_EQ(user.Width.Maximum, 12);
    EXPECT_EQ(user.Height.Maximum, 16);

    // Without text rows the cursor's row counts pixel lines, so its maximum is 240 instead of 30.
    // Height and form are not open to the user here, which is why their fixed values, 8 and 1, are
    // checked as well.
    const auto two = drv::FitCursorControls(drv::kTwoGraphics, drv::ComputeGeometry(2, false, 8, 8, {}));
    EXPECT_EQ(two.Column.Maximum, 40);
    EXPECT_EQ(two.Row.Maximum, 240);
    EXPECT_EQ(two.Width.Maximum, 8);
    EXPECT_EQ(two.Height.Maximum, 8);
    EXPECT_FALSE(two.Height.ModValue);
    EXPECT_EQ(two.Height.FixedValue, 8);
    EXPECT_FALSE(two.HeightEnabled || two.FormEnabled);
    EXPECT_EQ(two.FormIndex, 1);
}

} // namespace
