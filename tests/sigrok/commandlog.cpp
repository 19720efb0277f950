// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a recording's commands as the virtual display decodes them in the plain form the protocol
// decoder's "plain" row gives: a command that takes parameters or data first as it arrives ("SYSTEM SET",
// "MWRITE at 0000"), then, if any followed, with them: mnemonic and parameter bytes in hex ("SYSTEM SET 30
// 87 07 27 2F EF 28 00"), a memory write as its start address and length; a line "IGNORED: N bytes" after
// a command for the bytes beyond its count that the controller dropped. Mnemonics, the split into parameters and dropped bytes, and write addresses come from the
// model's own command log; the parameter values are the recorded bytes.
// Usage: sigrok_commandlog RECORDING
#include "module.h"
#include "recording.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The recorded bytes one log entry stands for: a command byte and what follows up to the next one, or
// the bytes before the first command.
struct Segment {
    size_t begin = 0;
    size_t end = 0;
    bool command = false;
};

std::string Hex2(unsigned v)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// One log line in the plain form; empty when the line is not understood.
std::string Plain(const std::string& line, const sim::Recording& rec, const Segment& seg)
{
    static const std::regex ignoredAtEnd(", ([0-9]+) Bytes? ignoriert$");
    static const std::regex noCommand("^Daten ohne Befehl: ([0-9]+) Bytes? ignoriert$");
    static const std::regex memoryWrite("^MWRITE ([0-9]+) Bytes? ab ([0-9A-F]{4})$");
    static const std::regex unknown("^unbekannter Befehl ([0-9A-F]{2}) ignoriert");
    static const std::pair<const char*, const char*> directions[] = {
        {"CSRDIR rechts", "CSRDIR right"}, {"CSRDIR links", "CSRDIR left"},
        {"CSRDIR hoch", "CSRDIR up"},      {"CSRDIR runter", "CSRDIR down"}};
    // Longest first: "DISP ON" must not take "DISP OFF"'s place and the like.
    static const char* names[] = {"SYSTEM SET", "CGRAM ADR", "HDOT SCR", "SLEEP IN", "DISP OFF", "DISP ON",
                                  "CSRFORM",    "SCROLL",    "OVLAY",    "MREAD",    "CSRR",     "CSRW"};
    std::smatch m;
    const size_t following = seg.end - seg.begin - (seg.command ? 1 : 0);
    if (!seg.command)
        return std::regex_match(line, m, noCommand) ? "NO COMMAND: " + m[1].str() + " bytes" : "";
    if (std::regex_match(line, m, memoryWrite)) {
        if (std::stoul(m[1].str()) != following)
            return "";
        const std::string head = "MWRITE at " + m[2].str();
        return following == 0 ? head : head + "\n" + head + ": " + m[1].str() + " bytes";
    }
    size_t ignored = 0;
    if (std::regex_search(line, m, ignoredAtEnd))
        ignored = std::stoul(m[1].str());
    if (ignored > following)
        return "";
    std::string name;
    for (const auto& [german, english] : directions)
        if (StartsWith(line, german))
            name = english;
    for (const char* n : names)
        if (name.empty() && StartsWith(line, n))
            name = n;
    if (name.empty() && std::regex_search(line, m, unknown))
        name = "UNKNOWN " + m[1].str();
    if (name.empty())
        return "";
    // The controller takes the first bytes after the command; the rest of them it ignores.
    static const std::set<std::string> withParameters = {"SYSTEM SET", "SCROLL", "CSRFORM", "CGRAM ADR", "OVLAY",
                                                         "HDOT SCR", "DISP OFF", "DISP ON", "CSRW"};
    std::string out = name;
    if (withParameters.count(name) && following > ignored)
        out += "\n" + name;
    for (size_t i = seg.begin + 1; i < seg.end - ignored; ++i)
        out += " " + Hex2(rec.bytes[i].value);
    if (ignored > 0)
        out += "\nIGNORED: " + std::to_string(ignored) + " bytes";
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: %s AUFZEICHNUNG\n", argv[0]);
        return 2;
    }
    const sim::RecordingResult read = sim::ReadRecording(argv[1]);
    if (!read.Ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], read.error.c_str());
        return 1;
    }
    const sim::Recording& rec = read.recording;
    std::vector<Segment> segments;
    for (size_t i = 0; i < rec.bytes.Size(); ++i) {
        if (segments.empty() || rec.bytes[i].command)
            segments.push_back({i, i, rec.bytes[i].command});
        segments.back().end = i + 1;
    }

    // The model keeps only its newest kLogLimit entries, one per segment: they are read out before the
    // oldest unread one could drop off. An entry is complete when the next command arrives.
    sim::Module module;
    size_t printed = 0;
    int status = 0;
    auto harvest = [&](size_t complete) {
        const std::vector<std::string> log = module.Log();
        if (complete - printed > log.size()) {
            std::fprintf(stderr, "Das Befehlsprotokoll hat Einträge verloren.\n");
            std::exit(1);
        }
        const size_t first = complete - log.size(); // segment of log[0]; `complete` entries exist so far
        for (; printed < complete; ++printed) {
            const std::string& line = log[printed - first];
            const std::string plain = Plain(line, rec, segments[printed]);
            if (plain.empty()) {
                std::fprintf(stderr, "Unverstandene Zeile des Befehlsprotokolls: %s\n", line.c_str());
                status = 1;
            }
            std::printf("%s\n", plain.empty() ? line.c_str() : plain.c_str());
        }
    };
    size_t seen = 0; // segments the module has begun
    for (size_t i = 0; i < rec.bytes.Size(); ++i) {
        if (seen < segments.size() && segments[seen].begin == i) {
            if (seen - printed >= sim::Module::kLogLimit / 2)
                harvest(seen);
            ++seen;
        }
        module.Receive(rec.bytes[i].command, rec.bytes[i].value);
    }
    harvest(seen);
    return status;
}
