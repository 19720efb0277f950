// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual display: a software model of the LCD module with its SED1330-family controller, as it sits
// on the parallel port. It takes the same port writes as the hardware and renders what the panel shows.
#include "busreader.h"
#include "portsink.h"
#include "recordedbytes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 240;

// The external character generator (M0 = 1) reads its patterns from this fixed window: 0xF000-0xF7FF with
// 8 rows per code, to 0xFFFF with 16.
constexpr uint16_t kExternalCgStart = 0xF000;

// One picture of the panel, row by row. Render() gives 0 (light) or 1 (dark) per pixel;
// RenderSeen() gives the darkness 0..255 the eye sees.
struct Frame {
    static constexpr int kWidth = kPanelWidth;
    static constexpr int kHeight = kPanelHeight;
    std::array<uint8_t, kWidth * kHeight> pixels{};
    uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y * kWidth + x)]; }
};

// Cursor step after each memory write (CSRDIR 0x4C..0x4F).
enum class CursorDir : uint8_t { Right = 0, Left = 1, Up = 2, Down = 3 };

// Layer combination (OVLAY MX1 MX0).
enum class Combine : uint8_t { Or = 0, Xor = 1, And = 2, PriorityOr = 3 };

// The controller's registers under their published names.
struct Registers {
    // SYSTEM SET
    bool M0 = false;  // external character patterns in display memory
    bool M1 = false;  // CG RAM size
    bool M2 = false;  // 16-row glyphs
    bool WS = false;  // dual panel (not modelled: one panel)
    bool IV = true;   // no top-line correction
    bool WF = false;
    uint8_t FX = 7;   // cell width - 1
    uint8_t FY = 7;   // cell height - 1
    uint8_t CR = 0;   // bytes per line - 1
    uint8_t TCR = 0;  // total bytes per line incl. blanking - 1
    uint8_t LF = 0;   // lines per frame - 1
    uint16_t AP = 0;  // address pitch
    // SCROLL
    std::array<uint16_t, 4> SAD{};
    uint8_t SL1 = 0;
    uint8_t SL2 = 0;
    // CSRFORM
    uint8_t CRX = 0;
    uint8_t CRY = 0;
    bool CM = false;  // block cursor
    // CSRDIR
    CursorDir Dir = CursorDir::Right;
    // OVLAY
    Combine MX = Combine::Or;
    bool DM1 = false; // block 1 graphics
    bool DM2 = false; // block 3 graphics
    bool OV = false;  // three layers
    // HDOT SCR
    uint8_t HDOT = 0;
    // DISP ON/OFF
    bool DisplayOn = false;
    uint8_t Attr = 0; // FC cursor bits 0-1, FP block 1 bits 2-3, blocks 2/4 bits 4-5, block 3 bits 6-7
    // CSRW
    uint16_t CSR = 0;
    // CGRAM ADR: where the CG RAM codes of the internal generator (M0 = 0) find their patterns. The chip's
    // value after power-on is not known; 0xF000, where the program keeps its patterns, gives those codes the
    // program's own ones, as the model always did.
    uint16_t SAG = 0xF000;
    // SLEEP IN until the next SYSTEM SET
    bool Sleep = false;
};

class Module : public drv::PortSink, public drv::BusReader {
public:
    static constexpr size_t kLogLimit = 1000;

    Module();

    // drv::PortSink: data register at the base, control register at base + 2; anything else is ignored.
    // A byte is taken when control bit 0 (/WR through nStrobe) goes from 1 to 0, with A0 = control bit 2.
    void PortWrite(uint16_t address, uint8_t value) override;
    // End of a burst: tells the listener, nothing else.
    void Flush() override;

    void SetPortAddress(uint16_t base);
    uint16_t PortAddress() const { return base_; }
    void SetFlushListener(std::function<void()> listener) { listener_ = std::move(listener); }

    // Every byte latched from now on is also appended to `tap` (nullptr: none), up to kTapLimit bytes; a copy
    // of the module (a replay's) has none. The window keeps the live bus this way to save it as a script.
    static constexpr size_t kTapLimit = 16'000'000;
    void SetTap(RecordedBytes* tap) { tap_.bytes = tap; }

    // Strobes seen (commands, parameters and data alike).
    uint64_t BytesReceived() const { return bytes_; }

    // One byte as the controller latches it (A0 = 1: command). PortWrite ends here.
    void Receive(bool a0, uint8_t value);

    // One byte read with /RD (A0 = 0: the status byte; A0 = 1: display memory after MREAD, the cursor
    // after CSRR). Each bus access, read or write, takes the module's clock one access time further.
    uint8_t ReadBus(bool a0);
    // The status flag D6, "X line standby" in the S1D13305 manual (section 14): 1 during the retrace part
    // of each line, when the MPU may write display memory without disturbing the picture; 0 while the
    // C/R bytes of a line are fetched.
    bool LineStandby() const;

