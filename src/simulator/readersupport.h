// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the readers of recordings share: the file a piece at a time (with the cancel flag and progress count),
// the pieces of their messages, and the bound on the bytes kept. Only for the readers themselves.
#include "recording.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace sim::readers {

// Bounds for what a file may make us hold: legitimate files stay far below them.
constexpr size_t kChunk = size_t{1} << 16;
constexpr size_t kMaxWord = size_t{1} << 20;   // a VCD word (a 64-bit vector is 65 characters)
constexpr size_t kMaxLine = size_t{1} << 12;   // a trace line, or a line before a VCD's header
constexpr size_t kMaxShownChars = 40;

std::string Hex4(unsigned v);
// A piece of the file for a message: printable ASCII only, shortened.
std::string Quote(std::string_view s);
// A channel's name for a message: UTF-8 as it is, other bytes and control characters as "?".
std::string QuoteName(std::string_view s);
std::string AtLine(size_t line);
int HexDigit(char c);
std::string Upper(std::string_view s);

// A file that cannot be read on: the message says why.
struct Refused {
    std::string message;
};

// ---- input -----------------------------------------------------------------------------------------------

class Source {
public:
    virtual ~Source() = default;
    // Up to `n` bytes; 0 at the end. Throws Refused when reading fails.
    virtual size_t Read(char* to, size_t n) = 0;
};

class TextSource final : public Source {
public:
    explicit TextSource(std::string_view text) : text_(text) {}
    size_t Read(char* to, size_t n) override
    {
        n = std::min(n, text_.size());
        std::memcpy(to, text_.data(), n);
        text_.remove_prefix(n);
        return n;
    }

private:
    std::string_view text_;
};

class FileSource final : public Source {
public:
    FileSource(int fd, ReadControl* control) : fd_(fd), control_(control) {}
    size_t Read(char* to, size_t n) override
    {
        if (control_ && control_->cancel)
            throw Refused{kReadCancelled};
        for (;;) {
            const ssize_t got = ::read(fd_, to, n);
            if (got >= 0) {
                if (control_)
                    control_->done += static_cast<uint64_t>(got);
                return static_cast<size_t>(got);
            }
            if (errno != EINTR)
                throw Refused{"Die Datei kann nicht gelesen werden."};
        }
    }

private:
    int fd_;
    ReadControl* control_;
};

constexpr std::array<bool, 256> kSpace = [] {
    std::array<bool, 256> a{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'})
        a[c] = true;
    return a;
}();

inline bool IsSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }

// The file a piece at a time: words for a VCD, lines for a trace. What it returns stays valid until the
// next call.
class Reader {
public:
    explicit Reader(Source& source) : source_(source), buf_(kChunk) {}

    // Line of the next character.
    size_t Line() const { return line_; }

    // Drops `prefix` when the file starts with it.
    void SkipPrefix(std::string_view prefix)
    {
        size_t from = pos_;
        while (end_ - pos_ < prefix.size() && Refill(from)) {
        }
        if (std::string_view(buf_.data() + pos_, end_ - pos_).substr(0, prefix.size()) == prefix)
            pos_ += prefix.size();
    }

    // The next character that is not white space, not taken; 0 at the end.
    char NextNonBlank()
    {
        for (;;) {
            const char* data = buf_.data();
            size_t pos = pos_, lines = 0;
            while (pos < end_ && IsSpace(data[pos])) {
                lines += data[pos] == '\n';
                ++pos;
            }
            pos_ = pos;
            line_ += lines;
            if (pos_ < end_)
                return data[pos_];
            size_t from = pos_;
            if (!Refill(from))
                return 0;
        }
    }

    // The next whitespace-separated word; empty at the end.
    std::string_view Word()
    {
        if (NextNonBlank() == 0)
            return {};
        wordLine_ = line_;
        size_t start = pos_;
        for (;;) {
            const char* data = buf_.data();
            size_t pos = pos_;
            while (pos < end_ && !IsSpace(data[pos]))
                ++pos;
            pos_ = pos;
            if (pos_ < end_)
                break;
            if (pos_ - start > kMaxWord)
                throw Refused{AtLine(wordLine_) + "Ein Wort ist länger als " + std::to_string(kMaxWord) +
                              " Zeichen: keine VCD-Datei, oder eine beschädigte."};
            if (!Refill(start))
                break;
        }
        return {buf_.data() + start, pos_ - start};
    }
    // Line of the word last returned.
    size_t WordLine() const { return wordLine_; }

    enum class LineStatus { Ok, End, TooLong };
    // The next line without its line feed; `take`: move past it, otherwise it is only looked at.
    LineStatus NextLine(std::string_view& line, bool take)
    {
        size_t start = pos_;
        size_t scanned = pos_;
        for (;;) {
            const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
            if (nl) {
                const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data());
                line = {buf_.data() + start, at - start};
                if (take) {
                    pos_ = at + 1;
                    ++line_;
                }
                return LineStatus::Ok;
            }
            if (end_ - start > kMaxLine)
                return LineStatus::TooLong;
            const size_t before = start;
            scanned = end_;
            if (!Refill(start)) {
                if (start == end_)
                    return LineStatus::End;
                line = {buf_.data() + start, end_ - start};
                if (take)
                    pos_ = end_;
                return LineStatus::Ok;
            }
            scanned -= before - start;
        }
    }

private:
    // Keeps the bytes from `keep` on (moved to the front, `keep` and the position follow), reads more.
    // False at the end of the file.
    bool Refill(size_t& keep)
    {
        if (eof_)
            return false;
        if (keep > 0) {
            std::memmove(buf_.data(), buf_.data() + keep, end_ - keep);
            end_ -= keep;
            pos_ -= std::min(pos_, keep);
            keep = 0;
        }
        if (buf_.size() - end_ < kChunk / 2)
            buf_.resize(buf_.size() * 2);
        const size_t got = source_.Read(buf_.data() + end_, buf_.size() - end_);
        if (got == 0) {
            eof_ = true;
            return false;
        }
        end_ += got;
        return true;
    }

    Source& source_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    size_t line_ = 1;
    size_t wordLine_ = 1;
};

bool PushByte(Recording& rec, RecordedByte b, uint64_t tick = 0);
std::string TooManyBytesMessage();

// The readers, each from the first character of its format on.
bool TraceLine(std::string_view line, uint16_t& address, uint8_t& value);
RecordingResult ParseTrace(Reader& in);
RecordingResult ParseVcd(Reader& in);

} // namespace sim::readers
