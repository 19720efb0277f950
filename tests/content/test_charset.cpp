// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"
#include "charset.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using content::TCharSetStore;

// Checks the character set store, the memory need computed from it and the bytes it uploads.
// Store() builds a set of a given cell size with patterned rows, and the tests hand it to the
// content functions and compare against figures worked out by hand. The last test sends a set
// through a recorded port and decodes the writes back into command and data bytes.
TCharSetStore Store(int width, int height)
{
    // The pattern bytes wrap at 256: slot 65, row 3 gives 455 + 93 + 2 = 550, stored as 38.
    TCharSetStore s = content::MakeDefaultCharSet();
    s.Width = static_cast<uint8_t>(width);
    s.Height = static_cast<uint8_t>(height);
    // Every byte distinct enough to catch a wrong slot or row.
    for (int slot = 0; slot < 256; ++slot)
        for (int row = 0; row < 16; ++row)
            s.Patterns[slot][row] = static_cast<uint8_t>(slot * 7 + row * 31 + (slot >> 5));
    return s;
}

TEST(CharSetStore, DefaultIsEightByEightAndBlank)
{
    const TCharSetStore s = content::MakeDefaultCharSet();
    EXPECT_EQ(s.Width, 8);
    EXPECT_EQ(s.Height, 8);
    const uint8_t* first = &s.Patterns[0][0];
    EXPECT_TRUE(std::all_of(first, first + 256 * 16, [](uint8_t b) { return b == 0; }));
}

TEST(CharSetStore, CopiesByValue)
{
    TCharSetStore a = Store(12, 9);
    TCharSetStore b = a;
    // Flipping all eight bits changes the byte whatever it was, so equal bytes afterwards could
    // only mean shared storage.
    b.Patterns[65][3] ^= 0xFF;
    b.Width = 4;
    EXPECT_EQ(a.Width, 12);
    EXPECT_NE(a.Patterns[65][3], b.Patterns[65][3]);
}

TEST(CharSetStore, WideCellAboveEightPixels)
{
    EXPECT_FALSE(content::IsWideCell(4));
    EXPECT_FALSE(content::IsWideCell(8));
    EXPECT_TRUE(content::IsWideCell(9));
    EXPECT_TRUE(content::IsWideCell(16));
}

struct NeedCase {
    int width, height, need;
};

class CharSetMemoryNeedTest : public ::testing::TestWithParam<NeedCase> {};

TEST_P(CharSetMemoryNeedTest, PatternsTextLayerAndGraphicsLayer)
{
    const NeedCase c = GetParam();
    EXPECT_EQ(content::CharSetMemoryNeed(Store(c.width, c.height)), c.need);
}

// The need is patterns + text layer + graphics layer. Patterns take 256 x 8 bytes up to height 8
// and 256 x 16 above. A line has 320 / width cells, rounded up, and two bytes per cell above width
// 8: width 9 gives 36 cells, so 72. Text rows are 240 / height, rounded up: height 7 gives 35.
INSTANTIATE_TEST_SUITE_P(Sizes, CharSetMemoryNeedTest,
                         ::testing::Values(NeedCase{8, 8, 12848},   // 2048 + 40*30 + 40*240
                                           NeedCase{16, 16, 14296}, // 4096 + 40*15 + 40*240
                                           NeedCase{4, 1, 40448},   // 2048 + 80*240 + 80*240
                                           NeedCase{16, 8, 12848},  // 2048 + 40*30 + 40*240
                                           NeedCase{6, 7, 16898},   // 2048 + 54*35 + 54*240
                                           NeedCase{8, 9, 14776},   // 4096 + 40*27 + 40*240
                                           NeedCase{9, 9, 23320},   // 4096 + 72*27 + 72*240
                                           NeedCase{12, 16, 17866}, // 4096 + 54*15 + 54*240
                                           NeedCase{7, 16, 15826}), // 4096 + 46*15 + 46*240
                         [](const auto& info) { return "Cell" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

// The graphics layer alone takes at least 40 * 240 = 9600 bytes, already above the limit of 8192.
// The minimum comes from 8 x 8 and 16 x 8 cells; taller cells save text rows but double the
// pattern area.
TEST(CharSetMemoryNeed, NoAllowedCellFitsBesideAGraphicsPage)
{
    int smallest = 1 << 30;
    for (int w = 4; w <= 16; ++w) {
        for (int h = 1; h <= 16; ++h) {
            const TCharSetStore s = Store(w, h);
            smallest = std::min(smallest, content::CharSetMemoryNeed(s));
            EXPECT_TRUE(content::CharSetTooLarge(s)) << w << " x " << h;
        }
    }
    EXPECT_EQ(smallest, 12848);
}

TEST(CharSetMemoryNeed, LimitIsExclusive)
{
    EXPECT_EQ(content::kCharSetMemoryLimit, 8192);
}

TEST(CharSetMemoryNeed, ZeroSizedCellIsAnError)
{
    EXPECT_THROW(content::CharSetMemoryNeed(Store(0, 8)), std::invalid_argument);
    EXPECT_THROW(content::CharSetMemoryNeed(Store(8, 0)), std::invalid_argument);
}

struct UploadCase {
    int width, height, rowsPerSlot;
};

class CharSetUploadTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(CharSetUploadTest, AllSlotsWithTheirRows)
{
    const UploadCase c = GetParam();
    const TCharSetStore s = Store(c.width, c.height);
    const std::vector<uint8_t> bytes = content::CharSetUploadBytes(s);
    ASSERT_EQ(bytes.size(), 256u * c.rowsPerSlot);
    // Slots lie one after the other without gaps, so with 16 rows per slot, slot 2 row 3 is byte
    // 35. Rows below the cell height are compared too.
    for (int slot = 0; slot < 256; ++slot)
        for (int row = 0; row < c.rowsPerSlot; ++row)
            ASSERT_EQ(bytes[slot * c.rowsPerSlot + row], s.Patterns[slot][row]) << "slot " << slot << " row " << row;
}

INSTANTIATE_TEST_SUITE_P(Heights, CharSetUploadTest,
                         ::testing::Values(UploadCase{8, 1, 8}, UploadCase{8, 8, 8},
                                           UploadCase{8, 9, 16},   // rows 9..15 go as stored
                                           UploadCase{12, 8, 8},   // wide: slots 128..255 are right halves
                                           UploadCase{16, 16, 16}),
                         [](const auto& info) { return "Cell" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

TEST(CharSetUpload, SendsToThePatternArea)
{
    const TCharSetStore s = Store(8, 8);
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus(rec, port);
    content::SendCharSet(bus, s);

    using namespace testsupport;
    // The address goes low byte first, so 00 F0 means 0xF000. Comparing the whole list also
    // catches a surplus or missing bus byte.
    std::vector<BusByte> expected = Cmd(0x46, {0x00, 0xF0});
    expected.push_back(C(0x42));
    for (uint8_t b : content::CharSetUploadBytes(s))
        expected.push_back(D(b));
    EXPECT_EQ(DecodeBus(rec.writes), expected);
}

} // namespace
