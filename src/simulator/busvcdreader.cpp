// SPDX-License-Identifier: GPL-3.0-or-later
#include "busvcdreader.h"
#include "readersupport.h"

#include <cstdio>
#include <cstdlib>

namespace sim::readers {

namespace {

bool OneOf(const std::string& s, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (s == n)
            return true;
    return false;
}

// Splits "NAME[7:0]" or "NAME[3]"; false when there is no index.
bool SplitRange(const std::string& ref, std::string& base, int& msb, int& lsb)
{
    const size_t open = ref.find('[');
    if (open == std::string::npos || ref.back() != ']')
        return false;
    base = ref.substr(0, open);
    const std::string inner = ref.substr(open + 1, ref.size() - open - 2);
    int a = -1, b = -1;
    char extra;
    if (std::sscanf(inner.c_str(), "%d:%d%c", &a, &b, &extra) == 2) {
        msb = a;
        lsb = b;
    } else if (std::sscanf(inner.c_str(), "%d%c", &a, &extra) == 1) {
        msb = lsb = a;
    } else {
        return false;
    }
    return msb >= 0 && lsb >= 0 && msb < 1000 && lsb < 1000;
}

bool DataBase(const std::string& base) { return OneOf(base, {"D", "DB", "DATA"}); }


} // namespace

void Classify(Variable& v)
{
    std::string name = Upper(v.name);
    std::string base;
    int msb = 0, lsb = 0;
    const bool ranged = SplitRange(name, base, msb, lsb);
    v.bitOf.fill(-1);
    if (v.width == 1) {
        int bit = -1;
        if (ranged && DataBase(base) && msb == lsb)
            bit = msb;
        else if (name.size() == 2 && name[0] == 'D' && name[1] >= '0' && name[1] <= '9')
            bit = name[1] - '0';
        else if (name.size() == 3 && name[0] == 'D' && name[1] == 'B' && name[2] >= '0' && name[2] <= '9')
            bit = name[2] - '0';
        if (bit >= 0 && bit < 8) {
            v.role = Role::Data;
            v.bitOf[0] = static_cast<int8_t>(bit);
            return;
        }
        if (ranged)
            name = base;
        if (OneOf(name, {"/WR", "WR", "NWR", "WR#", "~WR", "WR_N", "NSTROBE"}))
            v.role = Role::Wr;
        else if (OneOf(name, {"A0", "RS", "C/D", "NINIT"}))
            v.role = Role::A0;
        else if (OneOf(name, {"/CS", "CS", "NCS", "CS#", "~CS", "CS_N"}))
            v.role = Role::Cs;
        return;
    }
    // A bus: D[7:0], or a plain D of eight bits.
    if (v.width > static_cast<int>(v.bitOf.size()))
        return;
    if (!ranged) {
        if (!DataBase(name) || v.width != 8)
            return;
        msb = 7;
        lsb = 0;
    } else if (!DataBase(base) || std::abs(msb - lsb) + 1 != v.width) {
        return;
    }
    bool any = false;
    for (int j = 0; j < v.width; ++j) {
        const int index = msb >= lsb ? lsb + j : lsb - j;
        if (index < 8) {
            v.bitOf[static_cast<size_t>(j)] = static_cast<int8_t>(index);
            any = true;
        }
    }
    if (any)
        v.role = Role::Data;
}


} // namespace sim::readers

namespace sim {

using namespace readers;

BusChannel BusChannelRole(const std::string& name)
{
    Variable v;
    v.name = name;
    Classify(v);
    BusChannel c;
    switch (v.role) {
    case Role::Data: c.line = BusLine::Data; c.bit = v.bitOf[0]; break;
    case Role::Wr: c.line = BusLine::Wr; break;
    case Role::A0: c.line = BusLine::A0; break;
    case Role::Cs: c.line = BusLine::Cs; break;
    case Role::None: break;
    }
    const std::string upper = Upper(name);
    c.portName = (v.role == Role::Wr && upper == "NSTROBE") || (v.role == Role::A0 && upper == "NINIT");
    return c;
}

} // namespace sim
