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
};

} // namespace drv