    // drv::BusReader: the virtual display answers at once.
    std::string ReadProblem() const override { return {}; }
    void Read(bool a0, uint8_t* into, size_t count) override;
    bool Fetch() override { return true; }
    std::string ReadError() const override { return {}; }
    bool IsVirtual() const override { return true; }

    // Module options. 32 KB: A15 is not connected, 0x8000-0xFFFF mirror 0x0000-0x7FFF. Other sizes (a
    // power of two, 8 KB and up) for tests of the module check.
    void SetMemory64K(bool on) { memMask_ = on ? 0xFFFF : 0x7FFF; }
    bool Memory64K() const { return memMask_ == 0xFFFF; }
    void SetMemorySize(unsigned bytes) { memMask_ = static_cast<uint16_t>(bytes - 1); }
    unsigned MemorySize() const { return memMask_ + 1u; }
    // Controller-to-RAM address lines that switch (a 0 bit: that VA line stuck at 0), for tests of the check.
    void SetAddressLines(uint16_t lines) { addressLines_ = lines; }
    // How long one bus access takes (1 µs: a parallel-port write); the status flag follows this clock.
    void SetAccessNanoseconds(double ns) { accessNs_ = ns; }
    void SetOscillatorHz(double hz) { oscHz_ = hz; }
    // Where D6 stands when the oscillator is stopped (SetOscillatorHz(0)); 1 unless told.
    void SetStoppedFlag(bool level) { stoppedFlag_ = level; }
    double OscillatorHz() const { return oscHz_; }

    const Registers& Regs() const { return r_; }
    // Display memory as the controller addresses it (mirrored on 32 KB).
    uint8_t Memory(uint16_t address) const { return mem_[address & memMask_]; }

    // fOSC / (9 x (TC/R + 1) x (L/F + 1)).
    double FrameRateHz() const;

    // The panel in frame `frameNumber` (flash phases follow the frame count): 1 = dark.
    Frame Render(uint64_t frameNumber) const;
    // What the eye sees: darkness 0..255. Blocks flashing at 1/4 of the frame rate come out as the average
    // over their cycle (a mid tone); slower flashing stays visible as such.
    Frame RenderSeen(uint64_t frameNumber) const;
    // Frames between visible changes of RenderSeen() while nothing is written: half the period of the
    // fastest visible flashing, or 0 when nothing flashes visibly.
    int FlashChangeFrames() const;
    // The same in seconds.
    double FlashIntervalSeconds() const;

    // Decoded commands, oldest first, at most kLogLimit.
    std::vector<std::string> Log() const;
    // Grows with every byte that changes the log.
    uint64_t LogSerial() const { return logSerial_; }

private:
    struct LogEntry {
        int16_t code = -1; // -1: data without a command
        uint8_t count = 0; // parameters kept
        std::array<uint8_t, 10> params{};
        uint32_t data = 0;  // MWRITE bytes, or bytes ignored
        uint16_t start = 0; // MWRITE start address
        uint32_t reads = 0; // bytes read after MREAD or CSRR
    };

    void Command(uint8_t code);
    void Parameter(uint8_t value);
    void MemoryWrite(uint8_t value);
    void StepCursor();
    void PushLog(int16_t code);
    static std::string Format(const LogEntry& e, bool last);

    uint16_t base_ = 0x378;
    uint8_t dataLatch_ = 0;
    bool wrLow_ = false;
    uint64_t bytes_ = 0;
    std::function<void()> listener_;

    Registers r_;
    int16_t cmd_ = -1;
    int param_ = 0;
    uint8_t pendingLow_ = 0;
    uint16_t memMask_ = 0x7FFF;
    uint16_t addressLines_ = 0xFFFF;
    double oscHz_ = 10e6;
    bool stoppedFlag_ = true;
    double accessNs_ = 1000.0;
    double clockNs_ = 0.0;  // bus time since the start
    bool scanning_ = false; // a SYSTEM SET has given the line timing
    int cursorReads_ = 0;   // reads since CSRR: low byte first, then high
    uint8_t readLatch_ = 0; // what the last read put on the bus
    std::vector<uint8_t> mem_;

    std::deque<LogEntry> log_;
    uint64_t logSerial_ = 0;

    struct Tap {
        RecordedBytes* bytes = nullptr;
        Tap() = default;
        Tap(const Tap&) {}
        Tap& operator=(const Tap&) { return *this; }
    };
    Tap tap_;
};

// Flash timing for a viewer whose clock started at frame 0: the frame shown `elapsedMs` after the start.
uint64_t FrameAt(int64_t elapsedMs, double frameRateHz);
// Milliseconds from `elapsedMs` until FrameAt() first reaches the next multiple of `changeFrames`: the next
// visible change, taken from the frame count so that no phase is doubled or skipped. When changes come
// faster than `fastestMs`, the viewer's own refresh, that refresh instead. 0 when nothing changes.
int64_t MsToNextFlashChange(int64_t elapsedMs, double frameRateHz, int changeFrames, int fastestMs);

} // namespace sim
