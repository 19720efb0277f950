// SPDX-License-Identifier: GPL-3.0-or-later
#include "writer.h"

#include "commands.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

namespace cmd = drv::cmd;

constexpr size_t kBytesPerLine = 16;
constexpr long long kShortestPauseUs = 1000;
constexpr long long kLongestPauseUs = 3'600'000'000; // what one PAUSE line may hold
constexpr char kHex[] = "0123456789ABCDEF";

void Hex2(std::string& out, uint8_t v)
{
    out += kHex[v >> 4];
    out += kHex[v & 15];
}

void Hex4(std::string& out, unsigned v)
{
    Hex2(out, static_cast<uint8_t>(v >> 8));
    Hex2(out, static_cast<uint8_t>(v));
}

// Walks the bytes command by command; `flush` takes the text whenever a good piece has gathered.
template <typename Out>
void Write(const sim::RecordedBytes& bytes, const std::string& comment, Out&& flush)
{
    std::string out;
    out.reserve(1 << 17);
    // A file name may hold a line break; the comment must stay one line.
    std::string first = comment.empty() ? std::string("displaytest-Befehlsskript") : comment;
    for (char& ch : first)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
            ch = '?';
    out += "# " + first + "\n";
    const size_t n = bytes.Size();
    // Data bytes as "D" lines, 16 a line; `why` ends the first line as a comment.
    auto dataLines = [&](size_t from, size_t to, const char* why) {
        for (size_t i = from; i < to;) {
            out += 'D';
            const size_t end = std::min(to, i + kBytesPerLine);
            for (; i < end; ++i) {
                out += ' ';
                Hex2(out, bytes.Value(i));
            }
            if (why) {
                out += "  # ";
                out += why;
                why = nullptr;
            }
            out += '\n';
        }
    };
    size_t i = bytes.NextCommand(0);
    if (i > n)
        i = n;
    dataLines(0, i, "Daten ohne Befehl davor");
    while (i < n) {
        // A recording with times keeps its waits of a millisecond and more before a command (a set-up's
        // delays, a firmware's frame rate); they change no byte.
        if (bytes.HasTimes() && i > 0) {
            long long gapUs = std::llround((bytes.Seconds(i) - bytes.Seconds(i - 1)) * 1e6);
            while (gapUs >= kShortestPauseUs) {
                const long long now = std::min(gapUs, kLongestPauseUs);
                out += "PAUSE " + std::to_string(now / 1000) + " ms\n";
                gapUs -= now;
            }
        }
        const uint8_t code = bytes.Value(i);
        size_t end = bytes.NextCommand(i + 1);
        if (end > n)
            end = n;
        const size_t data = end - i - 1;
        const size_t p = i + 1;
        const cmd::CommandName* c = cmd::FindCommand(code);
        if (!c || code == cmd::kMRead || code == cmd::kCsrR) {
            // Reads are not in a recording: the command byte alone, so sending needs no /RD.
            out += "C ";
            Hex2(out, code);
            out += c ? std::string("  # ") + c->name + "\n" : std::string("  # unbekannter Befehl\n");
            dataLines(p, end, c ? "vom Controller übergangen" : nullptr);
        } else if (code >= cmd::kCsrDirRight && code <= cmd::kCsrDirDown) {
            static const char* const dirs[] = {"+1", "-1", "-AP", "+AP"};
            out += "CSRDIR ";
            out += dirs[code - cmd::kCsrDirRight];
            out += '\n';
            dataLines(p, end, "vom Controller übergangen");
        } else if (code == cmd::kMWrite) {
            out += "MWRITE";
            const size_t first = std::min(end, p + kBytesPerLine);
            for (size_t k = p; k < first; ++k) {
                out += ' ';
                Hex2(out, bytes.Value(k));
            }
            out += '\n';
            dataLines(first, end, nullptr);
        } else {
            const size_t taken = std::min(data, static_cast<size_t>(c->params));
            out += c->name;
            if ((code == cmd::kCsrW || code == cmd::kCgramAdr) && taken == 2) {
                out += ' ';
                Hex4(out, bytes.Value(p) | bytes.Value(p + 1) << 8);
            } else {
                for (size_t k = p; k < p + taken; ++k) {
                    out += ' ';
                    Hex2(out, bytes.Value(k));
                }
            }
            out += '\n';
            dataLines(p + taken, end, "vom Controller übergangen");
        }
        i = end;
        if (out.size() >= (1 << 16)) {
            flush(out);
            out.clear();
        }
    }
    flush(out);
}

} // namespace

std::string ScriptText(const sim::RecordedBytes& bytes, const std::string& comment)
{
    std::string text;
    Write(bytes, comment, [&](const std::string& piece) { text += piece; });
    return text;
}

bool WriteScript(const sim::RecordedBytes& bytes, const std::string& comment, drv::OutputFile& file)
{
    Write(bytes, comment, [&](const std::string& piece) { file.Write(piece.data(), piece.size()); });
    return file.Close();
}

} // namespace script
