// SPDX-License-Identifier: GPL-3.0-or-later
#include "cexport.h"

#include "commands.h"
#include "graphicpage.h"
#include "random.h"
#include "textpage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace content {

namespace {

// Turns the bus writes back into commands: a byte is taken when /WR goes back to idle, as the controller
// takes it. Every MWRITE is marked with the block the caller says comes next.
class CommandRecorder final : public drv::PortSink {
public:
    explicit CommandRecorder(uint16_t base) : base_(base) {}

    // A write to base_ just latches the data byte; a write to any other address counts as the
    // control byte. Nothing is recorded until a control write ends the strobe, so the data byte
    // must be written before that.
    void PortWrite(uint16_t address, uint8_t value) override
    {
        if (address == base_) {
            data_ = value;
            return;
        }
        // Old and new control byte are compared, so one pulse takes the byte once: repeating a
        // control value, or changing other bits while the strobe bit stays the same, records
        // nothing.
        const bool strobeEnds = (control_ & drv::kCtrlStrobe) && !(value & drv::kCtrlStrobe);
        // A0 comes from the control byte that was in force during the strobe, so it has to be read
        // before control_ is overwritten. A write that drops the strobe and changes A0 together is
        // still judged by the old A0.
        const bool a0 = control_ & drv::kCtrlA0;
        control_ = value;
        if (!strobeEnds)
            return;
        if (a0) {
            BusCommand c;
            c.Code = data_;
            // The label and start address are fixed when the MWRITE code arrives. address_ is not
            // moved on by the data that follows, so a second MWRITE without a CSRW in between
            // would be recorded with the same start.
            if (data_ == drv::cmd::kMWrite) {
                c.What = next_;
                c.Address = address_;
            }
            commands.push_back(std::move(c));
        } else if (!commands.empty()) {
            // Data belongs to the latest command; a data byte before the first command is dropped
            // by the test above.
            BusCommand& c = commands.back();
            c.Data.push_back(data_);
            // The address is complete with the second parameter, low byte first: 0xE8 then 0x03
            // gives 0x03E8, which is 1000.
            if (c.Code == drv::cmd::kCsrW && c.Data.size() == 2)
                address_ = c.Data[0] | c.Data[1] << 8;
        }
    }

    // The label stays in force until the next call, so a sender that issues several MWRITEs gets
    // the same one on each.
    void Next(Block block) { next_ = block; }

    std::vector<BusCommand> commands;

private:
    uint16_t base_;
    uint8_t data_ = 0;
    uint8_t control_ = 0;
    int address_ = 0;
    Block next_ = Block::None;
};

// A field fitted as the window fits it: maximum first, then the value modulo (maximum + 1), or the fixed
// value, kept within 1 and the maximum. True when its text changes, which runs its change handler.
bool Fit(CursorField& field, const drv::SpinFit& fit)
{
    // With Maximum 40, a value of 45 becomes 45 % 41 = 4, and 41 becomes 0, which the clamp lifts
    // to 1. Maximum must be at least 1, because std::clamp needs a lower bound that is not above
    // the upper one.
    const int result = fit.ModValue ? field.Value % (fit.Maximum + 1) : fit.FixedValue;
    const int value = std::clamp(result, 1, fit.Maximum);
    // A field not shown before counts as changed even if its value stays the same, so its command
    // is sent once anyway.
    const bool changed = !(field.Shown && field.Value == value);
    field = {value, true};
    return changed;
}

} // namespace

