// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A module with faults on the back ends' seams: the virtual display's model behind wiring that may be
// broken, driven by the pins as a fake FT232H or a fake GPIO chip sets them. It reports every moment the
// program drives D0-D7 while /RD is low, and /WR and /RD low together.
#include "ftdisink.h"
#include "gpiochip.h"
#include "gpiosink.h"
#include "module.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace testsupport {

struct Wiring {
    uint8_t stuck0 = 0;   // module lines that read and take 0
    uint8_t stuck1 = 0;   // ... 1
    int swapA = -1, swapB = -1;   // two data lines crossed
    int shortA = -1, shortB = -1; // two data lines joined (the low one wins)
    bool module = true;     // false: nothing on the bus
    bool rdReaches = true;  // false: the module never sees /RD
    bool floatHigh = false; // a bus nobody drives reads all ones (else it keeps the last byte)
    int pulls = -1;         // ... reads this byte (the adapter's own pull-ups and pull-downs)
    bool a0Stuck = false;   // the module sees A0 = 0 always, from after the start-up on
    int a0StuckFromPowerOn = -1; // the module sees A0 at this level always (0, 1), from power-on
    bool clock = true;
    bool stoppedFlag = true; // without clock: where D6 stands
    int slowAfter = 0;      // D0-D7 valid only this many pin moments after /RD fell (0: at once)
    int slowEvery = 0;      // ... but every n-th read comes late enough anyway (a late USB packet)
    unsigned memory = 0x8000;
    int badCell = -1;       // an address whose bit 3 reads 1
    int deadAddressLine = -1; // a controller-to-RAM line VAk stuck at 0
    int wrStuck = -1;       // the module sees /WR at this level always (0, 1)
    int rdStuck = -1;       // ... /RD
    bool a0RdSwapped = false; // the module's A0 on the program's /RD and back
};

class ModuleOnPins {
public:
    explicit ModuleOnPins(const Wiring& w) : w_(w)
    {
        module.SetMemorySize(w.memory);
        if (!w.clock)
            module.SetOscillatorHz(0);
        module.SetStoppedFlag(w.stoppedFlag);
        if (w.deadAddressLine >= 0)
            module.SetAddressLines(static_cast<uint16_t>(~(1u << w.deadAddressLine)));
        if (w.a0Stuck) {
            // The wire came loose after the start-up: the controller runs with its timing.
            module.Receive(true, 0x40);
            for (uint8_t p : {0x30, 7, 7, 40, 44, 0xEF, 40, 0})
                module.Receive(false, p);
        }
    }

    // The program's side of the pins changed: D0-D7 (value, driven or not), /WR, A0, /RD (levels).
    void Pins(uint8_t data, bool driven, bool wr, bool a0, bool rd)
    {
        if (driven)
            lastDriven_ = data;
        if (!rd && driven)
            ++drivenWhileRead;
        if (!rd && !wr)
            ++bothLow;
        if (w_.a0RdSwapped)
            std::swap(a0, rd);
        if (w_.wrStuck >= 0)
            wr = w_.wrStuck != 0;
        if (w_.rdStuck >= 0)
            rd = w_.rdStuck != 0;
        a0 = ModuleA0(a0);
        if (wr && !wr_ && w_.module)
            Strobe(a0, data);
        if (!rd && rd_ && w_.module && w_.rdReaches) {
            answer_ = FromModule(ReadModule(a0 && !w_.a0Stuck));
            sinceRdFell_ = 0;
        }
        if (!rd)
            ++sinceRdFell_;
        wr_ = wr;
        rd_ = rd;
    }
    // What the program reads on D0-D7 now; each look is a moment of its own.
    uint8_t Sample()
    {
        const bool late = w_.slowEvery > 0 && ++looks_ % w_.slowEvery == 0;
        if (!rd_ && w_.module && w_.rdReaches && (++sinceRdFell_ > w_.slowAfter || late))
            return answer_;
        return w_.pulls >= 0 ? static_cast<uint8_t>(w_.pulls) : w_.floatHigh ? 0xFF : lastDriven_;
    }

    sim::Module module;
    int drivenWhileRead = 0;
    int bothLow = 0;

private:
    uint8_t Cross(uint8_t v) const
    {
        if (w_.swapA >= 0) {
            const int a = v >> w_.swapA & 1, b = v >> w_.swapB & 1;
            v = static_cast<uint8_t>((v & ~(1 << w_.swapA | 1 << w_.swapB)) | b << w_.swapA | a << w_.swapB);
        }
        if (w_.shortA >= 0) {
            const int both = (v >> w_.shortA & 1) & (v >> w_.shortB & 1);
            v = static_cast<uint8_t>((v & ~(1 << w_.shortA | 1 << w_.shortB)) | both << w_.shortA | both << w_.shortB);
        }
        return static_cast<uint8_t>((v & ~w_.stuck0) | w_.stuck1);
    }
    uint8_t ToModule(uint8_t v) const { return Cross(v); }
    uint8_t FromModule(uint8_t v) const { return Cross(v); }

