// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module on an FT232H's pins (MPSSE GPIO commands): the port writes put on the pins as the
// parallel-port wiring would. D0-D7 on ADBUS0-7, the control lines on ACBUS.
#include "busreader.h"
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
// Pin commands between A0 changing and /RD falling, and between /RD rising and ADBUS driving again: at
// 16.7 ns a command (the fastest pace) at least 100 ns, for a controller that lets go of D0-D7 some tens
// of ns after /RD rises.
constexpr int kFtdiTurnaround = 6;

// MPSSE GPIO commands: value and direction of ADBUS0-7 and of ACBUS0-7.
constexpr uint8_t kMpsseSetLow = 0x80;
constexpr uint8_t kMpsseSetHigh = 0x82;
constexpr uint8_t kMpsseReadLow = 0x81;   // ADBUS0-7 as one answer byte
constexpr uint8_t kMpsseSendNow = 0x87;   // the answers go to the host at once

// Reads per USB round trip: the chip keeps at most 1 KiB of answers before the host takes them.
constexpr size_t kFtdiReadsPerTrip = 1000;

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

// The texts of a choice, in the order they are checked (for the settings key a fault is in).
enum class FtdiText { Device, Pins, WrLow, UsbId };

// The device, the control pins ("C0,C1[,C2[,C3[,C4]]]" for /WR, A0, /RD, /CS, RES; "-" leaves an
// optional one out; empty: the default), the /WR count (empty: the default) and the USB ids "VID:PID" of
// a reprogrammed FT232H (empty: none). On failure `failed`, when given, says which text was wrong.
std::optional<FtdiChoice> ParseFtdiChoice(std::string_view device, std::string_view pins, std::string_view wrLow,
                                          std::string& error, std::string_view usbId = {},
                                          FtdiText* failed = nullptr);

// Empty when /RD is wired; otherwise, in German, that it is not and which setting adds it.
std::string FtdiReadProblem(const FtdiChoice& choice);

class FtdiSink : public PortSink, public BusReader {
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
    // After a failure, or when the adapter has left the bus since (replugged while idle): lets the old chip
    // go, opens it again and starts the module as at the start. True when the chip is ours.
    bool Reopen();

    // Writes to base go to D0-D7, writes to base + 2 to /WR (inverse of bit 0) and A0 (bit 2).
    void SetPortAddress(uint16_t base)
    {
        base_ = base;
        Listen();
    }
    void PortWrite(uint16_t address, uint8_t value) override
    {
        // Six writes a byte, most of them repeating the control register: those return at once.
        const int offset = address - listen_;
        if (offset == 0) {
            wantData_ = value;
            return;
        }
        const uint8_t last = control_;
        if (offset != 2 || value == last)
            return;
        control_ = value;
        if ((value ^ last) & kWrBit) {
            if (value & kWrBit)
                Fall((value & kA0Bit) != 0);
            else
                Rise((value & kA0Bit) != 0);
        }
    }
    // The operation's commands go out, ending with the pins in the port's state.
    void Flush() override;

    // BusReader. Per read: ADBUS turned to inputs (once for `count` reads), A0 set, /RD low for WRLOW
    // commands, ADBUS read, /RD high; after the last of them ADBUS drives again.
    std::string ReadProblem() const override;
    void Read(bool a0, uint8_t* into, size_t count) override;
    // As Read with A0 = 1, but /RD stays high.
    bool Listen(uint8_t* into, size_t count) override;
    bool Fetch() override;
    std::string ReadError() const override { return ok_ ? readError_ : error_; }
    // /RD low for 2, 4, 8 times WRLOW commands, at least 28, 56, 112, at most 255.
    bool HoldReads(int step) override;
    std::string ReadHoldText() const override;
    // What a lost adapter's message tells the user to do after plugging it in again.
    void SetRetryAdvice(std::string advice) { retryAdvice_ = std::move(advice); }
    // Where a module line is wired, for the check's verdicts: 0-7 D0-D7, 8 /WR, 9 A0, 10 /RD.
    std::string LineWhere(int line) const;
    // USB round trips and bytes both ways so far (for the benchmark and the tests).
    struct Traffic {
        uint64_t trips = 0, sent = 0, received = 0;
    };
    const Traffic& Counted() const { return traffic_; }

private:
    static constexpr uint8_t kWrBit = 1; // /WR low (the port inverts it)
    static constexpr uint8_t kA0Bit = 4;

