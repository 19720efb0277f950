// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpiosink.h"

#include "linelist.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace drv {

namespace {

constexpr const char* kGpioForm = "CHIP[:D0,D1,D2,D3,D4,D5,D6,D7,WR,A0[,RD[,CS[,RES]]]]";

std::string_view Trim(std::string_view s) { return TrimBlanks(s); }

} // namespace

// A role is an index shared by this table, GpioChoice::lines, DefaultGpioLines and the header pins
// in LineWhere, so the order must be the same in all four.
std::string GpioRoleName(int role)
{
    static const char* const kNames[kGpioRoles] = {"D0", "D1", "D2", "D3", "D4",  "D5", "D6",
                                                   "D7", "/WR", "A0", "/RD", "/CS", "RES"};
    return role >= 0 && role < kGpioRoles ? kNames[role] : "?";
}

// Lines left at -1 are not wired and don't count: the default set gives 13, the same set without
// /CS 12.
int GpioChoice::LineCount() const
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](int l) { return l >= 0; }));
}

// In role order, D0 first and RES last. LineWhere compares a choice with this whole array before
// it names header pins, so a change here needs the same change in its pin table.
std::array<int, kGpioRoles> DefaultGpioLines()
{
    // Physical pins 7, 11, 13, 15, 29, 31, 33, 35; /WR 37, A0 40, /RD 38, /CS 36, RES 32.
    return {4, 17, 27, 22, 5, 6, 13, 19, 26, 21, 20, 16, 12};
}

// Checks the form only. A line given twice is found by GpioLineConflict, a line the chip doesn't
// have by GpioSink::Open.
std::optional<GpioChoice> ParseGpioChoice(std::string_view text, std::string& error)
{
    const std::string quoted = "„" + std::string(text) + "“";
    auto fail = [&](const std::string& why) {
        error = "Ungültige GPIO-Angabe " + quoted + ": " + why + " (Form: " + kGpioForm + ")";
        return std::nullopt;
    };
    GpioChoice choice;
    const size_t colon = text.find(':');
    // Without a colon, substr takes the whole text as the chip, and the default lines follow
    // below.
    choice.chip = std::string(Trim(text.substr(0, colon)));
    if (choice.chip.empty())
        return fail("kein Chip angegeben");
    if (colon == std::string_view::npos) {
        choice.lines = DefaultGpioLines();
        return choice;
    }
    std::string_view rest = text.substr(colon + 1);
    if (Trim(rest).empty())
        return fail("nach dem Doppelpunkt keine Leitungen angegeben");
    const std::vector<std::string_view> items = SplitCommaList(rest);
    if (items.size() < kGpioRequiredRoles || items.size() > kGpioRoles)
        return fail("10 bis 13 Leitungen erwartet, " + std::to_string(items.size()) + " angegeben");
    choice.lines.fill(-1);
    for (size_t role = 0; role < items.size(); ++role) {
        const std::string_view item = items[role];
        const std::string name = GpioRoleName(static_cast<int>(role));
        if (item.empty() || item == "-") {
            if (role < kGpioRequiredRoles)
                return fail("die Leitung für " + name + " fehlt");
            continue;
        }
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // The number must fill the whole item, so "12a" is refused; "-5" is too, since an unsigned
        // value takes no sign. The upper bound keeps the cast to int from going negative.
        if (ec != std::errc() || end != item.data() + item.size() || value > 65535)
            return fail("„" + std::string(item) + "“ (" + name + ") ist keine Leitungsnummer");
        choice.lines[role] = static_cast<int>(value);
    }
    return choice;
}

std::string GpioLineConflict(const GpioChoice& choice)
{
    for (int role = 0; role < kGpioRoles; ++role)
        for (int other = 0; other < role; ++other)
            if (choice.lines[role] >= 0 && choice.lines[other] == choice.lines[role])
                return "GPIO-Leitung " + std::to_string(choice.lines[role]) + " ist doppelt vergeben (" +
                       GpioRoleName(other) + " und " + GpioRoleName(role) + ")";
    return {};
}

// Open does the whole start, including the reset pulse, so the constructor returns only after it.
// Without a chip Ok() is false and Error() has no message from here.
GpioSink::GpioSink(std::unique_ptr<GpioChip> chip, const GpioChoice& choice, Sleep sleep) : chip_(std::move(chip))
{
    if (!sleep)
        sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    ok_ = chip_ && Open(choice, sleep);
}

// The groups are released while chip_ is still open; as a member it is destroyed only after this
// body.
GpioSink::~GpioSink()
{
    if (chip_)
        for (int group : groups_)
            chip_->Release(group);
}

