// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command scripts: one controller command a line, in the names the command log and the sigrok decoder
// use ("SYSTEM SET 30 87 07 27 2F EF 28 00", "CSRW 0000", "MWRITE \"Hallo\""), raw bytes ("C 40", "D 30"),
// reads ("STATUS", "MREAD 4", "CSRR"), "PAUSE 10 ms" and "# comments". A script is read whole before
// anything is sent: one that cannot be read sends nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// Where in the script, and what (German). Column counts characters, from 1.
struct Diagnostic {
    int line = 0;
    int column = 0;
    std::string message;
};

enum class ReadKind : uint8_t {
    Status, // STATUS [N]: the status byte, A0 = 0
    Memory, // MREAD N: display memory from the cursor on
    Cursor, // CSRR: the cursor address, low byte first
};

struct Step {
    enum class Kind : uint8_t { Write, Pause, Read };
    Kind kind = Kind::Write;
    ReadKind read = ReadKind::Status;
    int line = 0;         // the script line it comes from (a write of several lines: the first)
    size_t first = 0;     // Write: its bytes are Script::bus[first, first + count)
    size_t count = 0;     // Write: bytes; Read: reads
    uint64_t pauseUs = 0; // Pause
};

// A bus byte of a script: the value, with kCommand set for a command byte (A0 = 1).
constexpr uint16_t kCommand = 0x100;

struct Script {
    std::vector<uint16_t> bus; // every byte written, in order
    std::vector<Step> steps;
    std::vector<Diagnostic> warnings; // parameters outside a command's count or range: sent all the same
    // Where each line's bytes start in `bus`, in order: tells the line of any byte sent.
    struct LineStart {
        size_t first;
        int line;
    };
    std::vector<LineStart> lineStarts;
    bool ok = true;
    Diagnostic error; // when !ok; then bus, steps and lineStarts are empty
    int lines = 0;    // lines read
};

// The most bytes one read asks for: all of display memory.
constexpr size_t kMaxReadCount = 0x10000;
// The largest script file read (a script is held in memory whole).
constexpr size_t kMaxScriptBytes = size_t{256} << 20;

// The line the byte bus[index] comes from (the last line for index == bus.size()).
int LineOfByte(const Script& script, size_t index);

// Reads a script (UTF-8; a byte-order mark and CR LF line ends are taken).
Script ParseScript(std::string_view text);

// Reads a file ("-": standard input) whole. False with a German reason in `error` when it cannot be read;
// a script error is in the result's `error` then.
bool ReadScriptFile(const std::string& path, std::string& text, std::string& error);

// "FILE:LINE:COLUMN: message", as compilers say it.
std::string FormatDiagnostic(const std::string& file, const Diagnostic& d);

} // namespace script