// The list is made by running the sending functions against a recorder instead of a port, so order
// and repetitions come out as they are sent. The state itself is not changed; the fitting works on
// copies.
std::vector<BusCommand> InitialisationCommands(const DisplayState& s)
{
    // An organisation above kTwoGraphics yields an empty list, and nothing is sent for it.
    if (s.Organisation > drv::kTwoGraphics)
        return {};
    // The value does not matter as long as bus and recorder share it: the recorder tells data from
    // control by comparing addresses with it.
    const uint16_t base = 0;
    CommandRecorder recorder(base);
    drv::Bus bus(recorder, base);

    CursorField column = s.Column, row = s.Row, width = s.Width, height = s.Height;
    drv::AttributeControls c = s.Controls;
    // The cursor size in the controls is replaced by the width and height fields, so the setup
    // sends the size the later fitting starts from.
    c.CursorWidth = width.Value;
    c.CursorHeight = height.Value;
    const uint8_t org = s.Organisation;
    // The geometry returned here sets the limits for the cursor fields and the start addresses of
    // the pages, so the setup has to come first.
    const drv::DisplayGeometry g =
        drv::SendSetup(bus, org, s.UserDefined, s.CharSet.Width, s.CharSet.Height, s.Geometry, c);
    // Both lambdas capture by reference and send whatever the fields hold at the moment of the
    // call. Copies would keep sending the values from before the fitting.
    auto cursorAddress = [&] { drv::SetCursorAddress(bus, org, g, column.Value, row.Value); };
    auto cursorForm = [&] { drv::SetCursorForm(bus, width.Value, height.Value, c.CursorForm); };

    if (s.UserDefined) {
        // The label must be set before the sender runs, since the recorder reads it when the
        // MWRITE code arrives.
        recorder.Next(Block::CharSet);
        SendCharSet(bus, s.CharSet);
        // Writing memory moves the controller's cursor address on, so the cursor is put back to
        // its place after the character set, as it is after each page below.
        cursorAddress();
    }

    const drv::CursorControlFit fit = drv::FitCursorControls(org, g);
    // Column, row, width and height are fitted one by one, and each change sends at once. If
    // column and row both change, the first CSRW carries the new column with the old row and the
    // second both new values. Merging them would change the recorded sequence.
    if (Fit(column, fit.Column))
        cursorAddress();
    if (Fit(row, fit.Row))
        cursorAddress();
    if (Fit(width, fit.Width))
        cursorForm();
    if (Fit(height, fit.Height))
        cursorForm();
    // A negative FormIndex leaves the cursor form as it is.
    if (fit.FormIndex >= 0 && fit.FormIndex != c.CursorForm) {
        c.CursorForm = fit.FormIndex;
        cursorForm();
    }

    // The pages are black and white: every threshold gives the same bits.
    DitherRandom random(0);
    auto text = [&] {
        recorder.Next(Block::TextPage);
        SendTextPage(bus, s.TextLines, g);
        cursorAddress();
    };
    auto page = [&](int n) {
        recorder.Next(n == 1 ? Block::GraphicPage1 : Block::GraphicPage2);
        SendGraphicPage(bus, n == 1 ? g.GraphicStart1 : g.GraphicStart2, n == 1 ? s.Page1 : s.Page2, g,
                        n == 1 ? s.Invert1 : s.Invert2, random);
        cursorAddress();
    };
    switch (org) {
    case drv::kTextOnly:
        text();
        break;
    case drv::kTextAndGraphics:
        text();
        page(1);
        break;
    default:
        page(1);
        page(2);
        break;
    }
    // commands is a member of a local object, which a plain return would copy; the move hands over
    // the vectors with all their bytes.
    return std::move(recorder.commands);
}

// The flag is the A0 level: true for a command byte, false for a parameter or memory byte. A CSRW
// to 0x03E8 gives three entries: (true, code), (false, 0xE8), (false, 0x03).
std::vector<std::pair<bool, uint8_t>> BusBytes(const std::vector<BusCommand>& commands)
{
    std::vector<std::pair<bool, uint8_t>> bytes;
    for (const BusCommand& c : commands) {
        bytes.emplace_back(true, c.Code);
        for (uint8_t d : c.Data)
            bytes.emplace_back(false, d);
    }
    return bytes;
}