// Gives back every group and empties the list, so the destructor doesn't release them again. It
// leaves ok_ alone: the constructor sets it from Open's result, and Reads clears it itself. Groups
// exist only when there is a chip, so chip_ isn't checked.
void GpioSink::Fail(std::string message)
{
    error_ = std::move(message);
    for (int group : groups_)
        chip_->Release(group);
    groups_.clear();
}

bool GpioSink::Open(const GpioChoice& choice, const Sleep& sleep)
{
    name_ = chip_->Name();
    lineCount_ = choice.LineCount();
    const unsigned available = chip_->LineCount();
    // Everything is checked before the first request, so a refusal leaves the module untouched.
    if (std::string conflict = GpioLineConflict(choice); !conflict.empty()) {
        Fail(conflict);
        return false;
    }
    for (int role = 0; role < kGpioRoles; ++role) {
        const int line = choice.lines[role];
        if (line < 0)
            continue;
        // The cast can't turn a negative number into a large one, as those were skipped above. On
        // a chip with 54 lines, 53 passes and 54 is refused.
        if (static_cast<unsigned>(line) >= available) {
            Fail("GPIO-Leitung " + std::to_string(line) + " (" + GpioRoleName(role) + ") gibt es auf " + name_ +
                 " nicht: der Chip hat die Leitungen 0 bis " + std::to_string(available - 1));
            return false;
        }
    }
    // For wired roles only, as the line number is used as an offset. It serves the check before
    // the first request and the search for a culprit after a failed one.
    auto busyMessage = [&](int role) -> std::optional<std::string> {
        const auto holder = chip_->Holder(static_cast<unsigned>(choice.lines[role]));
        if (!holder)
            return std::nullopt;
        return "GPIO-Leitung " + std::to_string(choice.lines[role]) + " (" + GpioRoleName(role) + ") auf " + name_ +
               " belegt von " + (holder->empty() ? std::string("einem anderen Programm") : "„" + *holder + "“");
    };
    for (int role = 0; role < kGpioRoles; ++role)
        if (choice.lines[role] >= 0)
            if (auto busy = busyMessage(role)) {
                Fail(*busy);
                return false;
            }

    // Requests the wired ones of the given roles as one group. Returns the group's number, -1 when
    // none of them is wired, or -2 after a failed request, with Fail already called. Required
    // roles therefore test for < 0, optional ones for -2.
    auto request = [&](std::initializer_list<std::pair<int, int>> rolesAndLevels) {
        std::vector<unsigned> offsets;
        std::vector<int> levels;
        for (const auto& [role, level] : rolesAndLevels)
            if (choice.lines[role] >= 0) {
                offsets.push_back(static_cast<unsigned>(choice.lines[role]));
                levels.push_back(level);
            }
        if (offsets.empty())
            return -1;
        const int group = chip_->Request(offsets, levels);
        if (group >= 0) {
            // Recorded at once, so a failure in a later step of Open gives this group back too.
            groups_.push_back(group);
            return group;
        }
        // Taken between the check and the request: name the holder if we can.
        std::optional<std::string> busy;
        for (const auto& [role, level] : rolesAndLevels)
            if (!busy && choice.lines[role] >= 0)
                busy = busyMessage(role);
        Fail(busy ? *busy
                  : "GPIO-Leitungen auf " + name_ + " können nicht angefordert werden: " + std::strerror(-group));
        return -2;
    };
    // /WR high first, so nothing is strobed while the other lines come up.
    wrGroup_ = request({{kGpioWr, 1}});
    if (wrGroup_ < 0)
        return false;
    // D0-D7, then A0: SendBusSlow and busLines_ rely on this order, since levels are matched to
    // lines by position.
    busGroup_ = request({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {kGpioA0, 0}});
    if (busGroup_ < 0)
        return false;
    // Idle levels: /RD high, /CS low, so the module stays selected. /RD comes first, as Reads
    // expects in its level arrays. Neither needs to be wired, so -1 is no failure here.
    rdGroup_ = request({{kGpioRd, 1}, {kGpioCs, 0}});
    if (rdGroup_ == -2)
        return false;
    lines_ = choice.lines;
    rdWired_ = choice.lines[kGpioRd] >= 0;
    csWired_ = choice.lines[kGpioCs] >= 0;
    for (int role = 0; role < 8; ++role)
        dataLines_.push_back(static_cast<unsigned>(choice.lines[role]));
    // A0 goes last, which lets Reads pick it out with back() and request the whole bus again in
    // the old order.
    busLines_ = dataLines_;
    busLines_.push_back(static_cast<unsigned>(choice.lines[kGpioA0]));
    // RES is requested last and starts low, so the reset begins only when all other lines stand at
    // their idle levels.
    const int resGroup = request({{kGpioRes, 0}});
    if (resGroup == -2)
        return false;
    if (resGroup >= 0) {
        // A power-on reset: 1 ms low, then high for good.
        sleep(1);
        const int high = 1;
        chip_->Set(resGroup, &high);
    }
    return true;
}