    bool ModuleA0(bool a0) const { return w_.a0StuckFromPowerOn < 0 ? a0 : w_.a0StuckFromPowerOn != 0; }
    void Strobe(bool a0, uint8_t data)
    {
        const bool command = a0 && !w_.a0Stuck;
        const uint8_t value = ToModule(data);
        if (command)
            lastCommand_ = value;
        module.Receive(command, value);
    }
    uint8_t ReadModule(bool a0)
    {
        const bool cell = a0 && lastCommand_ == 0x43 &&
                          static_cast<int>(module.Regs().CSR & (w_.memory - 1)) == w_.badCell;
        const uint8_t v = module.ReadBus(a0);
        return cell ? static_cast<uint8_t>(v | 0x08) : v;
    }

    Wiring w_;
    bool wr_ = true, rd_ = true;
    uint8_t lastDriven_ = 0;
    uint8_t answer_ = 0;
    int sinceRdFell_ = 0;
    unsigned looks_ = 0;
    uint8_t lastCommand_ = 0;
};

// An FT232H whose pins carry the module. Every GPIO command is a moment of its own; events log the
// direction changes and the strobes for the safety rows.
class ModuleFtdiChip : public drv::FtdiChip {
public:
    ModuleFtdiChip(ModuleOnPins& pins, std::array<int, drv::kFtdiRoles> roles = {0, 1, 2, 3, 4})
        : pins_(pins), roles_(roles)
    {
    }
    drv::FtdiFault Write(const uint8_t* data, size_t size, std::string&) override
    {
        if (unplugAfterTrips >= 0 && trips >= static_cast<uint64_t>(unplugAfterTrips))
            return drv::FtdiFault::Unplugged;
        ++trips;
        sent += size;
        for (size_t i = 0; i < size;) {
            const uint8_t op = data[i];
            if (op == drv::kMpsseReadLow) {
                answers_.push_back(pins_.Sample());
                if (logging)
                    events.push_back("read");
                ++i;
                continue;
            }
            if (op == drv::kMpsseSendNow) {
                ++i;
                continue;
            }
            if ((op != drv::kMpsseSetLow && op != drv::kMpsseSetHigh) || i + 2 >= size) {
                ++badCommands;
                ++i;
                continue;
            }
            const uint8_t value = data[i + 1], dir = data[i + 2];
            i += 3;
            ++sinceRdRose_;
            ++sinceA0Moved_;
            if (op == drv::kMpsseSetLow) {
                if (logging && dir != adbusDir_)
                    events.push_back(dir ? "D out" : "D in");
                // Pin commands from /RD rising to ADBUS driving again, not counting the driving one.
                if (dir == 0xFF && adbusDir_ != 0xFF && sinceRdRose_ < rdRiseToDrive)
                    rdRiseToDrive = sinceRdRose_ - 1;
                adbus_ = value;
                adbusDir_ = dir;
            } else {
                auto level = [&](int role) { return roles_[role] < 0 || (value >> roles_[role] & 1) != 0; };
                const bool wr = level(drv::kFtdiWr), rd = level(drv::kFtdiRd);
                if (logging && wr != wr_)
                    events.push_back(wr ? "/WR high" : "/WR low");
                if (logging && rd != rd_)
                    events.push_back(rd ? "/RD high" : "/RD low");
                const bool a0 = level(drv::kFtdiA0);
                if (!rd && rd_)
                    a0ToRdFall = std::min(a0ToRdFall, a0 != a0_ ? -1 : sinceA0Moved_ - 1);
                if (rd && !rd_)
                    sinceRdRose_ = 0;
                if (a0 != a0_)
                    sinceA0Moved_ = 0;
                wr_ = wr;
                rd_ = rd;
                a0_ = a0;
            }
            pins_.Pins(adbus_, adbusDir_ == 0xFF, wr_, a0_, rd_);
        }
        return drv::FtdiFault::None;
    }
    drv::FtdiFault Read(uint8_t* data, size_t size, std::string& detail) override
    {
        received += size;
        if (answers_.size() < size) {
            detail = "zu wenige Antworten";
            return drv::FtdiFault::Failed;
        }
        for (size_t i = 0; i < size; ++i) {
            data[i] = answers_.front();
            answers_.pop_front();
        }
        return drv::FtdiFault::None;
    }

    bool logging = false;
    std::vector<std::string> events;
    int badCommands = 0;
    int unplugAfterTrips = -1; // pulled out: writes fail from this round trip on
    // The fewest pin commands seen between /RD rising and ADBUS driving, and between A0 moving and /RD
    // falling (each not counting the two commands themselves).
    int rdRiseToDrive = 1 << 30;
    int a0ToRdFall = 1 << 30;
    uint64_t trips = 0, sent = 0, received = 0;

private:
    ModuleOnPins& pins_;
    std::array<int, drv::kFtdiRoles> roles_;
    std::deque<uint8_t> answers_;
    uint8_t adbus_ = 0, adbusDir_ = 0;
    bool wr_ = true, rd_ = true, a0_ = false;
    int sinceRdRose_ = 1 << 20, sinceA0Moved_ = 1 << 20;
};