namespace {

// The attribute lets the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, or a negative number on failure.
    // The clamp turns a failure into an empty string and cuts longer text at 511 bytes, so nothing
    // past the buffer is read. Long pieces are therefore joined outside Format.
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

const char* OrganisationName(uint8_t org)
{
    switch (org) {
    case drv::kTextOnly:
        return "Nur Text";
    case drv::kTextAndGraphics:
        return "Text & Grafik";
    default:
        return "Zwei Grafikseiten";
    }
}

// The controller's published names, as the command log writes them.
const char* CommandName(uint8_t code)
{
    switch (code) {
    case drv::cmd::kSystemSet: return "SYSTEM SET";
    case drv::cmd::kScroll: return "SCROLL";
    case drv::cmd::kCsrForm: return "CSRFORM";
    case drv::cmd::kCsrDirRight: return "CSRDIR";
    case drv::cmd::kOverlay: return "OVLAY";
    case drv::cmd::kHdotScr: return "HDOT SCR";
    case drv::cmd::kDispOff: return "DISP OFF";
    case drv::cmd::kDispOn: return "DISP ON";
    case drv::cmd::kCsrW: return "CSRW";
    case drv::cmd::kMWrite: return "MWRITE";
    default: return "Befehl";
    }
}

struct Names {
    const char* identifier; // after the prefix
    const char* macro;
    const char* text;       // German, for the comments
};

Names BlockNames(Block b)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a Block added later. None leaves the switch and gets the general names below.
    switch (b) {
    case Block::CharSet: return {"charset", "CHARSET", "Benutzerzeichensatz (Zeichenmuster)"};
    case Block::TextPage: return {"text_page", "TEXT_PAGE", "Textseite"};
    case Block::GraphicPage1: return {"graphic_page1", "GRAPHIC_PAGE1", "Grafikseite 1"};
    case Block::GraphicPage2: return {"graphic_page2", "GRAPHIC_PAGE2", "Grafikseite 2"};
    case Block::None: break;
    }
    return {"memory", "MEMORY", "Speicherinhalt"};
}

// What lies in screen block 1 and 2 in an organisation.
const char* ScreenBlock(uint8_t org, int block)
{
    if (block == 1)
        return org == drv::kTwoGraphics ? "Grafikseite 1" : "Textseite";
    return org == drv::kTextOnly ? "nicht benutzt" : org == drv::kTextAndGraphics ? "Grafikseite 1" : "Grafikseite 2";
}

// Param and At both accept an index past the end: Param writes "fehlt", At counts the missing byte
// as 0. A command with too few parameters can thus still be described.
std::string Param(const std::vector<uint8_t>& d, size_t i) { return i < d.size() ? Format("0x%02X", d[i]) : "fehlt"; }
int At(const std::vector<uint8_t>& d, size_t i) { return i < d.size() ? d[i] : 0; }

const char* CursorAttribute(int code)
{
    static const char* const texts[] = {"aus", "ein", "blinkt schnell (1/32 der Bildfrequenz)",
                                        "blinkt langsam (1/64 der Bildfrequenz)"};
    // The mask keeps the index within the four texts, so callers may pass the attribute byte
    // shifted down with higher bits still in it.
    return texts[code & 3];
}
const char* BlockAttribute(int code)
{
    static const char* const texts[] = {"aus", "ein", "blinkt (1/32 der Bildfrequenz)", "grau (blinkt mit 1/4 der Bildfrequenz)"};
    return texts[code & 3];
}

