// SPDX-License-Identifier: GPL-3.0-or-later
// The LCD module (lcdmodel.h) on the software FT232H's pins: D0-D7 on ADBUS0-7, the control lines on ACBUS
// as the README's default wiring has them (/WR C0, A0 C1, /RD C2, /CS C3, RES C4). Chosen by the
// environment of the gadget, so that each VM case plugs in the module it wants:
//   DT_MODULE       healthy | d3-stuck-0 | d4-d5-swapped | none (no module: the bus floats high) |
//                   a0-stuck-low | a0-stuck-high | no-clock | slow (the byte 400 ns after /RD fell);
//                   unset: no module model at all, the chip alone as before
//   DT_MODULE_KB    8, 16, 32 (default) or 64: display memory, mirrored above
//   DT_MODULE_PINS  ACBUS bits of /WR,A0,/RD,/CS,RES (default 0,1,2,3,4); "-": not wired (/RD tied high,
//                   /CS low, RES high)
// Time: the chip runs a command per cycle of its 60 MHz engine at the fastest (the hardest case for a
// reader: reads come closest together), and never falls behind the wall clock of the packet's arrival.
#pragma once

#include "lcdmodel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

class FtdiModule {
public:
    // From the environment; false and a message for text it does not know.
    bool Load(std::string& error)
    {
        const char* kind = std::getenv("DT_MODULE");
        if (!kind)
            return true;
        static const struct {
            const char* name;
            lcd_fault fault;
        } kFaults[] = {{"healthy", LCD_HEALTHY}, {"d3-stuck-0", LCD_D3_STUCK_0},
                       {"d4-d5-swapped", LCD_D4_D5_SWAPPED}, {"none", LCD_NO_MODULE},
                       {"a0-stuck-low", LCD_A0_STUCK_LOW}, {"a0-stuck-high", LCD_A0_STUCK_HIGH},
                       {"no-clock", LCD_NO_CLOCK}, {"slow", LCD_SLOW}};
        int fault = -1;
        for (const auto& f : kFaults)
            if (std::strcmp(kind, f.name) == 0)
                fault = f.fault;
        const char* kbText = std::getenv("DT_MODULE_KB");
        const int kb = kbText ? std::atoi(kbText) : 32;
        if (fault < 0 || (kb != 8 && kb != 16 && kb != 32 && kb != 64)) {
            error = "DT_MODULE or DT_MODULE_KB unknown";
            return false;
        }
        if (const char* pins = std::getenv("DT_MODULE_PINS")) {
            const char* at = pins;
            for (int role = 0; role < 5; ++role) {
                if (*at == '-') {
                    bit_[role] = -1;
                    ++at;
                } else if (*at >= '0' && *at <= '7') {
                    bit_[role] = *at++ - '0';
                } else {
                    error = "DT_MODULE_PINS malformed";
                    return false;
                }
                if (*at == ',')
                    ++at;
            }
            if (bit_[0] < 0 || bit_[1] < 0) {
                error = "DT_MODULE_PINS: /WR and A0 must be wired";
                return false;
            }
        }
        model_ = std::make_unique<lcd_model>();
        lcd_init(model_.get(), static_cast<lcd_fault>(fault), static_cast<unsigned>(kb));
        return true;
    }

    bool On() const { return model_ != nullptr; }

    // A packet arrived at `wallNs` (0: no clock, commands alone count time).
    void Arrived(long long wallNs)
    {
        if (wallNs > now_)
            now_ = wallNs;
    }
    // Every command takes its time.
    void Tick() { now_ += kCommandNs; }

    // ADBUS and ACBUS as the chip now drives them; the safety faults that begin here, as text.
    std::string Pins(uint8_t adValue, uint8_t adDir, uint8_t acValue, uint8_t acDir)
    {
        struct lcd_pins p {};
        p.data = adValue;
        p.drive = adDir;
        auto level = [&](int role, int unwired) {
            const int bit = bit_[role];
            if (bit < 0)
                return static_cast<unsigned char>(unwired);
            // An ACBUS pin the chip does not drive is pulled up.
            return static_cast<unsigned char>(!(acDir >> bit & 1) || (acValue >> bit & 1));
        };
        p.wr = level(0, 1);
        p.a0 = level(1, 1);
        p.rd = level(2, 1);
        p.cs = level(3, 0);
        p.res = level(4, 1);
        const int began = lcd_set_pins(model_.get(), &p, static_cast<unsigned long long>(now_));
        std::string text;
        if (began & LCD_DRIVE_WHILE_RD)
            text += "D0-D7 driven while /RD is low";
        if (began & LCD_WR_AND_RD)
            text += std::string(text.empty() ? "" : "; ") + "/WR and /RD low together";
        return text;
    }

    // 0x81: the levels on ADBUS.
    uint8_t ReadAdbus() { return lcd_read(model_.get(), static_cast<unsigned long long>(now_)); }

    std::string Summary() const
    {
        return std::to_string(model_->writes) + " bytes written, " + std::to_string(model_->reads) +
               " read, " + std::to_string(model_->status_reads) + " status reads, " +
               std::to_string(model_->samples) + " samples";
    }

private:
    static constexpr long long kCommandNs = 17;
    std::unique_ptr<lcd_model> model_;
    int bit_[5] = {0, 1, 2, 3, 4};
    long long now_ = 0;
};
