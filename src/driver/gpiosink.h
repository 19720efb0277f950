// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module on a board's GPIO lines: the port writes put on the lines as the parallel-port wiring would.
#include "busreader.h"
#include "gpiochip.h"
#include "portsink.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drv {

// The lines in the order --gpio lists them.
enum GpioRole : int { kGpioD0 = 0, kGpioWr = 8, kGpioA0 = 9, kGpioRd = 10, kGpioCs = 11, kGpioRes = 12, kGpioRoles = 13 };
constexpr int kGpioRequiredRoles = 10; // D0-D7, /WR, A0

// "D0" … "D7", "/WR", "A0", "/RD", "/CS", "RES".
std::string GpioRoleName(int role);

struct GpioChoice {
    std::string chip;
    std::array<int, kGpioRoles> lines {}; // line offset per role, -1: not wired (only /RD, /CS, RES)
    int LineCount() const;
};

// The Raspberry Pi 40-pin header without its I2C, SPI and UART pins (see README).
std::array<int, kGpioRoles> DefaultGpioLines();

// "CHIP[:D0,D1,D2,D3,D4,D5,D6,D7,WR,A0[,RD[,CS[,RES]]]]"; "-" or nothing leaves an optional line out.
// nullopt and a German message for malformed text.
std::optional<GpioChoice> ParseGpioChoice(std::string_view text, std::string& error);

// "GPIO-Leitung 9 ist doppelt vergeben (/WR und A0)" for a line given twice, empty otherwise.
std::string GpioLineConflict(const GpioChoice& choice);

// Empty when /RD is wired; otherwise, in German, that it is not and which setting adds it.
std::string GpioReadProblem(const GpioChoice& choice);

class GpioSink : public PortSink, public BusReader {
public:
    using Sleep = std::function<void(int milliseconds)>;

    // Checks and requests the lines; when that fails Ok() is false, Error() says why in German, and
    // writes have no effect. `sleep` times the reset pulse.
    GpioSink(std::unique_ptr<GpioChip> chip, const GpioChoice& choice, Sleep sleep = {});
    ~GpioSink() override;
    GpioSink(const GpioSink&) = delete;
    GpioSink& operator=(const GpioSink&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    // "GPIO gpiochip0, 13 Leitungen"
    std::string Description() const;

    // Writes to base go to D0-D7, writes to base + 2 to /WR (inverse of bit 0) and A0 (bit 2).
    void SetPortAddress(uint16_t base) { base_ = base; }
    void PortWrite(uint16_t address, uint8_t value) override
    {
        if (!ok_)
            return;
        if (address == base_) {
            wantData_ = value;
        } else if (address == static_cast<uint16_t>(base_ + 2)) {
            wantA0_ = (value & 4) != 0;
            const bool wrLow = (value & 1) != 0;
            if (wrLow != wrLow_) {
                // D and A0 settle before /WR moves.
                SendBus();
                const int level = wrLow ? 0 : 1;
                chip_->Set(wrGroup_, &level);
                wrLow_ = wrLow;
            }
        }
    }
    // What is still waiting goes out, so the lines show the port's state after each operation.
    void Flush() override { SendBus(); }

    // BusReader, at once. For `count` reads D0-D7 are given up and requested as inputs, A0 alone as an
    // output (both with /WR and /RD high); each read is /RD low, the levels, /RD high; then D0-D7 and A0
    // are requested together as outputs again.
    std::string ReadProblem() const override;
    void Read(bool a0, uint8_t* into, size_t count) override { Reads(a0, into, count, true); }
    // As Read with A0 = 1, but /RD stays high.
    bool Listen(uint8_t* into, size_t count) override
    {
        if (!ok_ || !rdWired_ || !readError_.empty())
            return false;
        Reads(true, into, count, false);
        return true;
    }
    bool Fetch() override { return ok_ && readError_.empty(); }
    std::string ReadError() const override { return ok_ ? readError_ : error_; }
    // /RD low for 4, 16, 64 reads of the levels (the last one counts) instead of one.
    bool HoldReads(int step) override;
    std::string ReadHoldText() const override;
    // Where a module line is wired, for the check's verdicts: 0-7 D0-D7, 8 /WR, 9 A0, 10 /RD.
    std::string LineWhere(int line) const;

private:
    void Reads(bool a0, uint8_t* into, size_t count, bool strobe);
    void SendBus()
    {
        if (wantData_ != data_ || wantA0_ != a0_)
            SendBusSlow();
    }
    void SendBusSlow();
    bool Open(const GpioChoice& choice, const Sleep& sleep);
    void Fail(std::string message);

    std::unique_ptr<GpioChip> chip_;
    std::string name_;
    int lineCount_ = 0;
    bool ok_ = false;
    std::string error_;
    std::vector<int> groups_;
    int holdGets_ = 1;  // reads of the levels while /RD is low
    int busGroup_ = -1; // D0-D7 and A0: what changes between two strobes goes out together
    int wrGroup_ = -1;  // /WR alone
    int rdGroup_ = -1;  // /RD first, then /CS, when wired
    bool rdWired_ = false;
    bool csWired_ = false;
    std::array<int, kGpioRoles> lines_ {};
    std::vector<unsigned> dataLines_; // D0-D7
    std::vector<unsigned> busLines_;  // D0-D7, A0
    std::string readError_;
    uint16_t base_ = 0x378;
    // On the lines, and what the port asks for.
    uint8_t data_ = 0;
    bool a0_ = false;
    uint8_t wantData_ = 0;
    bool wantA0_ = false;
    bool wrLow_ = false;
};

// Parses, opens the chip and requests the lines. nullptr and a German message on any failure.
std::unique_ptr<GpioSink> OpenGpio(std::string_view choiceText, std::string& error);

} // namespace drv