// A GPIO chip whose lines carry the module: requests, releases, levels and reads as the kernel takes them.
class ModuleGpioChip : public drv::GpioChip {
public:
    ModuleGpioChip(ModuleOnPins& pins, std::array<int, drv::kGpioRoles> lines = drv::DefaultGpioLines())
        : pins_(pins), lines_(lines)
    {
        level_.assign(64, 1); // pulled up until requested
        output_.assign(64, false);
    }
    std::string Name() const override { return "gpiochip0"; }
    unsigned LineCount() const override { return 64; }
    std::optional<std::string> Holder(unsigned) override { return std::nullopt; }
    int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
    {
        ++ioctls;
        for (size_t i = 0; i < offsets.size(); ++i) {
            output_[offsets[i]] = true;
            level_[offsets[i]] = levels[i];
        }
        Log("request out", offsets);
        groups_.push_back(offsets);
        Update();
        return static_cast<int>(groups_.size() - 1);
    }
    int RequestInput(const std::vector<unsigned>& offsets) override
    {
        ++ioctls;
        for (unsigned o : offsets)
            output_[o] = false;
        Log("request in", offsets);
        groups_.push_back(offsets);
        Update();
        return static_cast<int>(groups_.size() - 1);
    }
    int Set(int group, const int* levels) override
    {
        ++ioctls;
        const auto& offsets = groups_.at(static_cast<size_t>(group));
        for (size_t i = 0; i < offsets.size(); ++i)
            if (failRdRise && static_cast<int>(offsets[i]) == lines_[drv::kGpioRd] && levels[i] && !High(drv::kGpioRd))
                return -failRdRise; // the kernel refused: /RD stays low
        for (size_t i = 0; i < offsets.size(); ++i)
            level_[offsets[i]] = levels[i];
        Update();
        return 0;
    }
    int Get(int group, int* levels) override
    {
        ++ioctls;
        if (failGet)
            return -failGet;
        const uint8_t value = pins_.Sample();
        const auto& offsets = groups_.at(static_cast<size_t>(group));
        for (size_t i = 0; i < offsets.size(); ++i) {
            int role = -1;
            for (int r = 0; r < 8; ++r)
                if (lines_[r] == static_cast<int>(offsets[i]))
                    role = r;
            levels[i] = role >= 0 ? (value >> role & 1) : level_[offsets[i]];
        }
        if (logging)
            events.push_back("read");
        return 0;
    }
    void Release(int group) override
    {
        ++ioctls;
        const auto& offsets = groups_.at(static_cast<size_t>(group));
        // Given up, a line is an input again (as on a Raspberry Pi).
        for (unsigned o : offsets)
            output_[o] = false;
        Log("release", offsets);
        Update();
    }

    bool logging = false;
    std::vector<std::string> events;
    uint64_t ioctls = 0;
    int failRdRise = 0; // errno for a request that would raise /RD
    int failGet = 0;    // errno for reading the levels

private:
    bool High(int role) const { return lines_[role] < 0 || level_[static_cast<size_t>(lines_[role])] != 0; }
    void Log(const char* what, const std::vector<unsigned>& offsets)
    {
        if (!logging)
            return;
        std::string names;
        for (unsigned o : offsets)
            for (int r = 0; r < drv::kGpioRoles; ++r)
                if (lines_[r] == static_cast<int>(o))
                    names += (names.empty() ? "" : ",") + drv::GpioRoleName(r);
        events.push_back(std::string(what) + " " + names);
    }
    void Update()
    {
        uint8_t data = 0;
        bool driven = true;
        for (int bit = 0; bit < 8; ++bit) {
            data = static_cast<uint8_t>(data | (High(bit) ? 1 : 0) << bit);
            driven = driven && output_[static_cast<size_t>(lines_[bit])];
        }
        const bool wr = High(drv::kGpioWr), rd = High(drv::kGpioRd);
        if (logging && wr != wr_)
            events.push_back(wr ? "/WR high" : "/WR low");
        if (logging && rd != rd_)
            events.push_back(rd ? "/RD high" : "/RD low");
        wr_ = wr;
        rd_ = rd;
        pins_.Pins(data, driven, wr, High(drv::kGpioA0), rd);
    }

    ModuleOnPins& pins_;
    std::array<int, drv::kGpioRoles> lines_;
    std::vector<int> level_;
    std::vector<bool> output_;
    std::vector<std::vector<unsigned>> groups_;
    bool wr_ = true, rd_ = true;
};

} // namespace testsupport
