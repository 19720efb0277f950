// SPDX-License-Identifier: GPL-3.0-or-later
#include "readersupport.h"

#include <cstdio>

namespace sim::readers {

// Shared helpers for the readers of recordings: they build the pieces of the German messages
// (quoted excerpts, channel names, line prefixes), convert hex digits and letter case, and append
// bytes to a recording up to a fixed bound. No function keeps state of its own. The quoting
// functions replace control characters with "?" and cap the length, so a damaged file cannot flood
// a message.
std::string Hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

std::string Quote(std::string_view s)
{
    std::string out = "„";
    for (size_t i = 0; i < s.size() && i < kMaxShownChars; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (s.size() > kMaxShownChars)
        out += "…";
    return out + "“";
}

// Length of the well-formed UTF-8 sequence at `s[i]` beyond ASCII; 0 when it is none.
static size_t Utf8Length(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    // 0xC0, 0xC1 and everything from 0xF5 up never start a UTF-8 character, so they give 0; 0xC3
    // gives 2, 0xE2 gives 3.
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return n;
}

std::string QuoteName(std::string_view s)
{
    constexpr size_t kMaxNameChars = 64;
    std::string out = "„";
    size_t chars = 0, i = 0;
    // The limit counts characters, not bytes: 64 two-byte letters are shown whole, though they
    // take 128 bytes.
    for (; i < s.size() && chars < kMaxNameChars; ++chars) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = Utf8Length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            // Skips one byte only, so a good character right after a stray byte is still
            // recognised.
            out += '?';
            ++i;
        }
    }
    if (i < s.size())
        out += "…";
    return out + "“";
}

std::string AtLine(size_t line) { return "Zeile " + std::to_string(line) + ": "; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Upper(std::string_view s)
{
    std::string u(s);
    // Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters stay as they
    // are.
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

bool PushByte(Recording& rec, RecordedByte b, uint64_t tick)
{
    // At the bound the recording stays unchanged, and false tells the caller that this byte was
    // not kept.
    if (rec.bytes.Size() >= kMaxRecordedBytes)
        return false;
    rec.bytes.Append(b, tick);
    return true;
}

std::string TooManyBytesMessage()
{
    return "Die Aufzeichnung enthält mehr als " + std::to_string(kMaxRecordedBytes / 1000000) +
           " Millionen Bytes für das Display; so viele werden nicht gelesen.";
}

} // namespace sim::readers

namespace sim {

using namespace readers;

std::string QuoteExcerpt(std::string_view s) { return Quote(s); }

std::string ChannelList(const std::vector<std::string>& names)
{
    constexpr size_t kShown = 12;
    if (names.empty())
        return "keine";
    std::string out;
    // With 15 names the first 12 are listed, followed by " und 3 weitere".
    for (size_t i = 0; i < names.size() && i < kShown; ++i)
        out += (i == 0 ? "" : ", ") + QuoteName(names[i]);
    if (names.size() > kShown)
        out += " und " + std::to_string(names.size() - kShown) + " weitere";
    return out;
}

} // namespace sim
