#pragma once
// The module on an FT232H's pins (MPSSE GPIO commands): the port writes put on the pins as the
// parallel-port wiring would. D0-D7 on ADBUS0-7, the control lines on ACBUS.
#include "ftdichip.h"
#include "portsink.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drv {

// The control lines in the order PINS lists them.
enum FtdiRole : int { kFtdiWr = 0, kFtdiA0 = 1, kFtdiRd = 2, kFtdiCs = 3, kFtdiRes = 4, kFtdiRoles = 5 };
constexpr int kFtdiRequiredRoles = 2; // /WR, A0

// GPIO commands /WR stays low for. The controller wants /WR low for at least 220 ns; at the fastest
// the chip could conceivably go, one command per cycle of its 60 MHz engine (16.7 ns), that is 13.2.
constexpr int kFtdiDefaultWrLow = 14;
constexpr int kFtdiMaxWrLow = 255;

// MPSSE GPIO commands: value and direction of ADBUS0-7 and of ACBUS0-7.
constexpr uint8_t kMpsseSetLow = 0x80;
constexpr uint8_t kMpsseSetHigh = 0x82;

// "/WR", "A0", "/RD", "/CS", "RES".
std::string FtdiRoleName(int role);

struct FtdiChoice {
    FtdiDevice device;
    std::array<int, kFtdiRoles> pins {0, 1, 2, 3, 4}; // ACBUS bit per role, -1: not wired (/RD, /CS, RES)
    int wrLow = kFtdiDefaultWrLow;
    int LineCount() const; // D0-D7 and the wired control lines
};

// "i:VID:PID[:INDEX]", "s:VID:PID:SERIAL", "d:BUS/DEV" as libftdi reads them. nullopt and a German
// message for malformed text.
std::optional<FtdiDevice> ParseFtdiDevice(std::string_view text, std::string& error);

// The device, the control pins ("C0,C1[,C2[,C3[,C4]]]" for /WR, A0, /RD, /CS, RES; "-" leaves an
// optional one out; empty: the default) and the /WR count (empty: the default).
std::optional<FtdiChoice> ParseFtdiChoice(std::string_view device, std::string_view pins, std::string_view wrLow,
                                          std::string& error);

class FtdiSink : public PortSink {
public:
    using Sleep = std::function<void(int milliseconds)>;
    using Report = std::function<void(const std::string& message)>;

    // Opens the chip through `opener` and starts the module; when that fails Ok() is false, Error() says
    // why in German, and writes have no effect until Reopen() succeeds. `sleep` times the reset pulse.
    explicit FtdiSink(FtdiChoice choice, FtdiOpener opener = OpenFtdiChip, Sleep sleep = {});
    ~FtdiSink() override;
    FtdiSink(const FtdiSink&) = delete;
    FtdiSink& operator=(const FtdiSink&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    // "FT232H i:0x0403:0x6014, 13 Leitungen"
    std::string Description() const;
    // Called with the message when the chip fails while the program runs (the adapter pulled out).
    void SetReport(Report report) { report_ = std::move(report); }
    // After a failure: lets the old chip go, opens it again and starts the module as at the start.
    bool Reopen();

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
            if (wrLow != wrLow_)
                Edge(wrLow);
        }
    }
    // The operation's commands go out, ending with the pins in the port's state.
    void Flush() override;

private:
    // D and A0 settle before /WR moves; /WR then low for wrLow commands, or high with one.
    void Edge(bool wrLow)
    {
        if (used_ + maxEdge_ > kSendAt)
            SendWhole();
        uint8_t* out = buffer_.data() + used_;
        const bool settled = wantData_ == data_ && wantA0_ == a0_;
        out = Settle(out);
        // A change while /WR is low (never from the bus) gets its full setup time before the edge.
        if (wrLow || !settled) {
            std::memcpy(out, low_[a0_].data(), low_[a0_].size());
            out += low_[a0_].size();
        }
        if (!wrLow) {
            out[0] = kMpsseSetHigh;
            out[1] = high_[a0_];
            out[2] = direction_;
            out += 3;
        }
        wrLow_ = wrLow;
        used_ = static_cast<size_t>(out - buffer_.data());
    }
    uint8_t* Settle(uint8_t* out)
    {
        if (wantData_ != data_) {
            out[0] = kMpsseSetLow;
            out[1] = wantData_;
            out[2] = 0xFF;
            out += 3;
            data_ = wantData_;
        }
        if (wantA0_ != a0_) {
            a0_ = wantA0_;
            out[0] = kMpsseSetHigh;
            out[1] = wrLow_ ? low_[a0_][1] : high_[a0_];
            out[2] = direction_;
            out += 3;
        }
        return out;
    }
    void Open();
    void SendWhole();
    bool Send(size_t size);
    void Fail(std::string message);
    std::string OpenMessage(const FtdiOpened& opened) const;

    // Sent in whole 64 KiB transfers once this much is waiting, so memory stays bounded.
    static constexpr size_t kSendAt = 16 * 64 * 1024;

    FtdiChoice choice_;
    FtdiOpener opener_;
    Sleep sleep_;
    Report report_;
    std::unique_ptr<FtdiChip> chip_;
    bool ok_ = false;
    std::string error_;
    uint16_t base_ = 0x378;

    uint8_t direction_ = 0; // ACBUS outputs
    uint8_t high_[2] = {};  // ACBUS with /WR high, by A0
    std::vector<uint8_t> low_[2]; // the /WR-low commands, by A0
    size_t maxEdge_ = 0;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;

    // On the pins, and what the port asks for.
    uint8_t data_ = 0;
    bool a0_ = false;
    bool wrLow_ = false;
    uint8_t wantData_ = 0;
    bool wantA0_ = false;
};

// Parses the texts and opens the chip. nullptr and a German message for malformed text; otherwise the
// sink, which may have failed to open (Ok(), Error()) and can be reopened.
std::unique_ptr<FtdiSink> MakeFtdiSink(std::string_view device, std::string_view pins, std::string_view wrLow,
                                       std::string& error);

} // namespace drv
