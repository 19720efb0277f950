// SPDX-License-Identifier: GPL-3.0-or-later
#include "modulecheck.h"

#include "commands.h"

#include <algorithm>
#include <cstdio>

namespace drv {

namespace {

std::string Hex2(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFF);
    return text;
}

std::string Hex4(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFF);
    return text;
}

std::string Kilobytes(unsigned bytes) { return std::to_string(bytes / 1024) + " KB"; }

// The program's pages reach 0x557F and its character patterns start at 0xF000 (0x7000 on 32 KB).
constexpr unsigned kNeededBytes = 0x8000;

// The last byte before the status reads: neither all ones nor all zeros nor a status value.
constexpr uint8_t kLastBeforeStatus = cmd::kCsrDirRight;

struct MarchElement {
    bool down;
    int expect; // -1: nothing read
    int write;  // -1: nothing written
};
// March C-: ⇑(w0) ⇑(r0,w1) ⇑(r1,w0) ⇓(r0,w1) ⇓(r1,w0) ⇑(r0), 0 = 0x00 and 1 = 0xFF.
constexpr MarchElement kMarch[] = {{false, -1, 0x00}, {false, 0x00, 0xFF}, {false, 0xFF, 0x00},
                                   {true, 0x00, 0xFF},  {true, 0xFF, 0x00},  {false, 0x00, -1}};
constexpr int kMarchElements = static_cast<int>(std::size(kMarch));

} // namespace

ModuleCheck::ModuleCheck(Bus& bus, BusReader* reader, std::function<void()> restore, LineWhere where)
    : bus_(bus), reader_(reader), restore_(std::move(restore)), where_(std::move(where))
{
}

void ModuleCheck::Run()
{
    while (!Done())
        RunSome();
}

int ModuleCheck::Percent() const
{
    if (notChecked_)
        return 0;
    if (cancelled_ && stoppedAt_ >= 0)
        return stoppedAt_; // left where it stopped
    if (Done())
        return 100;
    const unsigned size = memoryBytes_ ? memoryBytes_ : 0x8000;
    const int blocks = static_cast<int>((size + kBlock - 1) / kBlock);
    const int marchPieces = kMarchElements * blocks;
    const int statusPieces = static_cast<int>((kStatusReads + kStatusPiece - 1) / kStatusPiece);
    const int total = 1 + statusPieces + 2 + marchPieces + 1;
    return std::min(99, 100 * piecesDone_ / total);
}

std::string ModuleCheck::LineName(int line) const
{
    if (line < 8)
        return "D" + std::to_string(line);
    return line == kLineWr ? "/WR" : line == kLineA0 ? "A0" : "/RD";
}

std::string ModuleCheck::Where(int line) const
{
    const std::string where = where_ ? where_(line) : std::string();
    return where.empty() ? std::string() : " (" + where + ")";
}

void ModuleCheck::Fail(std::string line)
{
    Say(std::move(line), Kind::Fault);
    fault_ = true;
    phase_ = wrote_ && !stopWrites_ ? Phase::Restore : Phase::Done;
    if (wrote_ && stopWrites_)
        Say("Das Display wurde nicht neu initialisiert: solange das Modul beim Schreiben selbst treiben kann, sendet "
            "die Prüfung nichts mehr.",
            Kind::Note);
    if (phase_ == Phase::Done)
        Say("Ergebnis: Fehler gefunden.", Kind::Note);
}

void ModuleCheck::NotCheckable(std::string why)
{
    Say(std::move(why), Kind::Fault);
    notChecked_ = true;
    phase_ = Phase::Done;
    Say("Ergebnis: nicht geprüft – die Prüfung konnte nicht laufen, das Modul ist weder als gut noch als fehlerhaft "
        "erkannt.",
        Kind::Note);
}

std::string ModuleCheck::Headline() const
{
    if (!Done())
        return "Die Prüfung läuft …";
    if (notChecked_)
        return "Nicht geprüft.";
    if (cancelled_)
        return "Abgebrochen.";
    if (lost_)
        return "Nicht zu Ende geprüft.";
    if (fault_)
        return "Fehler gefunden.";
    return Virtual() ? "Nur das virtuelle Modul geprüft – kein echtes Modul." : "Alle Prüfungen bestanden.";
}

size_t ModuleCheck::Changes(const std::vector<uint8_t>& reads) const
{
    size_t changes = 0;
    for (size_t i = 1; i < reads.size(); ++i)
        changes += reads[i] != reads[i - 1];
    return changes;
}

