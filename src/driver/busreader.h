// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the module's bus through /RD: the FT232H, GPIO lines and the virtual display can; the parallel
// port as it is wired cannot. Writes still go through the port sink; a read comes after every write made
// before it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace drv {

class BusReader {
public:
    virtual ~BusReader() = default;
    // Empty when reads can be made; otherwise, in German, why not and which setting adds /RD.
    virtual std::string ReadProblem() const = 0;
    // `count` reads with A0 as given (false: the status byte; true: display memory after MREAD, the cursor
    // after CSRR). A back end may queue them: the bytes are in `into` once Fetch() has returned true.
    virtual void Read(bool a0, uint8_t* into, size_t count) = 0;
    // Waits for every read queued so far. False when the back end failed; ReadError() says why.
    virtual bool Fetch() = 0;
    virtual std::string ReadError() const = 0;
    // True for the simulation's virtual module: a check of it checks no real module.
    virtual bool IsVirtual() const { return false; }
    // A slow module: /RD held low longer for every read from now on. `step` 0 is the usual time, 1, 2, 3
    // longer each; false when the back end has no such step.
    virtual bool HoldReads(int step)
    {
        (void)step;
        return step == 0;
    }
    // How long /RD is held now and, where there is one, the setting that holds it so (German).
    virtual std::string ReadHoldText() const { return {}; }
    // `count` reads of D0-D7 as inputs with /RD held high: a bus the module drives anyway shows its /RD stuck
    // low. Queued like Read(); false when the back end has no such read.
    virtual bool Listen(uint8_t* into, size_t count)
    {
        (void)into;
        (void)count;
        return false;
    }
};

// A back end that was chosen but could not be had: every check says why.
class NoBusAccess : public BusReader {
public:
    explicit NoBusAccess(std::string why) : why_(std::move(why)) {}
    std::string ReadProblem() const override { return why_; }
    void Read(bool, uint8_t*, size_t) override {}
    bool Fetch() override { return false; }
    std::string ReadError() const override { return why_; }

private:
    std::string why_;
};

} // namespace drv
