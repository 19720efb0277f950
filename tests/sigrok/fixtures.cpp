// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the recordings the protocol decoder is checked on into a folder: the program's own port VCDs
// (the start-up of each organisation, text pages with narrow and wide cells, a graphics page, a character
// set, single characters, the character-ROM table of docs/) and a logic analyser's bus VCDs: one with /CS
// and bytes that fit no command, one with /RD and the bytes read back, one with A0 settling late.
// Usage: sigrok_fixtures FOLDER ROM_TABLE_TRACE
#include "charset.h"
#include "display.h"
#include "recording.h"
#include "textpage.h"
#include "vcdwriter.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool PortVcd(const std::string& path, const std::function<void(drv::Bus&)>& send)
{
    sim::VcdWriter vcd(path);
    if (!vcd.Ok())
        return false;
    uint16_t port = 0x378;
    drv::Bus bus(vcd, port);
    send(bus);
    return true;
}

drv::DisplayGeometry Setup(drv::Bus& bus, uint8_t organisation)
{
    return drv::SendSetup(bus, organisation, false, 8, 8, {}, {});
}

// A trace's port writes, as the program wrote them, into a port VCD.
bool TraceToVcd(const std::string& trace, const std::string& path)
{
    std::ifstream in(trace);
    sim::VcdWriter vcd(path);
    if (!in || !vcd.Ok())
        return false;
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0, value = 0;
        if (std::sscanf(line.c_str(), "%4x %2x", &address, &value) == 2)
            vcd.PortWrite(static_cast<uint16_t>(address), static_cast<uint8_t>(value));
    }
    return true;
}

// What a microcontroller might put on the bus: a byte before any command, parameters beyond a command's
// count, a sequence cut short, an unknown code, reads, and bytes while /CS is high, which do not count.
std::vector<sim::RecordedByte> StrayBytes()
{
    std::vector<sim::RecordedByte> b;
    auto cmd = [&](int code) { b.push_back({static_cast<uint8_t>(code), true}); };
    auto data = [&](std::initializer_list<int> values) {
        for (int v : values)
            b.push_back({static_cast<uint8_t>(v), false});
    };
    data({0x55, 0xAA});
    cmd(0x40), data({0x30, 0x87, 0x07, 0x27, 0x2F, 0xEF, 0x28, 0x00, 0x99});
    cmd(0x44), data({0x00, 0x00, 0xEF, 0x00, 0x10});            // SAD2 without its SL2
    cmd(0x44), data({0x00, 0x00, 0xEF});
    cmd(0x5B), data({0x00});
    cmd(0x4F), cmd(0x4C);
    cmd(0x5C), data({0x00, 0xF0});
    cmd(0x5D), data({0x04});                                     // CRY missing
    cmd(0x5A), data({0x03, 0x00, 0x00});
    cmd(0x59);                                                   // attributes stay
    cmd(0x46), data({0x05, 0x00});
    cmd(0x42), data({'H', 'a', 'l', 'l', 'o', 0x00, 0x7F});
    cmd(0x4E), cmd(0x42), data({0x11, 0x22});                    // upwards: the cursor steps by -AP
    cmd(0x46), data({0x34});                                     // the low half alone
    cmd(0x42), data({0x33});                                     // at FF34: the high half after the -AP steps
    cmd(0x47), data({0x01});
    cmd(0x43), data({0x02, 0x03});
    cmd(0x61), data({0x04});
    cmd(0x53);
    cmd(0x58), data({0x16});
    return b;
}

// A logic analyser's VCD in sigrok's layout: D0-D7, then the named lines, all changes of a sample on one
// line.
class AnalyserVcd {
public:
    explicit AnalyserVcd(std::initializer_list<const char*> lines)
    {
        out_ << "$version libsigrok 0.5.2 $end\n$timescale 1 us $end\n$scope module libsigrok $end\n";
        for (int i = 0; i < 8; ++i)
            out_ << "$var wire 1 " << Id(i) << " D" << i << " $end\n";
        int id = 8;
        for (const char* name : lines)
            out_ << "$var wire 1 " << Id(id++) << ' ' << name << " $end\n";
        out_ << "$upscope $end\n$enddefinitions $end\n";
    }
    // D0-D7 from `value`, then the lines' levels in the order they were named.
    void Sample(uint64_t t, int value, std::initializer_list<int> levels)
    {
        out_ << '#' << t;
        for (int i = 0; i < 8; ++i)
            out_ << ' ' << (value >> i & 1) << Id(i);
        int id = 8;
        for (int level : levels)
            out_ << ' ' << level << Id(id++);
        out_ << '\n';
    }
    std::string End(uint64_t t)
    {
        out_ << '#' << t << '\n';
        return out_.str();
    }

private:
    static char Id(int i) { return static_cast<char>('a' + i); }
    std::ostringstream out_;
};