bool ModuleCheck::Fetch()
{
    if (reader_->Fetch())
        return true;
    lost_ = true;
    Fail("Lesen fehlgeschlagen: " + reader_->ReadError());
    return false;
}

void ModuleCheck::Address(int address)
{
    Command(cmd::kCsrW);
    bus_.WriteAddress(address);
}

void ModuleCheck::RunSome()
{
    if (cancelled_ && phase_ != Phase::Restore && phase_ != Phase::Done) {
        stoppedAt_ = Percent();
        Say("Abgebrochen.", Kind::Note);
        phase_ = wrote_ ? Phase::Restore : Phase::Done;
    }
    switch (phase_) {
    case Phase::Start: Start(); break;
    case Phase::Status: Status(); break;
    case Phase::DataLines: DataLines(); break;
    case Phase::Memory: Memory(); break;
    case Phase::March: MarchPiece(); break;
    case Phase::Restore: Restore(); break;
    case Phase::Done: return;
    }
    ++piecesDone_;
    bus_.Flush();
}

void ModuleCheck::Start()
{
    if (!reader_) {
        // Nothing is written: there is nothing to check and nothing to put back.
        NotCheckable("Der Parallelport hat in dieser Verdrahtung keine /RD-Leitung: das Modul lässt sich hier nicht "
             "prüfen; die Prüfung geht über einen FT232H (--ftdi) oder GPIO-Leitungen (--gpio) mit /RD.");
        return;
    }
    if (const std::string problem = reader_->ReadProblem(); !problem.empty()) {
        NotCheckable(problem);
        return;
    }
    // A back end that failed before (an adapter pulled since): nothing can be checked.
    if (!reader_->Fetch()) {
        NotCheckable(reader_->ReadError());
        return;
    }
    reader_->HoldReads(0); // a check before may have held /RD longer
    if (Virtual())
        Say("Geprüft wird das virtuelle Modul der Simulation, kein echtes Modul: ohne Zugriff auf ein Modul zeigt die "
            "Prüfung hier nur, was ein gesundes Modul meldet.",
            Kind::Note);
    // SYSTEM SET alone gives the controller its line timing, which the status flag D6 follows. Its code survives
    // most broken data lines (the other commands of a set-up could turn into SLEEP IN), and a short line
    // (C/R 8 bytes) in a long one (TC/R 64) keeps a blanking part however one data line is broken.
    wrote_ = true;
    Command(cmd::kSystemSet);
    for (uint8_t p : {0x30, 0x07, 0x07, 0x07, 0x3F, 0xEF, 0x28, 0x00})
        Data(p);
    Command(kLastBeforeStatus);
    lastWritten_ = kLastBeforeStatus;
    status_.assign(kStatusReads, 0);
    statusDone_ = 0;
    phase_ = Phase::Status;
}

