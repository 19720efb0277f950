// SPDX-License-Identifier: GPL-3.0-or-later
// Host side of the software analyser: what it stores and what came back.
//   fx2samples fromvcd VCD RATE OUT
//       samples a VCD of the module's bus (D0-D7 or an 8-bit D/DATA, /WR, A0) or the program's own port VCD
//       (nStrobe is /WR, nInit is A0) at RATE Hz into 16-bit little-endian samples: D0-D7 on channels 0-7,
//       /WR on 8, A0 on 9, and on 10-15 the sample number, so that a reader has to pick its channels.
//       Prints the count of samples and of /WR rises (bytes) in them. Options after OUT:
//         wr=N     /WR on channel N instead of 8 (channel 8 then carries the noise)
//         cs=N     /CS on channel N, low throughout the dump; then, with /CS high, another chip's writes
//                  (CSRW 0000, MWRITE and 64 bytes FF) that a reader watching /CS must not count
//   fx2samples tovcd SAMPLES RATE COUNT OUT
//       the first COUNT samples (all with COUNT 0) as a bus VCD of D0-D7, /WR, A0.
// Written independently of the program's readers, so a mistake of theirs does not cancel out.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a VCD variable carries: data bits (a scalar D0-D7 or a bus), /WR or A0.
struct Role {
    enum Kind { Data, Wr, A0 } kind;
    int bit = 0;   // scalar data bit
    int width = 1; // a data bus: its width (D0 the rightmost)
};

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool RoleOf(const std::string& rawName, int width, Role& role)
{
    const std::string name = Upper(rawName);
    if (width == 8 && (name == "D" || name == "DATA")) {
        role = {Role::Data, 0, 8};
        return true;
    }
    if (width != 1)
        return false;
    for (const char* prefix : {"D", "DB"}) {
        const std::string p = prefix;
        if (name.size() == p.size() + 1 && name.compare(0, p.size(), p) == 0 && name.back() >= '0' &&
            name.back() <= '7') {
            role = {Role::Data, name.back() - '0', 1};
            return true;
        }
    }
    if (name == "/WR" || name == "WR" || name == "NWR" || name == "NSTROBE") {
        role = {Role::Wr};
        return true;
    }
    if (name == "A0" || name == "RS" || name == "NINIT") {
        role = {Role::A0};
        return true;
    }
    return false;
}

double TimescaleSeconds(const std::string& text)
{
    std::istringstream in(text);
    double number = 1;
    std::string unit;
    in >> number >> unit;
    if (unit.empty()) { // "1ns"
        size_t i = 0;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ' '))
            ++i;
        number = std::atof(text.c_str());
        unit = text.substr(i);
    }
    static const std::map<std::string, double> units = {{"s", 1}, {"ms", 1e-3}, {"us", 1e-6},
                                                         {"ns", 1e-9}, {"ps", 1e-12}, {"fs", 1e-15}};
    const auto it = units.find(unit);
    return it == units.end() ? 0 : number * it->second;
}

struct Layout {
    int wr = 8;
    int cs = -1;
};