// The meaning of one command in comment lines, each without the comment's frame.
std::vector<std::string> Meaning(const BusCommand& c, uint8_t org, bool memoryFollows)
{
    // Each branch pushes at least one line; CHeader relies on that when it takes front() without a
    // test.
    const std::vector<uint8_t>& d = c.Data;
    std::vector<std::string> lines;
    switch (c.Code) {
    case drv::cmd::kSystemSet: {
        // In the terms below the shift binds tighter than the mask, so p1 >> 5 & 1 is bit 5 alone:
        // 0x30 gives IV = 1 and W/S = 0.
        const int p1 = At(d, 0);
        lines.push_back("Grundeinstellung des Controllers");
        lines.push_back("P1 " + Param(d, 0) + Format(": IV = %d (%s), W/S = %d (%s), M2 = %d (%d Musterzeilen je Zeichen), "
                                                     "M1 = %d (Groesse des CG-RAM), M0 = %d (%s)",
                                                     p1 >> 5 & 1, p1 & 0x20 ? "ohne Zeilenkorrektur" : "mit Zeilenkorrektur",
                                                     p1 >> 3 & 1, p1 & 8 ? "zwei Bildschirmhaelften" : "ein Bildschirm",
                                                     p1 >> 2 & 1, p1 & 4 ? 16 : 8, p1 >> 1 & 1, p1 & 1,
                                                     p1 & 1 ? "Zeichensatz aus dem Displayspeicher" : "interner Zeichengenerator"));
        // The top bit is WF and the low four bits are the cell width less one: 0x87 reads as WF =
        // 1, FX = 7, 8 pixels wide.
        lines.push_back("P2 " + Param(d, 1) + Format(": WF = %d, FX = %d, Zeichenzelle %d Pixel breit", At(d, 1) >> 7,
                                                     At(d, 1) & 15, (At(d, 1) & 15) + 1));
        lines.push_back("P3 " + Param(d, 2) + Format(": FY = %d, Zeichenzelle %d Pixel hoch", At(d, 2) & 15, (At(d, 2) & 15) + 1));
        // Both counts are sent less one, as L/F is.
        lines.push_back("P4 " + Param(d, 3) + Format(": C/R = %d, %d Bytes je Zeile angezeigt", At(d, 3), At(d, 3) + 1));
        lines.push_back("P5 " + Param(d, 4) + Format(": TC/R = %d, Zeile samt Ruecklauf %d Bytes lang (bestimmt die Bildfrequenz)",
                                                     At(d, 4), At(d, 4) + 1));
        lines.push_back("P6 " + Param(d, 5) + Format(": L/F = %d, %d Bildzeilen", At(d, 5), At(d, 5) + 1));
        // AP is split over two parameters, low byte first: 0x28 and 0x00 make 40.
        lines.push_back("P7 " + Param(d, 6) + ", P8 " + Param(d, 7) +
                        Format(": AP = %d, Adressabstand zweier Zeilen im Speicher", At(d, 6) | At(d, 7) << 8));
        break;
    }
    case drv::cmd::kScroll:
        lines.push_back("Anfangsadressen und Zeilenzahlen der Bildschirmbloecke");
        // A block is described when all three of its bytes are there: the first needs 3 bytes, the
        // second 6. With 4 or 5 bytes the loop stops after block 1, so the unchecked d[i + 2]
        // stays in range.
        for (int block = 0; block < 2 && d.size() >= static_cast<size_t>(3 * block + 3); ++block) {
            const size_t i = static_cast<size_t>(3 * block);
            lines.push_back(Format("SAD%d = 0x%04X: Block %d (%s) beginnt hier; SL%d = %d Zeilen", block + 1,
                                   d[i] | d[i + 1] << 8, block + 1, ScreenBlock(org, block + 1), block + 1, d[i + 2]));
        }
        break;
    case drv::cmd::kCsrForm: {
        const int cry = At(d, 1) & 15;
        lines.push_back(Format("Cursorform: CRX = %d, %d Pixel breit; ", At(d, 0) & 15, (At(d, 0) & 15) + 1) +
                        (At(d, 1) & 0x80 ? Format("CM = 1, Blockcursor, CRY = %d: %d Zeilen hoch", cry, cry + 1)
                                         : Format("CM = 0, Unterstrich, CRY = %d: in Zeile %d der Zelle", cry, cry)));
        break;
    }
    case drv::cmd::kCsrDirRight:
        lines.push_back("Cursorrichtung: die Adresse rueckt nach jedem Speicherzugriff um eins weiter (nach rechts)");
        break;
    case drv::cmd::kOverlay: {
        static const char* const modes[] = {"OR", "XOR", "AND", "Priority-OR"};
        const int v = At(d, 0);
        // Bits 0 and 1 hold MX, bit 2 DM1, bit 3 DM2, bit 4 OV. 0x0C reads as OR, blocks 1 and 3
        // graphics, two layers.
        lines.push_back(Format("Verknuepfung der Ebenen: MX = %d (%s), DM1 = %d (Block 1 %s), DM2 = %d (Block 3 %s), "
                               "OV = %d (%s)",
                               v & 3, modes[v & 3], v >> 2 & 1, v & 4 ? "Grafik" : "Text", v >> 3 & 1,
                               v & 8 ? "Grafik" : "Text", v >> 4 & 1, v & 16 ? "drei Ebenen" : "zwei Ebenen"));
        break;
    }
    case drv::cmd::kHdotScr:
        lines.push_back(Format("Horizontale Verschiebung um %d Pixel", At(d, 0)));
        break;
    case drv::cmd::kDispOn:
    case drv::cmd::kDispOff: {
        const int v = At(d, 0);
        lines.push_back(std::string(c.Code == drv::cmd::kDispOn ? "Display ein" : "Display aus") +
                        Format("; Attribut 0x%02X:", v));
        // The attribute byte holds four fields of two bits, from the bottom up: cursor, block 1,
        // block 2, block 3. 0x56 gives 2 for the cursor, fast blinking, and 1 for each block, on.
        lines.push_back(Format("Cursor %s, Block 1 (%s) %s, Block 2 (%s) %s, Block 3 %s", CursorAttribute(v),
                               ScreenBlock(org, 1), BlockAttribute(v >> 2), ScreenBlock(org, 2), BlockAttribute(v >> 4),
                               BlockAttribute(v >> 6)));
        break;
    }
    case drv::cmd::kCsrW:
        lines.push_back(Format("Cursoradresse 0x%04X: ", At(d, 0) | At(d, 1) << 8) +
                        (memoryFollows ? "hier beginnt das folgende Schreiben"
                                       : "der Cursor steht an der eingestellten Position"));
        break;
    case drv::cmd::kMWrite:
        lines.push_back(Format("Speicher schreiben: %s, %zu Bytes ab 0x%04X", BlockNames(c.What).text, d.size(),
                               c.Address & 0xFFFF));
        break;
    default:
        lines.push_back(Format("Befehl 0x%02X", c.Code));
        break;
    }
    return lines;
}