void ModuleCheck::Status()
{
    const size_t n = std::min<size_t>(kStatusPiece, kStatusReads - statusDone_);
    reader_->Read(false, status_.data() + statusDone_, n);
    if (!Fetch())
        return;
    statusDone_ += n;
    if (statusDone_ < kStatusReads)
        return;

    const size_t changes = Changes(status_);
    uint8_t others = 0; // bits other than the flag (D6) that ever changed
    for (size_t i = 1; i < status_.size(); ++i)
        others |= static_cast<uint8_t>((status_[i] ^ status_[i - 1]) & ~0x40);
    const uint8_t first = status_.front();
    const std::string reads = std::to_string(status_.size());
    if (changes == 0) {
        // Nobody drives the bus (it floats high or keeps the last byte): perhaps a module slower than /RD.
        if ((first == lastWritten_ || first == 0xFF) && SlowModule())
            return;
        // The status has only the flag; other bits that read 1 come from the wiring, and with them the
        // commands arrive changed, so the controller never got its SYSTEM SET.
        const uint8_t ones = static_cast<uint8_t>(first & ~0x40);
        if (first != 0xFF && first != lastWritten_ && ones != 0) {
            std::vector<std::string> faults;
            for (int bit = 0; bit < 8; ++bit)
                if (ones >> bit & 1)
                    faults.push_back("D" + std::to_string(bit) + " liest immer 1: Leitung D" + std::to_string(bit) +
                                     " prüfen" + Where(bit) + ", Kurzschluss nach VDD? (Status immer " + Hex2(first) +
                                     ", so kommt kein Befehl richtig an)");
            for (size_t i = 0; i + 1 < faults.size(); ++i)
                Say(faults[i], Kind::Fault);
            Fail(faults.back());
            return;
        }
        if (first != lastWritten_ && StillStatus(first))
            return;
        std::string suggests;
        if (first == 0xFF)
            suggests = "alle Leitungen 1: der Bus schwebt oder liegt hoch – kein Modul, keine Versorgung, oder /RD" +
                       Where(kLineRd) + " erreicht es nicht";
        else if (first == 0x00)
            suggests = "alle Leitungen 0: keine Versorgung des Moduls, D0–D7 gegen GND, D6 liest immer 0, A0" +
                       Where(kLineA0) + " schaltet nicht, oder der Controller hat keinen Takt";
        else if (first == 0x40)
            suggests = "das Flag D6 steht bei 1: der Controller hat keinen Takt (Oszillator, Versorgung, Reset), "
                       "oder D6 liest immer 1";
        else if (first == lastWritten_)
            suggests = "das zuletzt geschriebene Byte, wie es ein offener Bus hält – kein Modul, keine Versorgung, "
                       "oder /RD" + Where(kLineRd) + " erreicht es nicht";
        else
            suggests = "ein festes Muster – /RD" + Where(kLineRd) + " und die Datenleitungen prüfen";
        Fail("Der Controller antwortet nicht: der Status ist immer " + Hex2(first) + " (" + reads + " Lesungen), " +
             suggests + ".");
        return;
    }
    if (others != 0 || changes * 2 > status_.size()) {
        // The flag's values mixed with an undriven bus: a module that answers only some of the time.
        bool flagOrUndriven = true;
        bool undriven = false;
        for (uint8_t v : status_) {
            const bool none = v == 0xFF || v == lastWritten_;
            undriven = undriven || none;
            flagOrUndriven = flagOrUndriven && (none || (v & ~0x40) == 0);
        }
        if (flagOrUndriven && undriven && SlowModule())
            return;
        Fail("Der Controller antwortet nicht sauber: der Status wechselt " +
             std::string(others ? "auch in anderen Bits als dem Flag D6" : "bei fast jeder Lesung") + " (" +
             std::to_string(changes) + " Wechsel in " + reads +
             " Lesungen), wie ein offener Bus; Versorgung, /RD und die Datenleitungen prüfen.");
        return;
    }
    Pass("Der Controller antwortet: das Statusflag D6 wechselt im Zeilentakt (" + std::to_string(changes) +
         " Wechsel in " + reads + " Lesungen).");
    phase_ = Phase::DataLines;
}