int FromVcd(const char* vcdPath, double rate, const char* outPath, const Layout& layout)
{
    std::ifstream in(vcdPath);
    if (!in) {
        std::fprintf(stderr, "fx2samples: cannot read %s\n", vcdPath);
        return 2;
    }
    std::map<std::string, Role> roles; // VCD identifier -> role
    double unit = 1e-9;
    std::string word;
    // The header, word by word up to $enddefinitions.
    while (in >> word && word != "$enddefinitions") {
        if (word == "$timescale") {
            std::string text, w;
            while (in >> w && w != "$end")
                text += (text.empty() ? "" : " ") + w;
            unit = TimescaleSeconds(text);
        } else if (word == "$var") {
            std::string type, id, name, w;
            int width = 0;
            in >> type >> width >> id >> name;
            while (in >> w && w != "$end") {
            }
            Role role {};
            if (RoleOf(name, width, role))
                roles[id] = role;
        }
    }
    int have = 0;
    for (const auto& [id, role] : roles)
        have |= role.kind == Role::Data ? (role.width == 8 ? 0xFF : 1 << role.bit) : role.kind == Role::Wr ? 0x100 : 0x200;
    if (unit <= 0 || have != 0x3FF) {
        std::fprintf(stderr, "fx2samples: %s: time scale or lines missing (have mask %03X)\n", vcdPath, have);
        return 1;
    }
    // Changes in time order; the samples between them hold the levels.
    std::FILE* out = std::fopen(outPath, "wb");
    if (!out)
        return 2;
    uint16_t levels = 0x100; // /WR idle high until the dump says otherwise
    long long written = 0;
    long long rises = 0;
    bool wrWasLow = false;
    bool csHigh = false;
    // The channels the noise may use: all but D0-D7, /WR, A0 and /CS where they are.
    uint16_t used = static_cast<uint16_t>(0xFF | 1 << layout.wr | 1 << 9 | (layout.cs >= 0 ? 1 << layout.cs : 0));
    auto sampleOf = [&](long long n) {
        uint16_t s = static_cast<uint16_t>(levels & 0xFF);
        if (levels & 0x100)
            s = static_cast<uint16_t>(s | 1 << layout.wr);
        if (levels & 0x200)
            s = static_cast<uint16_t>(s | 1 << 9);
        if (layout.cs >= 0 && csHigh)
            s = static_cast<uint16_t>(s | 1 << layout.cs);
        return static_cast<uint16_t>(s | (((n & 0x3F) << 10 | (n & 1) << 8) & ~used));
    };
    auto emitUntil = [&](double seconds) { // samples taken before this time hold the current levels
        const long long upTo = static_cast<long long>(std::ceil(seconds * rate - 1e-9));
        for (; written < upTo; ++written) {
            const bool wrLow = !(levels & 0x100);
            rises += wrWasLow && !wrLow && !csHigh; // a byte the samples caught
            wrWasLow = wrLow;
            const uint16_t s = sampleOf(written);
            const uint8_t b[2] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
            std::fwrite(b, 1, 2, out);
        }
    };
    auto apply = [&](const std::string& id, const std::string& value) {
        const auto it = roles.find(id);
        if (it == roles.end())
            return;
        const Role& r = it->second;
        if (r.kind == Role::Data && r.width == 8) {
            unsigned v = 0;
            for (char c : value)
                v = v << 1 | (c == '1');
            levels = static_cast<uint16_t>((levels & ~0xFF) | (v & 0xFF));
        } else {
            const int bit = r.kind == Role::Data ? r.bit : r.kind == Role::Wr ? 8 : 9;
            levels = static_cast<uint16_t>(value == "1" ? levels | 1 << bit : levels & ~(1 << bit));
        }
    };
    double now = 0;
    while (in >> word) {
        if (word[0] == '#') {
            const double t = std::strtod(word.c_str() + 1, nullptr) * unit;
            emitUntil(t);
            now = t;
        } else if (word[0] == '$') {
            continue; // $dumpvars, $end, ...
        } else if (word[0] == 'b' || word[0] == 'B') {
            std::string id;
            in >> id;
            apply(id, word.substr(1));
        } else {
            apply(word.substr(1), word.substr(0, 1));
        }
    }
    emitUntil(now + 1 / rate); // the last levels once
    if (layout.cs >= 0) {
        // Another chip's writes, /WR low 4 samples and high 8 each, with /CS high.
        csHigh = true;
        std::vector<std::pair<uint8_t, bool>> foreign = {{0x46, true}, {0x00, false}, {0x00, false}, {0x42, true}};
        for (int i = 0; i < 64; ++i)
            foreign.emplace_back(0xFF, false);
        double t = now + 8 / rate;
        for (const auto& [value, a0] : foreign) {
            levels = static_cast<uint16_t>(value | (a0 ? 0x200 : 0));
            emitUntil(t + 4 / rate);
            levels = static_cast<uint16_t>(levels | 0x100);
            emitUntil(t + 12 / rate);
            t += 12 / rate;
        }
        csHigh = false;
        levels = 0x100;
        emitUntil(t + 12 / rate);
    }
    std::fclose(out);
    std::printf("%lld samples, %lld rises of /WR\n", written, rises);
    return written > 0 ? 0 : 1;
}

int ToVcd(const char* samplesPath, double rate, long long count, const char* outPath)
{
    std::ifstream in(samplesPath, std::ios::binary);
    std::FILE* out = std::fopen(outPath, "w");
    if (!in || !out) {
        std::fprintf(stderr, "fx2samples: cannot read %s or write %s\n", samplesPath, outPath);
        return 2;
    }
    std::fprintf(out, "$timescale 1 ps $end\n$scope module analyser $end\n");
    for (int b = 0; b < 8; ++b)
        std::fprintf(out, "$var wire 1 %c D%d $end\n", '0' + b, b);
    std::fprintf(out, "$var wire 1 w /WR $end\n$var wire 1 a A0 $end\n$upscope $end\n$enddefinitions $end\n");
    long long i = 0;
    int previous = -1;
    char b[2];
    while ((count == 0 || i < count) && in.read(b, 2)) {
        const int s = (static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8) & 0x3FF;
        if (s != previous) {
            std::fprintf(out, "#%lld\n", std::llround(static_cast<double>(i) * 1e12 / rate));
            for (int bit = 0; bit < 10; ++bit)
                if (previous < 0 || ((s ^ previous) >> bit & 1))
                    std::fprintf(out, "%d%c\n", s >> bit & 1, bit < 8 ? '0' + bit : bit == 8 ? 'w' : 'a');
            previous = s;
        }
        ++i;
    }
    std::fprintf(out, "#%lld\n", std::llround(static_cast<double>(i) * 1e12 / rate));
    std::fclose(out);
    std::printf("%lld samples\n", i);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "fromvcd" && argc >= 5) {
        Layout layout;
        for (int i = 5; i < argc; ++i) {
            const std::string o = argv[i];
            if (o.rfind("wr=", 0) == 0)
                layout.wr = std::atoi(o.c_str() + 3);
            else if (o.rfind("cs=", 0) == 0)
                layout.cs = std::atoi(o.c_str() + 3);
        }
        return FromVcd(argv[2], std::atof(argv[3]), argv[4], layout);
    }
    if (cmd == "tovcd" && argc == 6)
        return ToVcd(argv[2], std::atof(argv[3]), std::atoll(argv[4]), argv[5]);
    std::fprintf(stderr, "usage: fx2samples fromvcd VCD RATE OUT [wr=N] [cs=N] | tovcd SAMPLES RATE COUNT OUT\n");
    return 2;
}