    // D0-D7 and A0 settle before /WR moves; /WR then low for wrLow commands. Every member is read before
    // the first store: a store through `out` could alias any of them, and a reload after it costs.
    void Fall(bool a0)
    {
        const uint8_t data = wantData_;
        const uint8_t pins = data_;
        const Edge& edge = fall_[a0][a0 != a0_];
        const size_t size = edge.size;
        uint8_t* out = out_;
        if (out > full_)
            out = SendWhole();
        // Written always, kept only when D0-D7 change: no branch on the data.
        out[0] = kMpsseSetLow;
        out[1] = data;
        out[2] = 0xFF;
        out += data != pins ? 3 : 0;
        // In whole 16-byte pieces: the buffer and the pattern have room for the few bytes past the end.
        const uint8_t* from = edge.bytes.data();
        for (size_t i = 0; i < size; i += 16)
            std::memcpy(out + i, from + i, 16);
        out_ = out + size;
        data_ = data;
        a0_ = a0;
    }
    void Rise(bool a0)
    {
        if (wantData_ != data_ || a0 != a0_) {
            RiseAfterChange();
            return;
        }
        uint8_t* out = out_;
        std::memcpy(out, rise_[a0].data(), 4); // the fourth byte is overwritten next
        out_ = out + 3;
    }
    uint8_t* Settle(uint8_t* out, bool wrLow); // returns where the next command goes
    void RiseAfterChange();
    // The addresses PortWrite answers to: none (-1) unless the chip is ours.
    void Listen() { listen_ = ok_ ? base_ : kDeaf; }
    void Open();
    uint8_t* SendWhole(); // returns where the next command goes
    bool Send(size_t size);
    bool RoundTrip();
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
    static constexpr int kDeaf = -0x10000; // no port address is near it
    int listen_ = kDeaf;                   // the data port, the control port 2 above it

    // A falling edge's commands after D0-D7: A0 when it changes, then /WR low for wrLow commands.
    struct Edge {
        std::array<uint8_t, 3 + 3 * kFtdiMaxWrLow + 16> bytes {};
        size_t size = 0;
    };
    Edge fall_[2][2]; // by A0, A0 changed
    uint8_t direction_ = 0; // ACBUS outputs
    uint8_t high_[2] = {};  // ACBUS with /WR high, by A0
    uint8_t lowLevel_[2] = {}; // ACBUS with /WR low, by A0
    uint8_t readLevel_[2] = {}; // ACBUS with /RD low, by A0
    std::array<uint8_t, 4> rise_[2] {}; // /WR high, by A0
    size_t lowSize_ = 0;
    std::vector<uint8_t> buffer_;
    uint8_t* out_ = nullptr;  // where the next command goes
    uint8_t* full_ = nullptr; // a falling edge past here sends first: room for it and the rising edge

    void Reads(bool a0, uint8_t* into, size_t count, bool strobe);
    // Reads waiting for the round trip that brings their answers.
    struct Pending {
        uint8_t* into;
        size_t count;
    };
    std::vector<Pending> pending_;
    size_t pendingReads_ = 0;
    std::vector<uint8_t> answers_;
    std::string readError_;
    int readLow_ = kFtdiDefaultWrLow; // /RD low for this many commands
    std::string retryAdvice_ = "die Druckerschnittstelle neu wählen oder das Programm neu starten";
    Traffic traffic_;

    // On the pins, and what the port asks for: /WR and A0 as the last control register value says.
    uint8_t data_ = 0;
    bool a0_ = false;
    uint8_t control_ = 0;
    uint8_t wantData_ = 0;
};

// Parses the texts and opens the chip. nullptr and a German message for malformed text; otherwise the
// sink, which may have failed to open (Ok(), Error()) and can be reopened.
std::unique_ptr<FtdiSink> MakeFtdiSink(std::string_view device, std::string_view pins, std::string_view wrLow,
                                       std::string& error, std::string_view usbId = {}, FtdiText* failed = nullptr);

} // namespace drv