// The cursor register takes two bytes through CSRW and gives them back through CSRR with A0 = 1: that
// tells a controller standing still from A0 or D6 not switching. After CSRR again, reads with A0 = 0 give
// the status where A0 switches, and what A0 = 1 gave where it does not.
bool ModuleCheck::StillStatus(uint8_t status)
{
    // D6 alone, then all lines but D6: a line joined to or crossed with D6 comes back wrong in both.
    constexpr uint8_t kLow = 0x40;  // D6 = 1
    constexpr uint8_t kHigh = 0xBF; // D6 = 0
    Command(cmd::kCsrW);
    Data(kLow);
    Data(kHigh);
    Command(cmd::kCsrR);
    uint8_t back[2] = {};
    reader_->Read(true, back, 2);
    Command(cmd::kCsrR);
    uint8_t low[2] = {};
    reader_->Read(false, low, 2);
    if (!Fetch())
        return true;
    const std::string still = "der Status ist immer " + Hex2(status) + " in " + std::to_string(status_.size()) +
                              " Lesungen";
    if (back[0] == kLow && back[1] == kHigh) {
        Fail(std::string("Der Controller hat keinen Takt: das Statusflag D6 steht still bei ") +
             (status & 0x40 ? "1" : "0") + " (Status immer " + Hex2(status) + " in " +
             std::to_string(status_.size()) + " Lesungen), obwohl Befehle ankommen und der Cursor "
             "richtig zurückliest; Oszillator, Versorgung und Reset des Moduls prüfen, dann ob D6 mit einer anderen "
             "Datenleitung vertauscht ist (der Cursor liest dann richtig zurück, SYSTEM SET kommt aber nicht an).");
        return true;
    }
    const uint8_t wrong = static_cast<uint8_t>((back[0] ^ kLow) | (back[1] ^ kHigh));
    if (wrong == 0x40 && (back[0] & 0x40) == (back[1] & 0x40)) {
        const bool one = (back[0] & 0x40) != 0;
        Fail(std::string("D6 liest immer ") + (one ? "1" : "0") + ": Leitung D6 prüfen" + Where(6) +
             (one ? ", Kurzschluss nach VDD?" : "") + " (" + still + ", der Cursor liest " + Hex2(back[0]) + " " +
             Hex2(back[1]) + " statt " + Hex2(kLow) + " " + Hex2(kHigh) + " zurück).");
        return true;
    }
    // A bus nobody drives reads the same either way: that is no answer.
    const bool undriven = back[0] == back[1] && (back[0] == 0xFF || back[0] == cmd::kCsrR);
    if (back[0] == low[0] && back[1] == low[1] && !undriven) {
        // With A0 stuck the controller never told a command from a parameter: SYSTEM SET never arrived.
        // All zeros: nothing arrived at all, which a /WR that never rises or a broken D6 shows alike.
        // A /RD stuck low reads alike: the module drives D0-D7 all the time, the same byte, and our writes
        // collide with it. The bus read with /RD high tells it: nobody should drive it then. Another byte
        // there (the last one written, a pattern of the adapter's own pulls) is not the module's; the
        // module's byte may still be pull-downs.
        uint8_t idle[4] = {};
        const bool listened = reader_->Listen(idle, std::size(idle));
        if (!Fetch())
            return true;
        bool driven = listened && back[0] == back[1];
        bool idleFree = listened;
        for (uint8_t v : idle) {
            driven = driven && v == back[0] && v != 0xFF && v != cmd::kCsrR;
            idleFree = idleFree && v != back[0];
        }
        if (driven) {
            stopWrites_ = true;
            Fail("/RD liegt am Modul immer low: auch mit /RD high liest der Bus " + Hex2(idle[0]) + " statt des "
                 "zuletzt geschriebenen Bytes, das Modul treibt D0–D7 also ständig, auch gegen jedes Byte, das das "
                 "Programm schreibt; das kann Modul und Adapter schaden. Das Modul nicht weiter ansteuern und Leitung "
                 "/RD" + Where(kLineRd) + " prüfen (Unterbrechung, Kurzschluss nach GND). Lesen mit A0 = 1 liefert "
                 "dasselbe wie mit A0 = 0 (" + Hex2(back[0]) + " " + Hex2(back[1]) + " nach CSRR, " + still + ")" +
                 ". Ist /RD in Ordnung: " +
                 (idle[0] == 0x00 ? std::string("ebenso sähe es aus ohne Versorgung des Moduls, mit D0–D7 gegen GND "
                                                "oder mit Pull-downs an D0–D7; dann die Versorgung, ")
                                  : std::string("dann ")) +
                 "A0" + Where(kLineA0) + " und /WR" + Where(kLineWr) + " prüfen.");
            return true;
        }
        // Where the bus could not be read so, a /RD stuck low stays possible, and it is the one that harms:
        // named first.
        const bool zeros = status == 0x00 && back[0] == 0x00 && back[1] == 0x00;
        const bool rdFirst = zeros && !idleFree;
        stopWrites_ = rdFirst;
        Fail((rdFirst ? "/RD, A0 oder /WR schaltet nicht: zuerst Leitung /RD" + Where(kLineRd) +
                          " prüfen – liegt /RD am Modul immer low, treibt das Modul D0–D7 auch, während das Programm "
                          "schreibt, gegen den Adapter; das kann beiden schaden. Bis das geklärt ist, das Modul nicht "
                          "weiter ansteuern. Dann Leitung A0" + Where(kLineA0) + " prüfen, dann /WR" +
                          Where(kLineWr) + "."
                : zeros ? "A0 oder /WR schaltet nicht: Leitung A0" + Where(kLineA0) + " prüfen, dann /WR" +
                              Where(kLineWr) + "."
                        : "A0 schaltet nicht: Leitung A0" + Where(kLineA0) + " prüfen.") +
             " Lesen mit A0 = 1 liefert dasselbe wie mit A0 = 0 (" + Hex2(back[0]) + " " + Hex2(back[1]) +
             " nach CSRR, " + still + "), SYSTEM SET kam nie als Befehl an" +
             (rdFirst ? std::string(" oder das Modul treibt ständig denselben Wert") : std::string()) +
             (zeros ? "; ebenso sähe es aus ohne Versorgung des Moduls, mit D0–D7 gegen GND oder mit D6 immer 0 oder "
                      "mit einer anderen Datenleitung verbunden oder vertauscht (dann ist kein Befehlscode mehr einer)"
                    : std::string()) +
             ".");
        return true;
    }
    if (undriven && status != 0xFF) {
        // Reads with A0 = 0 driven, with A0 = 1 not: the module's /RD goes low with our A0, not our /RD.
        // Then it drives D0-D7 during every data byte we write.
        stopWrites_ = true;
        Fail("A0 und /RD sind vertauscht: das Modul antwortet nur, solange A0 low ist (Status immer " + Hex2(status) +
             ", Lesen mit A0 = 1 liefert " + Hex2(back[0]) + " " + Hex2(back[1]) + " nach CSRR wie ein Bus, den "
             "niemand treibt). So treibt das Modul D0–D7 bei jedem geschriebenen Datenbyte gegen den Adapter; das "
             "Modul nicht weiter ansteuern und die Leitungen A0" + Where(kLineA0) + " und /RD" + Where(kLineRd) +
             " am Modul prüfen und tauschen.");
        return true;
    }
    if (!undriven && back[0] != back[1]) {
        // The cursor answers, but with lines wrong: those lines, not the clock, kept SYSTEM SET from arriving.
        std::string names;
        for (int bit = 0; bit < 8; ++bit)
            if (wrong >> bit & 1)
                names += (names.empty() ? "D" : ", D") + std::to_string(bit) + Where(bit);
        Fail("Die Datenleitungen " + names + " prüfen (klemmend, verbunden oder vertauscht): der Cursor liest " +
             Hex2(back[0]) + " " + Hex2(back[1]) + " statt " + Hex2(kLow) + " " + Hex2(kHigh) + " zurück, und das "
             "Statusflag D6 steht still (" + still + "), weil SYSTEM SET so nicht richtig ankam.");
        return true;
    }
    return false;
}