// The bus as a logic analyser sees it. The lines settle while /WR is low (A0 and D0-D7 one sample after it
// fell), and move on in the very sample /WR rises, /CS with them, as a slow sampler sees it; every fifth
// byte is written with /CS high and must not count.
std::string BusVcd()
{
    AnalyserVcd vcd({"/WR", "A0", "/CS", "CLK"});
    uint64_t t = 0;
    auto sample = [&](int value, bool a0, int wr, int cs) {
        vcd.Sample(t, value, {wr, a0, cs, static_cast<int>(t & 1)});
    };
    sample(0, false, 1, 1);
    int n = 0;
    for (const sim::RecordedByte& b : StrayBytes()) {
        for (int copy = 0; copy < (n % 5 == 4 ? 2 : 1); ++copy) {
            const int cs = copy == 0 && n % 5 == 4 ? 1 : 0; // the unselected byte comes first
            const int value = cs ? b.value ^ 0xFF : b.value;
            sample(value ^ 0x0F, !b.command, 1, cs), t += 4;
            sample(value ^ 0x0F, !b.command, 0, cs), t += 1;
            sample(value, b.command, 0, cs), t += 2;
            sample(value ^ 0xFF, !b.command, 1, 1), t += 3;
        }
        ++n;
    }
    return vcd.End(t + 10);
}

// A bus VCD with /RD and no /CS: bytes written, then read back with MREAD, the status and the cursor
// address with CSRR. The controller drives D0-D7 some time after /RD falls, and the analyser sees the bus
// move on in the sample /RD rises. Reads that fit no command, and a cycle with /WR and /RD low together.
std::string ReadVcd()
{
    AnalyserVcd vcd({"/WR", "/RD", "A0"});
    uint64_t t = 0;
    auto sample = [&](int value, int a0, int wr, int rd) { vcd.Sample(t, value, {wr, rd, a0}); };
    auto write = [&](int value, int a0) {
        sample(value, a0, 1, 1), t += 2;
        sample(value, a0, 0, 1), t += 2;
        sample(value, a0, 1, 1), t += 2;
    };
    auto cmd = [&](int code, std::initializer_list<int> params) {
        write(code, 1);
        for (int p : params)
            write(p, 0);
    };
    auto read = [&](int value, int a0) {
        sample(0xFF, a0, 1, 1), t += 2;
        sample(0x00, a0, 1, 0), t += 1;
        sample(value, a0, 1, 0), t += 2;
        sample(value ^ 0x5A, a0, 1, 1), t += 2;
    };
    sample(0xFF, 0, 1, 1);
    read(0x40, 0), read(0x00, 0);                 // status: D6 = 1 (line standby), then 0
    cmd(0x4C, {}), cmd(0x46, {0x00, 0x10}), cmd(0x42, {'A', 'B', 'C'});
    read(0x99, 1);                                // after MWRITE: not a read of anything
    cmd(0x46, {0x00, 0x10}), cmd(0x43, {});
    read('A', 1), read('B', 1);                   // the cursor steps on with each read
    cmd(0x42, {'D'});                             // so this lands at 1002
    cmd(0x47, {});
    read(0x03, 1), read(0x10, 1), read(0x77, 1);  // CSRR: low, high, then one too many
    sample(0x55, 0, 1, 1), t += 2;                // /WR and /RD low together
    sample(0x55, 0, 0, 1), t += 1;
    sample(0x55, 0, 0, 0), t += 2;
    sample(0x55, 0, 1, 0), t += 1;
    sample(0x55, 0, 1, 1), t += 2;
    return vcd.End(t + 10);
}

