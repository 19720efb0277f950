// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"
#include "display.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

struct Recording {
    drv::PortRecorder rec;
    uint16_t port = 0x378;
    drv::Bus bus{rec, port};
    std::vector<BusByte> Bytes() const { return DecodeBus(rec.writes); }
};

TEST(CursorForm, ParameterBytes)
{
    struct Case {
        int width, height, form;
        std::vector<BusByte> bytes;
    };
    const Case cases[] = {
        {5, 7, 1, Cmd(0x5D, {0x04, 0x86})},   // start values: block cursor
        {8, 8, 0, Cmd(0x5D, {0x07, 0x07})},   // underscore on the last line of an 8x8 cell
        {0, 0, 0, Cmd(0x5D, {0xFF, 0xFF})},   // typed 0 sends the low bits of -1
        {16, 16, 1, Cmd(0x5D, {0x0F, 0x8F})}, // the widest user cell
        {200, 3, 1, Cmd(0x5D, {0xC7, 0x82})}, // typed out of range: low 8 bits
        {INT32_MIN, INT32_MAX, 0, Cmd(0x5D, {0xFF, 0xFE})}, // extremes wrap, no overflow
    };
    for (const Case& c : cases) {
        Recording r;
        drv::SetCursorForm(r.bus, c.width, c.height, c.form);
        EXPECT_EQ(r.Bytes(), c.bytes) << c.width << "x" << c.height << " form " << c.form;
    }
}

TEST(DisplayOnOff, AttributeBytePerOrganisation)
{
    struct Case {
        uint8_t organisation;
        bool on;
        int cursor, text, graphic1, graphic2;
        std::vector<BusByte> bytes;
    };
    const Case cases[] = {
        {0, true, 0, 1, 1, 3, Cmd(0x59, {0x04})},  // start values, text only
        {1, true, 0, 1, 1, 3, Cmd(0x59, {0x14})},  // text and graphics
        {2, true, 0, 1, 1, 3, Cmd(0x59, {0x34})},  // two graphics pages
        {2, false, 0, 1, 1, 3, Cmd(0x58, {0x34})}, // display off keeps the byte
        {0, true, 2, 3, 3, 3, Cmd(0x59, {0x0E})},  // text only ignores both graphics groups
        {1, true, 3, 2, 3, 0, Cmd(0x59, {0x3B})},  // page 2's group does not count in organisation 1
        {2, true, 1, 1, 2, 1, Cmd(0x59, {0x19})},  // page 1 in block 1, page 2 in block 2
        {2, true, 5, 4, 6, 7, Cmd(0x59, {0x39})},  // indexes used modulo 4
    };
    for (const Case& c : cases) {
        Recording r;
        drv::SetDisplayOnOff(r.bus, c.organisation, c.on, c.cursor, c.text, c.graphic1, c.graphic2);
        EXPECT_EQ(r.Bytes(), c.bytes) << int(c.organisation) << " " << c.cursor << c.text << c.graphic1 << c.graphic2;
    }
}

TEST(Overlay, ModeBitsAndGraphicsBlocks)
{
    struct Case {
        uint8_t organisation;
        int index;
        uint8_t param;
    };
    const Case cases[] = {{0, 0, 0x00}, {0, 1, 0x01}, {1, 1, 0x01}, {1, 3, 0x03},
                          {2, 0, 0x0C}, {2, 1, 0x0D}, {2, 2, 0x0E}, {2, 3, 0x0F}};
    for (const Case& c : cases) {
        Recording r;
        drv::SetOverlay(r.bus, c.organisation, c.index);
        EXPECT_EQ(r.Bytes(), Cmd(0x5B, {c.param})) << int(c.organisation) << " " << c.index;
    }
}

TEST(CursorAddress, ExamplesAcrossOrganisationsAndCells)
{
    const auto text8 = drv::ComputeGeometry(0, false, 8, 8, {});
    const auto mixed = drv::ComputeGeometry(1, false, 8, 8, {});
    const auto two = drv::ComputeGeometry(2, false, 8, 8, {});
    const auto text10 = drv::ComputeGeometry(0, true, 10, 10, {});
    const auto text12 = drv::ComputeGeometry(0, true, 12, 16, {});
    struct Case {
        uint8_t organisation;
        drv::DisplayGeometry g;
        int column, row;
        int address;
        std::vector<BusByte> bytes;
    };
    const Case cases[] = {
        {0, text8, 1, 1, 0, Cmd(0x46, {0x00, 0x00})},
        {0, text8, 40, 30, 1199, Cmd(0x46, {0xAF, 0x04})},
        {1, mixed, 1, 1, 2896, Cmd(0x46, {0x50, 0x0B})},
        {2, two, 40, 240, 9599, Cmd(0x46, {0x7F, 0x25})},
        {0, text10, 2, 2, 66, Cmd(0x46, {0x42, 0x00})},
        {0, text12, 2, 2, 2 * 27 + 2, Cmd(0x46, {0x38, 0x00})},
        {0, text8, 0, 1, -1, Cmd(0x46, {0xFF, 0x00})}, // typed column 0: truncating arithmetic
        {0, text8, 0, 0, -41, Cmd(0x46, {0xD7, 0x00})},
        // Extremes typed into the fields wrap like 32-bit arithmetic instead of overflowing.
        {0, text8, 1, INT32_MAX, -80, Cmd(0x46, {0xB0, 0x00})},
        {2, two, INT32_MIN, 1, INT32_MAX, Cmd(0x46, {0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drv::CursorAddress(c.organisation, c.g, c.column, c.row), c.address);
        Recording r;
        drv::SetCursorAddress(r.bus, c.organisation, c.g, c.column, c.row);
        EXPECT_EQ(r.Bytes(), c.bytes) << int(c.organisation) << " col " << c.column << " row " << c.row;
    }
}

TEST(WriteMemory, CursorThenMwriteThenTheBytes)
{
    Recording r;
    const uint8_t data[] = {1, 2, 0xFF};
    drv::WriteMemory(r.bus, 0xF000, data, 3);
    std::vector<BusByte> expected = Cmd(0x46, {0x00, 0xF0});
    for (const auto& b : Cmd(0x42, {1, 2, 0xFF}))
        expected.push_back(b);
    EXPECT_EQ(r.Bytes(), expected);
}

} // namespace