// The reads give back the last byte written: no module, or one whose data come later than /RD is held.
bool ModuleCheck::SlowModule()
{
    if (holdStep_ > 0)
        return false;
    for (int step = 1; reader_->HoldReads(step); ++step) {
        std::vector<uint8_t> again(500); // some 15 flag changes at the usual pace
        reader_->Read(false, again.data(), again.size());
        if (!Fetch())
            return true;
        // Answered: the flag changes and nothing else reads 1.
        if (Changes(again) == 0 ||
            std::any_of(again.begin(), again.end(), [](uint8_t v) { return (v & ~0x40) != 0; }))
            continue;
        holdStep_ = step;
        fault_ = true;
        Say("Das Modul antwortet erst, wenn /RD länger low bleibt: " + reader_->ReadHoldText() +
                ". Mit der eingestellten Zeit liest das Programm (zumindest manchmal) einen Bus, den niemand "
                "treibt; die Prüfung läuft mit der längeren Zeit weiter.",
            Kind::Fault);
        // The status reads again from the start, now with the longer hold.
        statusDone_ = 0;
        return true;
    }
    reader_->HoldReads(0);
    return false;
}

void ModuleCheck::DataLines()
{
    Command(cmd::kCsrDirRight);
    // Walking ones, then walking zeros, each written to address 0 and read back; and the same through the
    // cursor register (CSRW, CSRR), whose codes 0x46 and 0x47 get through where a broken line turns MWRITE
    // or MREAD into another command.
    uint8_t wrote[16];
    uint8_t memory[16] = {};
    uint8_t cursor[16][2] = {};
    for (int k = 0; k < 16; ++k) {
        wrote[k] = static_cast<uint8_t>(k < 8 ? 1u << k : ~(1u << (k - 8)));
        Address(0);
        Command(cmd::kMWrite);
        Data(wrote[k]);
        Address(0);
        Command(cmd::kMRead);
        reader_->Read(true, &memory[k], 1);
        Command(cmd::kCsrW);
        Data(wrote[k]);
        Data(wrote[k]);
        Command(cmd::kCsrR);
        reader_->Read(true, cursor[k], 2);
    }
    if (!Fetch())
        return;

    // A0 stuck low: the commands arrive as data and every read gives the status, flag D6 and all.
    const uint8_t statusBits = static_cast<uint8_t>(status_.front() & ~0x40);
    int statusLike = 0;
    for (int k = 0; k < 16; ++k)
        if (memory[k] != wrote[k] && (memory[k] & ~0x40) == statusBits)
            ++statusLike;
    if (statusLike >= 14) {
        std::vector<uint8_t> again(2000);
        reader_->Read(true, again.data(), again.size());
        if (!Fetch())
            return;
        bool flag = false;
        bool others = false;
        for (size_t i = 1; i < again.size(); ++i) {
            flag = flag || ((again[i] ^ again[i - 1]) & 0x40);
            others = others || ((again[i] ^ again[i - 1]) & ~0x40);
        }
        if (flag && !others) {
            Fail("A0 schaltet nicht: Befehle kommen als Daten an und jedes Lesen liefert den Status; Leitung A0" +
                 Where(kLineA0) + " prüfen.");
            return;
        }
    }

    // The way that brought more lines back as written shows the faults.
    auto correct = [&](auto value) {
        int lines = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bool right = true;
            for (int k = 0; k < 16; ++k)
                right = right && ((value(k) ^ wrote[k]) >> bit & 1) == 0;
            lines += right;
        }
        return lines;
    };
    auto fromMemory = [&](int k) { return memory[k]; };
    auto fromCursor = [&](int k) { return cursor[k][0]; };
    // Not one line right either way though the status answered (its flag D6 switched, so SYSTEM SET
    // arrived): no read command got through, not eight broken lines. The codes of CSRW, CSRR, MWRITE and
    // MREAD set only D0-D2 beside D6.
    if (correct(fromCursor) == 0 && correct(fromMemory) == 0) {
        Fail("Die Lesebefehle kommen nicht an: keine Leitung liest zurück, was geschrieben wurde (" + Hex2(wrote[0]) +
             " geschrieben, " + Hex2(memory[0]) + " gelesen), obwohl der Status antwortet. Eine der Leitungen D0" +
             Where(0) + ", D1" + Where(1) + " oder D2" + Where(2) +
             " liest immer 0 oder ist mit einer anderen Datenleitung verbunden oder vertauscht; diese drei Leitungen "
             "prüfen.");
        return;
    }

    uint8_t got[16];
    const bool useCursor = correct(fromCursor) > correct(fromMemory);
    for (int k = 0; k < 16; ++k)
        got[k] = useCursor ? fromCursor(k) : fromMemory(k);

    std::vector<std::string> faults;
    bool stuck[8] = {};
    for (int bit = 0; bit < 8; ++bit) {
        bool one = false;
        bool zero = false;
        for (uint8_t g : got)
            (g >> bit & 1 ? one : zero) = true;
        if (one && zero)
            continue;
        stuck[bit] = true;
        faults.push_back("D" + std::to_string(bit) + " liest immer " + (one ? "1" : "0") + ": Leitung D" +
                         std::to_string(bit) + " prüfen" + Where(bit) + (one ? ", Kurzschluss nach VDD?" : "") + ".");
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) {
            if (stuck[i] || stuck[j])
                continue;
            bool same = true;
            for (uint8_t g : got)
                same = same && ((g >> i) & 1) == ((g >> j) & 1);
            if (same)
                faults.push_back("D" + std::to_string(i) + " und D" + std::to_string(j) +
                                 " sind verbunden: Kurzschluss zwischen den Leitungen D" + std::to_string(i) +
                                 Where(i) + " und D" + std::to_string(j) + Where(j) + " suchen.");
        }
    if (faults.empty())
        for (int k = 0; k < 16; ++k)
            if (got[k] != wrote[k]) {
                faults.push_back("Die Datenleitungen sind unzuverlässig: " + Hex2(wrote[k]) + " geschrieben, " +
                                 Hex2(got[k]) + " gelesen; Leitungen D0–D7 und die Masse prüfen.");
                break;
            }
    if (!faults.empty()) {
        for (size_t i = 0; i + 1 < faults.size(); ++i)
            Say(faults[i], Kind::Fault);
        Fail(faults.back());
        return;
    }
    if (!Swaps())
        return;
    Pass("Die Datenleitungen D0–D7 und A0 sind in Ordnung: keine klemmt, keine ist mit einer anderen verbunden "
         "oder vertauscht.");
    phase_ = Phase::Memory;
}

