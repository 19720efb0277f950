// SPDX-License-Identifier: GPL-3.0-or-later
#include "busdecode.h"

namespace testsupport {

// Replays port writes in order, holding the latest data and control values, and emits a byte when
// control bit 0 falls. The other functions build and slice such byte lists.
std::vector<BusByte> DecodeBus(const std::vector<drv::PortWrite>& writes, uint16_t base)
{
    std::vector<BusByte> out;
    uint8_t data = 0;
    uint8_t control = 0;
    for (const auto& w : writes) {
        if (w.address == base) {
            data = w.value;
        } else if (w.address == static_cast<uint16_t>(base + 2)) {
            // A0 comes from the control value before this write: 5 then 0 still yields a command
            // byte.
            if ((control & 1) && !(w.value & 1))
                out.push_back({(control & 4) != 0, data});
            control = w.value;
        }
    }
    return out;
}

std::vector<BusByte> Cmd(uint8_t code, std::initializer_list<int> params)
{
    std::vector<BusByte> out{C(code)};
    for (int p : params)
        out.push_back(D(static_cast<uint8_t>(p)));
    return out;
}

std::vector<uint8_t> ParamsAfter(const std::vector<BusByte>& bytes, uint8_t code, int occurrence)
{
    int seen = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The count advances only on a match, so occurrence 1 picks the second.
        if (bytes[i].command && bytes[i].value == code && seen++ == occurrence) {
            std::vector<uint8_t> params;
            for (size_t j = i + 1; j < bytes.size() && !bytes[j].command; ++j)
                params.push_back(bytes[j].value);
            return params;
        }
    }
    // Looks the same as a command without parameters.
    return {};
}

} // namespace testsupport