// D0-D7 settle before /WR falls and stay until it rises; A0 settles one sample after the fall, with no
// data line moving then: the byte is a command or data by A0 as it was while /WR was low, not at the fall.
std::string LateA0Vcd()
{
    AnalyserVcd vcd({"/WR", "A0"});
    uint64_t t = 0;
    auto write = [&](int value, bool command) {
        vcd.Sample(t, value, {1, !command}), t += 3;
        vcd.Sample(t, value, {0, !command}), t += 1;
        vcd.Sample(t, value, {0, command}), t += 2;
        vcd.Sample(t, value ^ 0xFF, {1, !command}), t += 3;
    };
    vcd.Sample(t, 0, {1, 0}), t += 2;
    for (const sim::RecordedByte& b : std::vector<sim::RecordedByte>{
             {0x59, true}, {0x14, false}, {0x46, true}, {0x00, false}, {0x10, false}, {0x42, true},
             {'A', false}, {'B', false}, {0x4F, true}, {0x42, true}, {0x5A, false}})
        write(b.value, b.command);
    return vcd.End(t);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Aufruf: %s ORDNER ROM_TABELLE.trace\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    for (int org = 0; org <= 2; ++org)
        ok &= PortVcd(dir + "/setup" + std::to_string(org) + ".vcd",
                      [&](drv::Bus& bus) { Setup(bus, static_cast<uint8_t>(org)); });
    ok &= PortVcd(dir + "/textpage.vcd", [](drv::Bus& bus) {
        const drv::DisplayGeometry g = Setup(bus, drv::kTextOnly);
        content::SendTextPage(bus, {"Hallo, Welt!", "", "  Zeile 3 \x84 \xFC"}, g);
    });
    // Cells 10 and 9 pixels wide: two codes per character.
    ok &= PortVcd(dir + "/widetext.vcd", [](drv::Bus& bus) {
        const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTextOnly, true, 10, 12, {}, {});
        content::SendTextPage(bus, {"Breite Zeichen"}, g);
    });
    ok &= PortVcd(dir + "/ninepixels.vcd", [](drv::Bus& bus) {
        const drv::DisplayGeometry g = drv::SendSetup(bus, drv::kTextOnly, true, 9, 8, {}, {});
        content::SendTextPage(bus, {"Neun Pixel breit"}, g);
    });
    ok &= PortVcd(dir + "/graphicspage.vcd", [](drv::Bus& bus) {
        const drv::DisplayGeometry g = Setup(bus, drv::kTwoGraphics);
        std::vector<uint8_t> page(drv::kGraphicPageBytes);
        for (size_t i = 0; i < page.size(); ++i)
            page[i] = static_cast<uint8_t>(i * 7 + i / 40);
        drv::WriteMemory(bus, g.GraphicStart1, page.data(), page.size());
    });
    ok &= PortVcd(dir + "/charset.vcd", [](drv::Bus& bus) {
        Setup(bus, drv::kTextOnly);
        content::TCharSetStore store = content::MakeDefaultCharSet();
        for (int c = 0; c < 256; ++c)
            for (int row = 0; row < 16; ++row)
                store.Patterns[c][row] = static_cast<uint8_t>(c ^ (row * 0x11));
        content::SendCharSet(bus, store);
    });
    // One character at a time, each with its own CSRW: more commands than the model's log holds.
    ok &= PortVcd(dir + "/characters.vcd", [](drv::Bus& bus) {
        const drv::DisplayGeometry g = Setup(bus, drv::kTextAndGraphics);
        for (int i = 0; i < 700; ++i) {
            const uint8_t c = static_cast<uint8_t>('A' + i % 26);
            drv::WriteMemory(bus, g.TextStart + (i * 37) % 1200, &c, 1);
        }
    });
    ok &= TraceToVcd(argv[2], dir + "/romtable.vcd");
    std::ofstream bus(dir + "/bus.vcd");
    bus << BusVcd();
    ok &= static_cast<bool>(bus);
    std::ofstream reads(dir + "/reads.vcd");
    reads << ReadVcd();
    ok &= static_cast<bool>(reads);
    std::ofstream lateA0(dir + "/latea0.vcd");
    lateA0 << LateA0Vcd();
    ok &= static_cast<bool>(lateA0);
    if (!ok)
        std::fprintf(stderr, "Die Aufzeichnungen können nicht in %s geschrieben werden.\n", dir.c_str());
    return ok ? 0 : 1;
}