// Crossed both ways, a byte comes back as it went; the module's own arithmetic shows it. After 2^k writes
// from address 0 the cursor is 2^k on the module's lines, and CSRR reads it back through the crossing.
// Bytes written by one stepping MWRITE and read at addresses set with CSRW show the same from the other side.
bool ModuleCheck::Swaps()
{
    uint8_t cursor[8][2] = {};
    for (int k = 0; k < 8; ++k) {
        Address(0);
        Command(cmd::kMWrite);
        for (int i = 0; i < (1 << k); ++i)
            Data(0);
        Command(cmd::kCsrR);
        reader_->Read(true, cursor[k], 2);
    }
    Address(0);
    Command(cmd::kMWrite);
    for (int i = 0; i < 256; ++i)
        Data(static_cast<uint8_t>(i));
    uint8_t found[8] = {};
    for (int k = 0; k < 8; ++k) {
        Address(1 << k);
        Command(cmd::kMRead);
        reader_->Read(true, &found[k], 1);
    }
    if (!Fetch())
        return false;

    // Which of our lines each line reached: from the cursor first, then from the memory.
    int partner[8];
    bool crossed = false;
    bool odd = false;
    for (int k = 0; k < 8; ++k) {
        const bool fromCursor = cursor[k][0] != (1u << k);
        const uint8_t low = fromCursor ? cursor[k][0] : found[k];
        partner[k] = k;
        if (low == (1u << k))
            continue;
        int bit = -1;
        for (int b = 0; b < 8; ++b)
            if (low == (1u << b))
                bit = b;
        // A cursor that reads back right and memory that does not: an address line, for the memory step.
        if (bit < 0 && !fromCursor)
            continue;
        crossed = true;
        if (bit < 0)
            odd = true;
        else
            partner[k] = bit;
    }
    if (!crossed)
        return true;
    if (odd) {
        bool still = true;
        for (int k = 0; k < 8; ++k)
            still = still && cursor[k][0] == 0 && cursor[k][1] == 0;
        if (still) {
            // The patterns came back right through CSRW and CSRR (0x46, 0x47), SYSTEM SET (0x40) arrived, yet
            // MWRITE (0x42) never moves the cursor. Of the crossings that leave those three codes as they are,
            // only D1 with D2 changes MWRITE (into SCROLL, 0x44).
            Fail("D1 und D2 sind vertauscht: die Leitungen D1" + Where(1) + " und D2" + Where(2) +
                 " am Modul tauschen. Der Cursor liest die Muster richtig zurück, bleibt aber nach 1 bis 128 "
                 "geschriebenen Bytes bei 0x0000 stehen: MWRITE (0x42) kommt so als 0x44 an, CSRW und CSRR "
                 "bleiben gleich.");
            return false;
        }
        Fail("Der Cursor des Controllers liest falsch zurück (nach 1 Byte " + Hex2(cursor[0][0]) + ", nach 128 " +
             Hex2(cursor[7][0]) + "): Datenleitungen D0–D7 prüfen.");
        return false;
    }
    std::vector<std::string> faults;
    bool said[8] = {};
    for (int k = 0; k < 8; ++k) {
        if (said[k] || partner[k] == k)
            continue;
        // Follow the cycle: a pair is the usual case, three or more lines in a ring are said as such.
        std::vector<int> ring;
        for (int at = k; !said[at]; at = partner[at]) {
            said[at] = true;
            ring.push_back(at);
        }
        std::sort(ring.begin(), ring.end());
        std::string names;
        std::string wheres;
        for (size_t i = 0; i < ring.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == ring.size() ? " und " : ", ") + LineName(ring[i]);
            wheres += (i == 0 ? "" : i + 1 == ring.size() ? " und " : ", ") + LineName(ring[i]) + Where(ring[i]);
        }
        faults.push_back(names + " sind vertauscht: die Leitungen " + wheres + " am Modul tauschen" +
                         (ring.size() > 2 ? " (im Kreis)" : "") + ".");
    }
    for (size_t i = 0; i + 1 < faults.size(); ++i)
        Say(faults[i], Kind::Fault);
    Fail(faults.back());
    return false;
}