// A marker byte before each value, 1 for a command and 0 for data, keeps a command with one
// parameter apart from two commands with the same bytes. Label and address of a block do not enter
// the digest. The arithmetic wraps at 64 bits, as FNV-1a needs.
uint64_t Digest(const std::vector<BusCommand>& commands)
{
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
    auto add = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (const BusCommand& c : commands) {
        add(1);
        add(c.Code);
        for (uint8_t b : c.Data) {
            add(0);
            add(b);
        }
    }
    return h;
}

void AppendBytes(std::string& out, const std::vector<uint8_t>& bytes)
{
    // Rows hold 16 bytes. The test for the last byte comes first, so no comma follows it even when
    // it ends a full row: 17 bytes give a row of 16 and a row of one. Empty input appends nothing.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0)
            out += "    ";
        static const char hex[] = "0123456789ABCDEF";
        out += "0x";
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
        out += i + 1 == bytes.size() ? "\n" : i % 16 == 15 ? ",\n" : ", ";
    }
}

} // namespace

// The bytes come from the commands alone; the state supplies the wording for organisation and
// character set. Both must therefore describe the same initialisation, or the comments in the
// generated file contradict its data.
std::string CHeader(const DisplayState& state, const std::vector<BusCommand>& commands)
{
    const uint8_t org = state.Organisation;
    // The guard follows from the bytes sent: the same export included twice is taken once, while
    // different exports get different guards, barring a hash collision. The cast matches %llX
    // whatever type uint64_t is.
    const std::string guard = Format("DISPLAYTEST_%016llX_H", static_cast<unsigned long long>(Digest(commands)));
    std::string out;
    out.reserve(160000);
    // The generated texts write umlauts out, so the output stays plain ASCII. Text placed inside
    // these C comments must not contain the closing comment mark.
    out += "/* Display-Initialisierung als C-Quelltext (C99), erzeugt vom G242CX5R1AC Display-Testprogramm.\n"
           " *\n";
    out += Format(" * Organisation: %s; Zeichensatz: %s", OrganisationName(org),
                  state.UserDefined ? "benutzerdefiniert" : "intern");
    if (state.UserDefined)
        out += Format(", Zelle %d x %d Pixel", state.CharSet.Width, state.CharSet.Height);
    out += ".\n"
           " * displaytest_send() schickt dem SED1330-Controller dieselben Bytes in derselben Reihenfolge wie\n"
           " * \"Display initialisieren\" im Programm: command() fuer ein Befehlsbyte (A0 = 1), data() fuer ein\n"
           " * Parameter- oder Datenbyte (A0 = 0). Beispiel:\n"
           " *\n"
           " *   static void lcd_command(uint8_t b) { ... A0 = 1, b auf D0..D7, /WR-Puls ... }\n"
           " *   static void lcd_data(uint8_t b)    { ... A0 = 0, b auf D0..D7, /WR-Puls ... }\n"
           " *   displaytest_send(lcd_command, lcd_data);\n"
           " *\n"
           " * Alles hier ist static: mehrere Exporte in verschiedenen .c-Dateien einer Firmware stoeren einander\n"
           " * nicht. Zwei Exporte in derselben .c-Datei: in einem davon \"displaytest_\" und \"DISPLAYTEST_\"\n"
           " * durch ein eigenes Praefix ersetzen (z. B. \"start_\" und \"START_\").\n"
           " */\n";
    out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stddef.h>\n#include <stdint.h>\n\n";

    // The memory writes as arrays, in the order they are sent; so are parameters beyond the eight a table
    // row holds (an initialisation sends none).
    std::vector<std::string> arrays(commands.size());
    // Counts by the identifier without its number, so the second text page becomes
    // displaytest_text_page_2 and a third would become displaytest_text_page_3.
    std::map<std::string, int> uses;
    for (size_t i = 0; i < commands.size(); ++i) {
        const BusCommand& c = commands[i];
        // An MWRITE without data does not count as memory, because C99 has no arrays of length
        // zero. It falls through the next test and becomes an ordinary row without parameters.
        const bool memory = c.Code == drv::cmd::kMWrite && !c.Data.empty();
        if (!memory && c.Data.size() <= 8)
            continue;
        const Names names = memory ? BlockNames(c.What) : Names{"params", "PARAMS", "Parameter"};
        std::string identifier = std::string("displaytest_") + names.identifier;
        std::string macro = std::string("DISPLAYTEST_") + names.macro;
        // A block sent twice gets a number of its own.
        if (const int n = ++uses[identifier]; n > 1) {
            identifier += Format("_%d", n);
            macro += Format("_%d", n);
        }
        // A name entered here also tells the second loop that the bytes lie in an array; an empty
        // entry means they go into the row itself.
        arrays[i] = identifier;
        if (memory) {
            out += Format("/* %s: %zu Bytes, im Displayspeicher ab Adresse 0x%04X. */\n", names.text, c.Data.size(),
                          c.Address & 0xFFFF);
            out += Format("#define %s_ADDRESS 0x%04Xu\n", macro.c_str(), c.Address & 0xFFFF);
        } else {
            out += Format("/* %s von %s (0x%02X): %zu Bytes. */\n", names.text, CommandName(c.Code), c.Code,
                          c.Data.size());
        }
        // In %zuu the last u is literal: 9600 bytes print as 9600u, an unsigned constant in C.
        out += Format("#define %s_SIZE %zuu\n", macro.c_str(), c.Data.size());
        out += Format("static const uint8_t %s[%s_SIZE] = {\n", identifier.c_str(), macro.c_str());
        AppendBytes(out, c.Data);
        out += "};\n\n";
    }

    // The 8 of params must agree with the limit in the loop above, which moves longer parameter
    // lists into arrays. size is 16 bits wide, so one array can hold up to 65535 bytes.
    out += "/* Ein Schritt: das Befehlsbyte, seine Parameter, bei MWRITE die Speicherbytes. */\n"
           "struct displaytest_step {\n"
           "    uint8_t command;\n"
           "    uint8_t count;          /* Parameter in params */\n"
           "    uint8_t params[8];\n"
           "    const uint8_t *data;    /* MWRITE: die Bytes, sonst NULL */\n"
           "    uint16_t size;\n"
           "};\n\n"
           "/* Alle Befehle der Initialisierung in der Reihenfolge, in der das Programm sie sendet. */\n"
           "static const struct displaytest_step displaytest_steps[] = {\n";
    for (size_t i = 0; i < commands.size(); ++i) {
        const BusCommand& c = commands[i];
        // Looks one command ahead, with the index checked first; for the last command nothing
        // follows. Meaning uses it to tell a CSRW that opens a memory write from one that places
        // the cursor.
        const bool memoryFollows = i + 1 < commands.size() && commands[i + 1].Code == drv::cmd::kMWrite;
        const std::vector<std::string> meaning = Meaning(c, org, memoryFollows);
        out += Format("    /* %s (0x%02X): ", CommandName(c.Code), c.Code) + meaning.front();
        for (size_t k = 1; k < meaning.size(); ++k)
            out += "\n     *   " + meaning[k];
        out += " */\n";
        if (!arrays[i].empty()) {
            // With the bytes in an array, count is 0 and the generated sender skips params;
            // pointer and size carry the data.
            out += Format("    { 0x%02X, 0, { 0 }, %s, %zuu },\n", c.Code, arrays[i].c_str(), c.Data.size());
            continue;
        }
        const size_t count = c.Data.size();
        std::string params;
        for (size_t k = 0; k < count; ++k)
            params += Format("%s0x%02X", k ? ", " : "", c.Data[k]);
        // Without parameters the braces get a single 0, since C99 does not allow an empty
        // initialiser; count is still 0, so that byte is not sent.
        out += Format("    { 0x%02X, %zu, { %s }, NULL, 0 },\n", c.Code, count, count ? params.c_str() : "0");
    }
    // A row has its bytes either in params or behind data, so one of the two inner loops runs zero
    // times. A NULL data pointer always comes with size 0 and is not read.
    out += "};\n\n"
           "/* Sendet alles in der Reihenfolge des Programms ueber die beiden Funktionen der Firmware. Die\n"
           " * Namen hier drinnen tragen das Praefix: sie verdecken keine gleichnamigen der Firmware (-Wshadow). */\n"
           "static inline void displaytest_send(void (*displaytest_command)(uint8_t), void (*displaytest_data)(uint8_t))\n"
           "{\n"
           "    size_t displaytest_i;\n"
           "    uint16_t displaytest_k;\n"
           "    for (displaytest_i = 0; displaytest_i < sizeof displaytest_steps / sizeof displaytest_steps[0]; ++displaytest_i) {\n"
           "        const struct displaytest_step *displaytest_s = &displaytest_steps[displaytest_i];\n"
           "        displaytest_command(displaytest_s->command);\n"
           "        for (displaytest_k = 0; displaytest_k < displaytest_s->count; ++displaytest_k)\n"
           "            displaytest_data(displaytest_s->params[displaytest_k]);\n"
           "        for (displaytest_k = 0; displaytest_k < displaytest_s->size; ++displaytest_k)\n"
           "            displaytest_data(displaytest_s->data[displaytest_k]);\n"
           "    }\n"
           "}\n\n"
           "#endif /* " + guard + " */\n";
    return out;
}

} // namespace content