// Puts all nine bus lines out in one request, whichever of them changed. For wantData_ 0x41,
// levels[0] and levels[6] are 1. Afterwards data_ and a0_ hold what was sent, and Reads takes the
// byte to restore from data_.
void GpioSink::SendBusSlow()
{
    int levels[9];
    for (int bit = 0; bit < 8; ++bit)
        levels[bit] = (wantData_ >> bit) & 1;
    levels[8] = wantA0_ ? 1 : 0;
    chip_->Set(busGroup_, levels);
    data_ = wantData_;
    a0_ = wantA0_;
}

std::string GpioSink::LineWhere(int line) const
{
    // An unknown role or one that isn't wired gives an empty text.
    if (line < 0 || line >= kGpioRoles || lines_[line] < 0)
        return {};
    std::string where = "GPIO " + std::to_string(lines_[line]);
    // The header pin where the lines are the README's Raspberry Pi set.
    static const int kHeaderPins[kGpioRoles] = {7, 11, 13, 15, 29, 31, 33, 35, 37, 40, 38, 36, 32};
    // Every line must match: /RD then reads "GPIO 20, Pin 38 der 40-poligen Leiste". A single line
    // that differs drops the pin from all answers, as the wiring is then no longer the known one.
    if (lines_ == DefaultGpioLines())
        where += ", Pin " + std::to_string(kHeaderPins[line]) + " der 40-poligen Leiste";
    return where;
}

std::string GpioSink::ReadProblem() const
{
    // The choice itself isn't kept, so one is rebuilt from the chip's name and the lines to share
    // GpioReadProblem's text.
    GpioChoice choice;
    choice.chip = name_;
    choice.lines = lines_;
    return GpioReadProblem(choice);
}

std::string GpioReadProblem(const GpioChoice& choice)
{
    if (choice.lines[kGpioRd] < 0)
        return "/RD ist an den GPIO-Leitungen nicht angeschlossen: bei --gpio (oder LINES im Abschnitt GPIO der "
               "Einstellungsdatei) die elfte Leitung für /RD angeben, z. B. --gpio " + choice.chip +
               ":4,17,27,22,5,6,13,19,26,21,20, und /RD des Moduls dort anschließen";
    return {};
}