void ModuleCheck::Memory()
{
    // Distinct bytes at 0 and at each power of two: an address that lands on 0 is a mirror.
    uint8_t atZero[16] = {};
    for (int k = 0; k < 16; ++k) {
        Address(0);
        Command(cmd::kMWrite);
        Data(0x55);
        Address(1 << k);
        Command(cmd::kMWrite);
        Data(0xAA);
        Address(0);
        Command(cmd::kMRead);
        reader_->Read(true, &atZero[k], 1);
    }
    if (!Fetch())
        return;
    bool mirror[16];
    for (int k = 0; k < 16; ++k)
        mirror[k] = atZero[k] == 0xAA;
    int top = 16; // the lowest bit from which every higher one mirrors
    while (top > 0 && mirror[top - 1])
        --top;
    for (int k = 0; k < top; ++k)
        if (mirror[k] || atZero[k] != 0x55) {
            Fail(atZero[k] != 0x55 && !mirror[k]
                     ? "Der Speicher hält Adresse 0x0000 nicht (" + Hex2(atZero[k]) + " statt 0x55 gelesen): RAM "
                       "des Moduls prüfen."
                     : "Die Adressleitung VA" + std::to_string(k) + " des Controllers schaltet nicht: " +
                           Hex4(1u << k) + " landet auf 0x0000; Verbindung Controller–RAM prüfen.");
            return;
        }
    memoryBytes_ = 1u << top;
    std::string line = "Speicher: " + Kilobytes(memoryBytes_);
    if (memoryBytes_ < 0x10000)
        line += " (" + Hex4(memoryBytes_) + "–0xFFFF spiegeln 0x0000–" + Hex4(memoryBytes_ - 1) + ")";
    else
        line += " (keine Spiegelung)";
    if (memoryBytes_ < kNeededBytes) {
        // A dead address line VAk mirrors like a smaller RAM: the reads cannot tell them apart.
        Fail(line + ": zu wenig für die Seiten und den Zeichensatz des Programms, die 32 KB brauchen – oder die "
                    "Adressleitung VA" + std::to_string(top) + " des Controllers schaltet nicht (Verbindung "
                    "Controller–RAM prüfen).");
        return;
    }
    Pass(line + ".");
    element_ = 0;
    block_ = 0;
    bad_.clear();
    badBits_ = 0;
    phase_ = Phase::March;
}

