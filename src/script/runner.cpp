// SPDX-License-Identifier: GPL-3.0-or-later
#include "runner.h"

#include "textpage.h"

#include <algorithm>
#include <cstdio>

namespace script {

namespace {

// Walks a parsed script over the bus step by step and turns the answers of its reads into German
// text. Run keeps its place in step_ and inStep_, so a call that ends on the budget or at a pause
// is continued by the next one. Reads go through DoRead, which gathers answers until TakeAnswers
// empties the list; AnswerText formats one answer and needs no Runner. The script is held by
// reference and must outlive the Runner.
std::string Hex2(unsigned v)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// The bytes as the text page would show them: printable characters of the code page, else "·".
std::string AsText(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const char32_t c = content::FromWindows1252(p[i]);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            s += "·";
            continue;
        }
        // UTF-8 of a code point below U+10000.
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the "|": U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, so C3
            // A9.
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // U+20AC gives E2 82 AC.
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

} // namespace

std::string AnswerText(const Answer& a)
{
    const std::string source = a.simulated ? " (Simulation)" : " (Modul)";
    const std::vector<uint8_t>& b = a.bytes;
    switch (a.kind) {
    case ReadKind::Cursor: {
        char buf[8];
        // Low byte first: 34 12 prints as 1234. An answer of fewer than two bytes prints as 0000.
        std::snprintf(buf, sizeof buf, "%04X", b.size() >= 2 ? b[0] | b[1] << 8 : 0);
        return "CSRR " + std::string(buf) + source;
    }
    case ReadKind::Status: {
        // Only bit 6 is defined; its meaning is named by the bit, not guessed.
        std::string s = "STATUS";
        size_t set = 0;
        for (size_t i = 0; i < b.size(); ++i) {
            // Only the first 32 bytes are printed, but the count of set bits below runs over all
            // of them.
            if (i < 32)
                s += " " + Hex2(b[i]);
            set += (b[i] & 0x40) != 0;
        }
        if (b.size() > 32)
            s += " …";
        if (b.size() == 1)
            s += std::string(": D6 = ") + (set ? "1" : "0");
        else
            s += ": D6 = 1 in " + std::to_string(set) + " von " + std::to_string(b.size());
        return s + source;
    }
    case ReadKind::Memory:
        break;
    }
    auto row = [&](size_t from) {
        // `from` must lie below b.size(), else the unsigned difference wraps around.
        const size_t n = std::min<size_t>(16, b.size() - from);
        std::string s;
        // A short last row is padded with three blanks for each absent byte, so its text stays in
        // the column of the full rows.
        for (size_t i = 0; i < 16; ++i)
            s += i < n ? " " + Hex2(b[from + i]) : "   ";
        return s + "  " + AsText(b.data() + from, n);
    };
    if (b.size() <= 16) {
        std::string s = "MREAD";
        for (uint8_t v : b)
            s += " " + Hex2(v);
        return s + " „" + AsText(b.data(), b.size()) + "“" + source;
    }
    std::string s = "MREAD " + std::to_string(b.size()) + " Bytes" + source;
    // 20 bytes give two rows, +0000 with 16 bytes and +0010 with the other 4.
    for (size_t from = 0; from < b.size(); from += 16) {
        char off[24];
        std::snprintf(off, sizeof off, "\n  +%04zX", from);
        s += off + row(from);
    }
    return s;
}

Runner::Runner(const Script& script, BusAccess access) : script_(script), access_(std::move(access))
{
    // An empty script is done from the start, so Run returns before it touches the bus.
    if (script_.steps.empty())
        state_ = State::Done;
}

int Runner::Line() const
{
    if (step_ >= script_.steps.size())
        return script_.lines;
    const Step& s = script_.steps[step_];
    // Several lines of writes are one step: the line of the next byte.
    return s.kind == Step::Kind::Write ? LineOfByte(script_, s.first + std::min(inStep_, s.count - 1)) : s.line;
}

std::vector<Answer> Runner::TakeAnswers()
{
    std::vector<Answer> out;
    // The swap leaves answers_ empty, so each answer is handed out once.
    out.swap(answers_);
    return out;
}

bool Runner::DoRead(const Step& step)
{
    Answer a;
    a.line = step.line;
    a.kind = step.read;
    a.bytes.resize(step.count);
    const bool a0 = step.read != ReadKind::Status;
    // Every write before the read is on the bus first.
    access_.bus->Flush();
    if (access_.module) {
        // The simulation does the same read into a scratch buffer that is then dropped; the answer
        // keeps the module's bytes.
        std::vector<uint8_t> model(step.count);
        if (access_.simulation)
            access_.simulation->Read(a0, model.data(), model.size());
        access_.module->Read(a0, a.bytes.data(), a.bytes.size());
        // The bytes count only once Fetch succeeds. On failure no answer is stored, and Run turns
        // the false into Failed.
        if (!access_.module->Fetch()) {
            error_ = access_.module->ReadError();
            return false;
        }
    } else {
        a.simulated = true;
        a.noRead = access_.noRead;
        // Once set, this stays set for the rest of the run.
        readWithoutRd_ = readWithoutRd_ || !a.noRead.empty();
        // Without a simulation the answer keeps the zeros that resize put in.
        if (access_.simulation)
            access_.simulation->Read(a0, a.bytes.data(), a.bytes.size());
    }
    answers_.push_back(std::move(a));
    return true;
}

Runner::State Runner::Run(size_t budget)
{
    // Both states are final: a further call sends and reads nothing.
    if (state_ == State::Done || state_ == State::Failed)
        return state_;
    state_ = State::Running;
    drv::Bus& bus = *access_.bus;
    while (step_ < script_.steps.size()) {
        const Step& s = script_.steps[step_];
        if (s.kind == Step::Kind::Write) {
            const uint16_t* p = script_.bus.data() + s.first;
            while (inStep_ < s.count) {
                // With a budget of 4, a write of 10 bytes takes three calls: 4, 4 and 2, the last
                // with 2 left for the next step.
                if (budget == 0) {
                    bus.Flush();
                    return state_;
                }
                const uint16_t v = p[inStep_++];
                if (v & kCommand)
                    bus.WriteCommand(v & 0xFF);
                else
                    bus.WriteData(v);
                ++sent_;
                --budget;
            }
        } else if (s.kind == Step::Kind::Pause) {
            bus.Flush();
            // The step is passed before returning, or the next call would pause here again.
            ++step_;
            inStep_ = 0;
            pauseUs_ = s.pauseUs;
            return state_ = State::Pause;
        } else {
            // Reads take from the budget too: a script of reads alone still comes back in pieces, and its
            // answers do not pile up.
            if (budget == 0) {
                bus.Flush();
                return state_;
            }
            if (!DoRead(s))
                return state_ = State::Failed;
            // A read may be larger than what is left: 3 minus a read of 10 must end at 0, not wrap
            // around.
            budget -= std::min(budget, s.count);
        }
        ++step_;
        inStep_ = 0;
    }
    bus.Flush();
    return state_ = State::Done;
}

} // namespace script