// Raises /WR if it is low, swaps the bus group for D0-D7 as inputs and A0 as an output of its own,
// samples `count` bytes, then takes the bus back as outputs. Without `strobe` the steps are the
// same, but /RD isn't touched. After a failure the bytes read so far stay in `into` and the rest
// are 0.
void GpioSink::Reads(bool a0, uint8_t* into, size_t count, bool strobe)
{
    // Cleared before the checks, so a caller gets zeros, not old memory, when nothing is read. A
    // stored readError_ makes later calls end here as well.
    std::fill(into, into + count, uint8_t(0));
    if (!ok_ || !rdWired_ || count == 0 || !readError_.empty())
        return;
    // Each failure says what failed; after one the back end stops, and D0-D7 stay inputs unless /RD is
    // known to be high.
    auto fail = [&](const std::string& what, int err) {
        readError_ = "GPIO-Leitungen auf " + name_ + ": " + what + ": " + std::strerror(-err);
        // This releases all groups, the inputs among them, so a return through `fail` needs no
        // cleaning up of its own.
        Fail(readError_);
        ok_ = false;
    };
    // The bus ends every byte with /WR high; never /RD low beside a low /WR.
    if (wrLow_) {
        const int high = 1;
        if (const int rc = chip_->Set(wrGroup_, &high); rc < 0)
            return fail("/WR lässt sich vor dem Lesen nicht auf high setzen", rc);
        wrLow_ = false;
    }
    auto forget = [&](int group) {
        // The number must leave groups_ together with the release: the chip may hand it out again,
        // and Fail or the destructor would then release it twice.
        chip_->Release(group);
        groups_.erase(std::remove(groups_.begin(), groups_.end(), group), groups_.end());
    };
    // The kernel gives a held line to no second request, not even from the same program, so the
    // outputs must go before the same lines can become inputs.
    forget(busGroup_);
    busGroup_ = -1;
    const int dataGroup = chip_->RequestInput(dataLines_);
    if (dataGroup < 0)
        return fail("D0–D7 lassen sich nicht als Eingänge anfordern", dataGroup);
    groups_.push_back(dataGroup);
    // A0's request returns once the line is set: the next request (/RD low) comes a request's time later,
    // about 0.24 µs on the build PC (bench_check: 884,000 requests in 0.21 s) and a few µs on a Raspberry Pi,
    // well over the 100 ns A0 needs.
    const int a0Group = chip_->Request({busLines_.back()}, {a0 ? 1 : 0});
    if (a0Group < 0)
        return fail("A0 lässt sich nicht anfordern", a0Group);
    groups_.push_back(a0Group);
    const int low[2] = {0, 0};
    // Matches the order of rdGroup_. When /CS isn't wired the group has one line, and the second
    // entry goes unused.
    const int high[2] = {1, 0}; // /RD, /CS held low
    int levels[8];
    for (size_t i = 0; i < count; ++i) {
        if (const int rc = strobe ? chip_->Set(rdGroup_, low) : 0; rc < 0) {
            // Where /RD stands now is not known: raised if it can be, D0-D7 stay inputs.
            chip_->Set(rdGroup_, high);
            return fail("/RD lässt sich nicht auf low setzen", rc);
        }
        int rc = 0;
        // Repeated samples are what stretches /RD low. Each overwrites `levels`, so only the last
        // counts: with holdGets_ at 4, the fourth. A failed sample ends the loop.
        for (int k = 0; k < holdGets_ && rc == 0; ++k)
            rc = chip_->Get(dataGroup, levels);
        // /RD goes up before rc is looked at, so a failed sample doesn't leave it low.
        if (const int up = strobe ? chip_->Set(rdGroup_, high) : 0; up < 0)
            return fail("/RD lässt sich nach dem Lesen nicht wieder auf high setzen (D0–D7 bleiben Eingänge, damit "
                        "nichts gegen das Modul treibt)",
                        up);
        if (rc < 0)
            return fail("die Pegel von D0–D7 lassen sich nicht lesen", rc);
        uint8_t value = 0;
        // levels[0] is D0 and goes to bit 0: the levels 1,0,0,0,0,0,1,0 give 0x41.
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<uint8_t>(value | (levels[bit] ? 1 : 0) << bit);
        into[i] = value;
    }
    forget(dataGroup);
    forget(a0Group);
    // D0-D7 drive again only now that /RD is high, two releases and a request later (at least three
    // requests' time, several µs on a Raspberry Pi); A0 stays where the read had it until the next byte.
    std::vector<int> busLevels;
    for (int bit = 0; bit < 8; ++bit)
        busLevels.push_back((data_ >> bit) & 1);
    busLevels.push_back(a0 ? 1 : 0);
    // A0 keeps the read's level, so a0_ has to follow it or it would no longer match the pin.
    a0_ = a0;
    // The levels are in the order of busLines_, A0 last. The new group may have another number
    // than the old one, hence the assignment.
    busGroup_ = chip_->Request(busLines_, busLevels);
    if (busGroup_ < 0)
        return fail("D0–D7 lassen sich nach dem Lesen nicht wieder als Ausgänge anfordern", busGroup_);
    groups_.push_back(busGroup_);
}

bool GpioSink::HoldReads(int step)
{
    static const int kGets[] = {1, 4, 16, 64};
    if (step < 0 || step > 3)
        return false;
    // Applies to all reads from now on until the next call; a step outside 0 to 3 changes nothing.
    holdGets_ = kGets[step];
    return true;
}

std::string GpioSink::ReadHoldText() const
{
    return "mit /RD für " + std::to_string(holdGets_) + " Abfragen der Leitungen statt einer low antwortet es; für "
           "GPIO gibt es keine Einstellung dafür (jede Flanke ist schon eine Anfrage an den Kernel): Kabellänge, "
           "Versorgung und Pegelwandler prüfen, sonst das Modul über einen FT232H mit größerem WRLOW betreiben";
}

std::string GpioSink::Description() const
{
    // Counts the wired lines of the choice, not those of the chip: the default set gives "GPIO
    // gpiochip0, 13 Leitungen".
    return "GPIO " + name_ + ", " + std::to_string(lineCount_) + " Leitungen";
}

std::unique_ptr<GpioSink> OpenGpio(std::string_view choiceText, std::string& error)
{
    const auto choice = ParseGpioChoice(choiceText, error);
    if (!choice)
        return nullptr;
    // A fault of the text itself comes first, before the chip is even looked for.
    if (error = GpioLineConflict(*choice); !error.empty())
        return nullptr;
    auto chip = OpenGpioChip(choice->chip, error);
    if (!chip)
        return nullptr;
    auto sink = std::make_unique<GpioSink>(std::move(chip), *choice);
    if (!sink->Ok()) {
        // Copied before the return destroys the sink, which owns the message and closes the chip
        // with it.
        error = sink->Error();
        return nullptr;
    }
    return sink;
}

} // namespace drv