void ModuleCheck::MarchPiece()
{
    const MarchElement& e = kMarch[element_];
    const unsigned size = memoryBytes_;
    const unsigned done = block_ * kBlock;
    const unsigned n = std::min(kBlock, size - done);
    if (e.expect < 0) {
        // The background, a block at a time in one stepping write each.
        Command(cmd::kCsrDirRight);
        Address(static_cast<int>(done));
        Command(cmd::kMWrite);
        for (unsigned i = 0; i < n; ++i)
            Data(static_cast<uint8_t>(e.write));
        if (done + n < size) {
            ++block_;
        } else {
            block_ = 0;
            ++element_;
        }
        return;
    }
    const unsigned first = e.down ? size - 1 - done : done;
    Command(e.down ? cmd::kCsrDirLeft : cmd::kCsrDirRight);
    Address(static_cast<int>(first));
    Command(cmd::kMRead);
    read_.resize(n);
    reader_->Read(true, read_.data(), n);
    if (e.write >= 0) {
        Address(static_cast<int>(first));
        Command(cmd::kMWrite);
        for (unsigned i = 0; i < n; ++i)
            Data(static_cast<uint8_t>(e.write));
    }
    if (!Fetch())
        return;
    for (unsigned i = 0; i < n; ++i)
        if (read_[i] != e.expect) {
            bad_.push_back(e.down ? first - i : first + i);
            badBits_ |= static_cast<uint8_t>(read_[i] ^ e.expect);
        }
    if (done + n < size) {
        ++block_;
        return;
    }
    block_ = 0;
    if (++element_ < kMarchElements)
        return;
    Command(cmd::kCsrDirRight);
    if (bad_.empty()) {
        Pass("Speichertest (March C−, 0x00 und 0xFF) über " + Kilobytes(size) + ": alle Zellen in Ordnung.");
        phase_ = Phase::Restore;
        return;
    }
    std::sort(bad_.begin(), bad_.end());
    bad_.erase(std::unique(bad_.begin(), bad_.end()), bad_.end());
    std::string bits;
    for (int b = 0; b < 8; ++b)
        if (badBits_ >> b & 1)
            bits += (bits.empty() ? "" : ", ") + std::string("D") + std::to_string(b);
    const std::string cells = bad_.size() == 1 ? "1 Zelle bei " + Hex4(bad_.front())
                                               : std::to_string(bad_.size()) + " Zellen zwischen " +
                                                     Hex4(bad_.front()) + " und " + Hex4(bad_.back());
    Fail("Speicherfehler: " + cells + " liest falsch (Bit " + bits + "): das RAM des Moduls ist in diesem Bereich "
         "defekt.");
}

void ModuleCheck::Restore()
{
    Command(cmd::kCsrDirRight);
    if (restore_)
        restore_();
    bus_.Flush();
    // A back end that failed (an adapter pulled) sent nothing of it.
    if (reader_->Fetch())
        Say("Das Display wurde neu initialisiert.", Kind::Note);
    else
        Say("Das Display wurde nicht neu initialisiert: das Modul ist nicht mehr erreichbar.", Kind::Note);
    Say(cancelled_ ? "Ergebnis: abgebrochen."
        : lost_    ? "Ergebnis: nicht zu Ende geprüft – das Lesen über den Anschluss scheiterte; ein Fehler des Moduls "
                     "ist das nicht."
        : fault_   ? "Ergebnis: Fehler gefunden."
        : Virtual() ? "Ergebnis: das virtuelle Modul der Simulation hat alle Prüfungen bestanden – ein echtes Modul "
                      "wurde nicht geprüft."
                    : "Ergebnis: alle Prüfungen bestanden.",
        Kind::Note);
    phase_ = Phase::Done;
}

std::string ModuleCheck::Report() const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\n";
    return text;
}

} // namespace drv
