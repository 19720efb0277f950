// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module check: reads back through /RD whether the module is alive and wired right, and names the
// fault in one German line a step. Runs in small pieces (RunSome), so a window stays responsive.
#include "bus.h"
#include "busreader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace drv {

// The module's lines as the verdicts name them.
enum CheckLine : int { kLineD0 = 0, kLineWr = 8, kLineA0 = 9, kLineRd = 10 };

// Where a line is wired, for the verdicts ("FT232H ADBUS3, Breakout D3"); empty when nothing is known.
using LineWhere = std::function<std::string(int line)>;

class ModuleCheck {
public:
    // Status reads over more than a frame (about 10 ms at 1 µs a read) before a still flag counts.
    static constexpr size_t kStatusReads = 20000;
    // Status reads a piece takes.
    static constexpr size_t kStatusPiece = 1250;
    // Memory cells a piece of the March test reads and writes. Small enough that a piece on GPIO (some
    // 12 line requests a cell) keeps the window's thread well under a tenth of a second.
    static constexpr unsigned kBlock = 1000;

    // `reader` null: the back end cannot read at all (the parallel port). `restore` puts the panel back
    // (the main window's initialisation); it runs at the end whenever anything was written.
    ModuleCheck(Bus& bus, BusReader* reader, std::function<void()> restore, LineWhere where = {});

    bool Done() const { return phase_ == Phase::Done; }
    // One piece of the check: a step, or a block of the March test.
    void RunSome();
    // The whole check at once.
    void Run();
    // Stops after the piece running now; the panel is still put back.
    void Cancel() { cancelled_ = true; }
    int Percent() const;

    // The verdicts so far, one line each, and the closing line once done.
    const std::vector<std::string>& Lines() const { return lines_; }
    // What each line is: a step passed, a fault, or a note (the closing lines).
    enum class Kind { Passed, Fault, Note };
    Kind KindOf(size_t line) const { return kinds_.at(line); }
    std::string Report() const;
    bool FaultFound() const { return fault_; }
    bool Cancelled() const { return cancelled_; }
    // The check could not run at all (no /RD, no back end): nothing was checked.
    bool NotChecked() const { return notChecked_; }
    // The simulation's virtual module was checked, no real one.
    bool Virtual() const { return reader_ && reader_->IsVirtual(); }
    // Exit status of --check when only the virtual module was checked.
    static constexpr int kExitVirtual = 3;
    // 0: every step passed on a real module; 1: a fault found, nothing checked, or cancelled; 3: the
    // virtual module passed, no real one was checked.
    int ExitStatus() const { return fault_ || cancelled_ || notChecked_ ? 1 : Virtual() ? kExitVirtual : 0; }
    // The closing verdict in a few words, as the dialog's headline.
    std::string Headline() const;
    // The memory size found (0 before that step).
    unsigned MemoryBytes() const { return memoryBytes_; }

private:
    enum class Phase { Start, Status, DataLines, Memory, March, Restore, Done };

    void Start();
    void Status();
    void DataLines();
    bool Swaps(); // false when lines are swapped (said)
    void Memory();
    void MarchPiece();
    void Restore();

    bool Fetch();
    void Fail(std::string line);
    void NotCheckable(std::string why);
    // A status that never changes: what reads with A0 = 1 show of A0, D6 and the clock. True when said.
    bool StillStatus(uint8_t status);
    // Status reads that look like the bus holding the last byte: retried with /RD held longer.
    bool SlowModule();
    size_t Changes(const std::vector<uint8_t>& reads) const;
    void Pass(std::string line) { Say(std::move(line), Kind::Passed); }
    void Say(std::string line, Kind kind)
    {
        lines_.push_back(std::move(line));
        kinds_.push_back(kind);
    }
    std::string Where(int line) const;
    std::string LineName(int line) const;

    void Address(int address);
    void Command(uint8_t code) { bus_.WriteCommand(code); }
    void Data(uint8_t value) { bus_.WriteData(value); }

    Bus& bus_;
    BusReader* reader_;
    std::function<void()> restore_;
    LineWhere where_;
    Phase phase_ = Phase::Start;
    bool fault_ = false;
    bool cancelled_ = false;
    bool notChecked_ = false;
    bool lost_ = false; // the back end failed mid-way: the check did not end, the module is not to blame
    bool wrote_ = false;
    bool stopWrites_ = false; // the module may drive the bus while we write: nothing more is sent
    int stoppedAt_ = -1; // the percentage when cancelled
    int holdStep_ = 0;   // /RD held longer for a slow module
    std::vector<std::string> lines_;
    std::vector<Kind> kinds_;

    std::vector<uint8_t> status_;
    size_t statusDone_ = 0;
    uint8_t lastWritten_ = 0;
    unsigned memoryBytes_ = 0;

    // March test: element, block within it, what went wrong.
    int element_ = 0;
    unsigned block_ = 0;
    std::vector<uint8_t> read_;
    std::vector<unsigned> bad_;
    uint8_t badBits_ = 0;
    int piecesDone_ = 0;
};

} // namespace drv
