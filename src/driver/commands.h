// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Controller command codes (SED1330 family).
#include <cstdint>

namespace drv::cmd {

constexpr uint8_t kSystemSet = 0x40;  // P1..P8, always all eight
constexpr uint8_t kScroll = 0x44;     // SAD1L SAD1H SL1 [SAD2L SAD2H SL2]
constexpr uint8_t kCsrForm = 0x5D;    // CRX; CM<<7 | CRY
constexpr uint8_t kCsrDirRight = 0x4C;
constexpr uint8_t kCsrDirLeft = 0x4D;  // not sent by this program
constexpr uint8_t kCsrDirUp = 0x4E;    // not sent
constexpr uint8_t kCsrDirDown = 0x4F;  // not sent
constexpr uint8_t kOverlay = 0x5B;     // MX1 MX0, DM1, DM2, OV
constexpr uint8_t kHdotScr = 0x5A;     // always 0 here
constexpr uint8_t kDispOff = 0x58;     // attribute byte
constexpr uint8_t kDispOn = 0x59;      // attribute byte
constexpr uint8_t kCsrW = 0x46;        // CSRL, CSRH
constexpr uint8_t kCsrR = 0x47;        // never sent: nothing is read
constexpr uint8_t kMWrite = 0x42;      // data bytes follow
constexpr uint8_t kMRead = 0x43;       // never sent
constexpr uint8_t kCgramAdr = 0x5C;    // never sent
constexpr uint8_t kSleepIn = 0x53;     // never sent
constexpr uint8_t kGrayScr = 0x60;     // never sent

// The names the command log, the sigrok decoder and command scripts give the codes, and the parameter
// bytes the controller takes (-1: any number of data bytes follow). CSRDIR is one name for four codes.
struct CommandName {
    uint8_t code;
    const char* name;
    int params;
};
inline constexpr CommandName kCommandNames[] = {
    {kSystemSet, "SYSTEM SET", 8}, {kScroll, "SCROLL", 10},      {kCsrForm, "CSRFORM", 2},
    {kCgramAdr, "CGRAM ADR", 2},   {kCsrDirRight, "CSRDIR", 0},  {kCsrDirLeft, "CSRDIR", 0},
    {kCsrDirUp, "CSRDIR", 0},      {kCsrDirDown, "CSRDIR", 0},   {kOverlay, "OVLAY", 1},
    {kHdotScr, "HDOT SCR", 1},     {kDispOff, "DISP OFF", 1},    {kDispOn, "DISP ON", 1},
    {kCsrW, "CSRW", 2},            {kCsrR, "CSRR", 0},           {kMWrite, "MWRITE", -1},
    {kMRead, "MREAD", -1},         {kSleepIn, "SLEEP IN", 0},
};

// The entry of a code; nullptr for a code the controller does not know.
constexpr const CommandName* FindCommand(uint8_t code)
{
    for (const CommandName& c : kCommandNames)
        if (c.code == code)
            return &c;
    return nullptr;
}

} // namespace drv::cmd
