// SPDX-License-Identifier: GPL-3.0-or-later
#include "ftdisink.h"

#include "linelist.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

namespace drv {

namespace {

// Turns the user's settings into a checked FtdiChoice and drives a parallel bus with it through an
// FT232H. FtdiSink opens the chip in its constructor and works out there the command bytes for the
// strobe edges. Commands are appended to buffer_ at out_ and leave only with Flush, SendWhole or
// RoundTrip; RoundTrip also copies read answers into the callers' memory. data_ and a0_ mirror the
// lines as the queued commands leave them, so Settle adds just what differs. A fault ends in Fail,
// which drops queue and chip and clears ok_ until Reopen succeeds.
constexpr const char* kDeviceForms = "i:VID:PID[:NR], s:VID:PID:SERIENNUMMER oder d:BUS/GERÄT";
constexpr const char* kPinsForm = "WR,A0[,RD[,CS[,RES]]] mit C0 … C7";
// The same size as kChunk, which OpenOnce sets as libftdi's write chunk: cut at multiples of it, a
// write consists of full USB transfers.
constexpr size_t kTransfer = 64 * 1024;

std::string_view Trim(std::string_view s) { return TrimBlanks(s); }

// An unsigned number, the whole text: decimal, or hexadecimal as lsusb shows USB ids (0403), a leading
// 0x allowed as libftdi's own strings write it.
std::optional<unsigned> Number(std::string_view s, unsigned most, int base = 10)
{
    // std::from_chars takes no 0x in base 16, so the prefix goes first. A bare "0x" is left as it
    // is and fails below, because parsing stops at the x.
    if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        s.remove_prefix(2);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // The end check refuses trailing text such as "12a". A number too big for unsigned shows in
    // ec, one that merely exceeds the caller's limit in the last comparison.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value > most)
        return std::nullopt;
    return value;
}

// The mask keeps the text at four digits, so it fits the buffer: 0x403 becomes "0403", the way
// udev rules and lsusb write an id.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

std::string UsbId(unsigned vendor, unsigned product) { return Hex4(vendor) + ":" + Hex4(product); }

} // namespace

std::string FtdiRoleName(int role)
{
    // The position is the role number, the same one that indexes FtdiChoice::pins and numbers the
    // items of the PINS text; a new role has to keep all three in step.
    static const char* const kNames[kFtdiRoles] = {"/WR", "A0", "/RD", "/CS", "RES"};
    return role >= 0 && role < kFtdiRoles ? kNames[role] : "?";
}

int FtdiChoice::LineCount() const
{
    // The eight data lines are always wired; a control line counts only when it has a pin, as -1
    // marks one left out.
    return 8 + static_cast<int>(std::count_if(pins.begin(), pins.end(), [](int p) { return p >= 0; }));
}

// Reads one of the three device forms; `error` is written only on failure. For "i:0403:6014:2" the
// two calls of field() take "0403" and "6014" and leave "2" in `rest` as the index; without the
// third part the index stays 0.
std::optional<FtdiDevice> ParseFtdiDevice(std::string_view text, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = "Ungültige FT232H-Angabe „" + std::string(text) + "“: " + why + " (Formen: " + kDeviceForms + ")";
        return std::nullopt;
    };
    FtdiDevice device;
    device.text = std::string(text);
    if (text.size() < 2 || text[1] != ':' || (text[0] != 'i' && text[0] != 's' && text[0] != 'd'))
        return fail("sie beginnt nicht mit i:, s: oder d:");
    std::string_view rest = text.substr(2);
    // Cuts the next part off `rest`. The flag tells whether a colon followed, which separates a
    // missing part from an empty one: "i:0403" has no PID at all, "i:0403:" has an empty one, and
    // each gets its own message.
    auto field = [&]() {
        const size_t colon = rest.find(':');
        std::string_view f = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        return std::pair(f, colon != std::string_view::npos);
    };
    if (text[0] == 'd') {
        device.form = FtdiDevice::Form::BusDevice;
        const size_t slash = rest.find('/');
        // Decimal with leading zeros allowed, so "001/004" gives bus 1 and address 4. Without a
        // slash the address is missing and the text is refused.
        const auto bus = Number(rest.substr(0, slash), 255);
        const auto address =
            slash == std::string_view::npos ? std::nullopt : Number(rest.substr(slash + 1), 255);
        if (!bus || !address)
            return fail("Bus und Gerät als Zahlen erwartet, wie lsusb sie zeigt (d:001/004)");
        device.bus = *bus;
        device.address = *address;
        return device;
    }
    device.form = text[0] == 'i' ? FtdiDevice::Form::Index : FtdiDevice::Form::Serial;
    const auto [vendorText, more] = field();
    const auto vendor = Number(vendorText, 0xFFFF, 16);
    if (!vendor)
        return fail("„" + std::string(vendorText) + "“ ist keine Hersteller-ID (VID)");
    if (!more)
        return fail("die Produkt-ID (PID) fehlt");
    const auto [productText, hasThird] = field();
    const auto product = Number(productText, 0xFFFF, 16);
    if (!product)
        return fail("„" + std::string(productText) + "“ ist keine Produkt-ID (PID)");
    device.vendor = *vendor;
    device.product = *product;
    if (device.form == FtdiDevice::Form::Serial) {
        if (!hasThird || rest.empty())
            return fail("die Seriennummer fehlt");
        // Everything after the second colon belongs to the serial number, further colons included.
        device.serial = std::string(rest);
    } else if (hasThird) {
        const auto index = Number(rest, 255);
        if (!index)
            return fail("„" + std::string(rest) + "“ ist keine Gerätenummer");
        device.index = *index;
    }
    return device;
}

// Checks the four texts in the order device, pins, /WR time, USB id and stops at the first bad
// one. `part` is set before each step, so after a failure `failed` names the text to blame; after
// a success it stands at UsbId and means nothing. An empty text keeps the default of FtdiChoice,
// except for the device, which is required.
std::optional<FtdiChoice> ParseFtdiChoice(std::string_view deviceText, std::string_view pinsText,
                                          std::string_view wrLowText, std::string& error, std::string_view usbIdText,
                                          FtdiText* failed)
{
    FtdiText dummy;
    FtdiText& part = failed ? *failed : dummy;
    FtdiChoice choice;
    part = FtdiText::Device;
    auto device = ParseFtdiDevice(Trim(deviceText), error);
    if (!device)
        return std::nullopt;
    choice.device = std::move(*device);

    part = FtdiText::Pins;
    pinsText = Trim(pinsText);
    if (!pinsText.empty()) {
        auto fail = [&](const std::string& why) {
            error = "Ungültige FT232H-Belegung „" + std::string(pinsText) + "“: " + why + " (Form: " + kPinsForm + ")";
            return std::nullopt;
        };
        const std::vector<std::string_view> items = SplitCommaList(pinsText);
        if (items.size() < kFtdiRequiredRoles || items.size() > kFtdiRoles)
            return fail("2 bis 5 Leitungen erwartet, " + std::to_string(items.size()) + " angegeben");
        // Once the user gives pins, none of the defaults survive: with "C0,C1" the roles /RD, /CS
        // and RES are unconnected, not on their default pins.
        choice.pins.fill(-1);
        for (size_t role = 0; role < items.size(); ++role) {
            std::string_view item = items[role];
            const std::string name = FtdiRoleName(static_cast<int>(role));
            if (item.empty() || item == "-") {
                // An empty item or "-" skips an optional role so that a later one can still be
                // named: "C0,C1,-,C3" wires /CS without /RD.
                if (role < kFtdiRequiredRoles)
                    return fail("die Leitung für " + name + " fehlt");
                continue;
            }
            std::string_view digits = item;
            if (digits.front() == 'C' || digits.front() == 'c')
                digits.remove_prefix(1);
            // Up to 9 is read although only C0 to C7 can be used, so C8 and C9 get the more exact
            // message below. The length check refuses "C07", which would parse as 7.
            const auto bit = Number(digits, 9);
            if (!bit || digits.size() != 1)
                return fail("„" + std::string(item) + "“ (" + name + ") ist keine ACBUS-Leitung");
            if (*bit > 7)
                return fail("C" + std::to_string(*bit) + " (" + name + ") lässt sich im MPSSE-Betrieb nicht schalten");
            choice.pins[role] = static_cast<int>(*bit);
        }
        // Compares each role with the ones before it. The test for >= 0 comes first because
        // several unconnected roles share the value -1.
        for (int role = 0; role < kFtdiRoles; ++role)
            for (int other = 0; other < role; ++other)
                if (choice.pins[role] >= 0 && choice.pins[other] == choice.pins[role]) {
                    error = "ACBUS-Leitung C" + std::to_string(choice.pins[role]) + " ist doppelt vergeben (" +
                            FtdiRoleName(other) + " und " + FtdiRoleName(role) + ")";
                    return std::nullopt;
                }
    }

    part = FtdiText::WrLow;
    wrLowText = Trim(wrLowText);
    if (!wrLowText.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(wrLowText.data(), wrLowText.data() + wrLowText.size(), value);
        if (ec != std::errc() || end != wrLowText.data() + wrLowText.size() || value < 1 || value > kFtdiMaxWrLow) {
            error = "Ungültige /WR-Dauer „" + std::string(wrLowText) + "“: 1 bis " + std::to_string(kFtdiMaxWrLow) +
                    " GPIO-Befehle erwartet (Vorgabe " + std::to_string(kFtdiDefaultWrLow) + ")";
            return std::nullopt;
        }
        choice.wrLow = value;
    }

    part = FtdiText::UsbId;
    usbIdText = Trim(usbIdText);
    if (!usbIdText.empty()) {
        const size_t colon = usbIdText.find(':');
        const auto vendor = Number(usbIdText.substr(0, colon), 0xFFFF, 16);
        const auto product =
            colon == std::string_view::npos ? std::nullopt : Number(usbIdText.substr(colon + 1), 0xFFFF, 16);
        // A vendor of 0 is refused because ownVendor 0 means that no such id was given; OpenOnce
        // would then ignore the setting.
        if (!vendor || !product || *vendor == 0) {
            error = "Ungültige USB-ID „" + std::string(usbIdText) + "“ für den FT232H: VID:PID erwartet, wie lsusb sie "
                    "zeigt (z. B. 1234:5678)";
            return std::nullopt;
        }
        choice.device.ownVendor = *vendor;
        choice.device.ownProduct = *product;
    }
    return choice;
}

FtdiSink::FtdiSink(FtdiChoice choice, FtdiOpener opener, Sleep sleep)
    : choice_(std::move(choice)), opener_(std::move(opener)), sleep_(std::move(sleep))
{
    if (!sleep_)
        sleep_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Reads start with the same low time as writes. Open leaves readLow_ alone, so a longer hold
    // found by HoldReads survives a Reopen.
    readLow_ = choice_.wrLow;
    Open();
}

FtdiSink::~FtdiSink() = default;

// Leaves a working connection untouched and otherwise tries a fresh open; the result tells whether
// the sink is usable now. Open clears error_ first, so the text left behind is that of the new
// attempt and not the "verloren" message set just before.
bool FtdiSink::Reopen()
{
    // Pulled and plugged in again while idle: nothing has failed yet, but the chip is another one now.
    if (ok_ && !chip_->Present())
        Fail("Verbindung zum FT232H " + choice_.device.text + " verloren: der Adapter wurde abgezogen");
    if (!ok_) {
        chip_.reset();
        Open();
    }
    return ok_;
}

void FtdiSink::Open()
{
    // The mirrors must equal what the start sequence below puts on the pins, D0-D7 and A0 low.
    // Otherwise Settle would take a needed change for one already made.
    data_ = wantData_ = 0;
    a0_ = false;
    control_ = 0;
    error_.clear();
    FtdiOpened opened = opener_(choice_.device);
    if (!opened.chip) {
        Fail(OpenMessage(opened));
        return;
    }
    chip_ = std::move(opened.chip);

    // The mask of a role's pin, 0 when unconnected, so that an unwired role drops out of every
    // level below without a test of its own.
    auto bit = [&](int role) {
        return choice_.pins[role] >= 0 ? static_cast<uint8_t>(1u << choice_.pins[role]) : uint8_t(0);
    };
    // A 1 makes the pin an output; ACBUS pins without a role stay inputs. With C0 to C4 in role
    // order direction_ is 0x1F.
    direction_ = 0;
    for (int role = 0; role < kFtdiRoles; ++role)
        direction_ |= bit(role);
    // /WR and /RD high, /CS low, A0 as the port says.
    high_[0] = static_cast<uint8_t>(bit(kFtdiWr) | bit(kFtdiRd) | bit(kFtdiRes));
    // One command sets all eight ACBUS pins, so every level has to carry the idle state of the
    // others. With C0 to C4 in role order high_ is 0x15 and 0x17, lowLevel_ 0x14 and 0x16,
    // readLevel_ 0x11 and 0x13.
    high_[1] = static_cast<uint8_t>(high_[0] | bit(kFtdiA0));
    lowSize_ = 3 * static_cast<size_t>(choice_.wrLow);
    for (int a0 = 0; a0 < 2; ++a0) {
        lowLevel_[a0] = static_cast<uint8_t>(high_[a0] & ~bit(kFtdiWr));
        readLevel_[a0] = static_cast<uint8_t>(high_[a0] & ~bit(kFtdiRd));
        rise_[a0] = {kMpsseSetHigh, high_[a0], direction_, 0};
        // Two versions of the falling edge for each A0: `moved` is for an A0 that has just changed
        // and first sets it with /WR still high, so the address is stable before the strobe.
        for (int moved = 0; moved < 2; ++moved) {
            Edge& edge = fall_[a0][moved];
            edge.bytes.fill(0);
            size_t at = 0;
            auto put = [&](uint8_t level) {
                edge.bytes[at++] = kMpsseSetHigh;
                edge.bytes[at++] = level;
                edge.bytes[at++] = direction_;
            };
            if (moved)
                put(high_[a0]);
            // Repeating the same level is the delay: each command keeps /WR low a little longer.
            // With a wrLow of 2 the edge has 6 bytes, or 9 when A0 moved.
            for (int i = 0; i < choice_.wrLow; ++i)
                put(lowLevel_[a0]);
            edge.size = at;
        }
    }
    buffer_.resize(kSendAt);
    out_ = buffer_.data();
    // Room is kept for two of the longest sequences of RiseAfterChange, 6 bytes from Settle, the
    // low time and 3 for the rise, plus 16 spare. With a wrLow of 2 full_ lies 2 * 15 + 16 = 46
    // bytes before kSendAt.
    full_ = buffer_.data() + kSendAt - 2 * (6 + lowSize_ + 3) - 16;

    // The pins come up idle with RES low; 1 ms later RES goes high for good. D0-D7 after /WR is high.
    const uint8_t start[] = {kMpsseSetHigh, static_cast<uint8_t>(high_[0] & ~bit(kFtdiRes)), direction_,
                             kMpsseSetLow, 0x00, 0xFF};
    std::memcpy(buffer_.data(), start, sizeof start);
    if (!Send(sizeof start))
        return;
    // RES is released in a write of its own: in one buffer with the start sequence the two levels
    // would follow each other at once and the pause would not lie between them.
    if (bit(kFtdiRes)) {
        sleep_(1);
        const uint8_t release[] = {kMpsseSetHigh, high_[0], direction_};
        std::memcpy(buffer_.data(), release, sizeof release);
        if (!Send(sizeof release))
            return;
    }
    // Set only after the start sequence went through. Until then Flush and the reads return early,
    // and a failed Send is left in error_ without a call of report_.
    ok_ = true;
    Listen();
}

void FtdiSink::Flush()
{
    if (!ok_)
        return;
    // Changes of data or A0 that no strobe has carried out yet go along, with /WR kept at the
    // level the port last asked for.
    out_ = Settle(out_, (control_ & kWrBit) != 0);
    const size_t used = static_cast<size_t>(out_ - buffer_.data());
    if (used > 0 && Send(used))
        out_ = buffer_.data();
}

// Appends at most 6 bytes at `out`, for which the caller must have room, and returns the new end;
// the caller has to store it in out_. The mirrors are updated at once, so commands written here
// must not be dropped while the chip stays open.
uint8_t* FtdiSink::Settle(uint8_t* out, bool wrLow)
{
    const uint8_t data = wantData_;
    const bool a0 = (control_ & kA0Bit) != 0;
    if (data != data_) {
        data_ = data;
        out[0] = kMpsseSetLow;
        out[1] = data;
        out[2] = 0xFF;
        out += 3;
    }
    if (a0 != a0_) {
        a0_ = a0;
        out[0] = kMpsseSetHigh;
        // The command restates /WR along with A0, hence `wrLow`: the wrong level here would make a
        // strobe edge out of a mere address change.
        out[1] = wrLow ? lowLevel_[a0] : high_[a0];
        out[2] = direction_;
        out += 3;
    }
    return out;
}

// A change while /WR is low (never from the bus) gets its full setup time before the edge.
void FtdiSink::RiseAfterChange()
{
    uint8_t* out = Settle(out_, true);
    // Index 0, the edge without a leading high level: /WR is already low, and a high level first
    // would end the strobe before the new data had its time. a0_ is read after Settle has brought
    // it up to date.
    const Edge& low = fall_[a0_][0];
    std::memcpy(out, low.bytes.data(), low.size);
    out += low.size;
    out[0] = kMpsseSetHigh;
    out[1] = high_[a0_];
    out[2] = direction_;
    out_ = out + 3;
}

// Sends the full 64 KiB blocks and moves the rest to the front: of 150000 bytes 131072 go out and
// 18928 stay. After a failure nothing is moved, as Fail has already set out_ back to the start.
uint8_t* FtdiSink::SendWhole()
{
    const size_t used = static_cast<size_t>(out_ - buffer_.data());
    const size_t whole = used / kTransfer * kTransfer;
    if (Send(whole)) {
        std::memmove(buffer_.data(), buffer_.data() + whole, used - whole);
        out_ = buffer_.data() + (used - whole);
    }
    return out_;
}

// Writes the first `size` bytes of buffer_ and leaves out_ to the caller. On false the chip is
// already destroyed and the queue dropped, so callers must return without touching either. Trips
// and bytes are counted for a failed write too.
bool FtdiSink::Send(size_t size)
{
    std::string detail;
    const FtdiFault fault = chip_->Write(buffer_.data(), size, detail);
    ++traffic_.trips;
    traffic_.sent += size;
    if (fault == FtdiFault::None)
        return true;
    const std::string& name = choice_.device.text;
    // Taken before Fail clears ok_: report_ is for a connection that was working, while a failure
    // during Open is left in error_.
    const bool running = ok_;
    Fail(fault == FtdiFault::Unplugged
             ? "Verbindung zum FT232H " + name +
                   " verloren: der Adapter wurde abgezogen; wieder einstecken und " + retryAdvice_
             : "Schreiben zum FT232H " + name + " fehlgeschlagen: " + detail + "; " + retryAdvice_);
    if (running && report_)
        report_(error_);
    return false;
}

std::string FtdiSink::LineWhere(int line) const
{
    if (line >= 0 && line < 8)
        return "FT232H ADBUS" + std::to_string(line) + ", Breakout D" + std::to_string(line);
    const int role = line == 8 ? kFtdiWr : line == 9 ? kFtdiA0 : kFtdiRd;
    const int pin = choice_.pins[role];
    if (pin < 0)
        return {};
    return "FT232H ACBUS" + std::to_string(pin) + ", Breakout C" + std::to_string(pin);
}

// Sets how long reads keep /RD low; step 0 goes back to wrLow. False means that nothing changed:
// the step is outside 0 to 3, or kFtdiMaxWrLow caps the new value to the one already in use, so
// trying it again would bring nothing.
bool FtdiSink::HoldReads(int step)
{
    // 2, 4, 8 times WRLOW, and at least as long as that from the default (a short WRLOW set by hand).
    const int shift = std::clamp(step, 0, 3);
    const int longer = step == 0 ? choice_.wrLow
                                 : std::min(kFtdiMaxWrLow, std::max(choice_.wrLow, kFtdiDefaultWrLow) << shift);
    if (step < 0 || step > 3 || (step > 0 && longer == readLow_))
        return false;
    readLow_ = longer;
    return true;
}

std::string FtdiSink::ReadHoldText() const
{
    // Each command is counted as 50/3 ns and the result rounded up to whole nanoseconds: 4
    // commands give 67, 8 give 134.
    return "mit /RD " + std::to_string(readLow_) + " statt " + std::to_string(choice_.wrLow) +
           " GPIO-Befehle low (etwa " + std::to_string((readLow_ * 50 + 2) / 3) + " ns bei voller Geschwindigkeit) "
           "antwortet es; dafür WRLOW=" + std::to_string(readLow_) + " im Abschnitt FTDI der Einstellungsdatei "
           "eintragen (es gilt für /WR und /RD)";
}

std::string FtdiSink::ReadProblem() const { return FtdiReadProblem(choice_); }

// Needs only the settings and no open chip. Read and Listen make the same test but give no text,
// so this is where the reason comes from.
std::string FtdiReadProblem(const FtdiChoice& choice)
{
    if (choice.pins[kFtdiRd] < 0)
        return "/RD ist am FT232H nicht angeschlossen: in der Einstellungsdatei im Abschnitt FTDI bei PINS die "
               "dritte Leitung angeben (z. B. PINS=C0,C1,C2,C3,C4) und /RD des Moduls dort anschließen";
    return {};
}

// Only queues the reads. `into` holds zeros until a round trip fills it, so the memory must stay
// valid until Fetch, or until a failure has dropped the queue.
void FtdiSink::Read(bool a0, uint8_t* into, size_t count) { Reads(a0, into, count, true); }

// Samples D0-D7 with the timing of a real read but with /RD left high, which shows what the lines
// carry when no read is asked for. True means that the reads were started, not that the answers
// are there; they come with Fetch.
bool FtdiSink::Listen(uint8_t* into, size_t count)
{
    if (!ok_ || choice_.pins[kFtdiRd] < 0)
        return false;
    Reads(true, into, count, false);
    return true;
}

void FtdiSink::Reads(bool a0, uint8_t* into, size_t count, bool strobe)
{
    // Cleared before any check, so the caller gets zeros rather than old memory when /RD is
    // unwired or the connection fails.
    std::fill(into, into + count, uint8_t(0));
    if (!ok_ || choice_.pins[kFtdiRd] < 0 || count == 0)
        return;
    // The bus always ends a byte with /WR high; a port left with /WR low (never by the bus) is raised first,
    // so /WR and /RD are never low together.
    if (control_ & kWrBit)
        PortWrite(static_cast<uint16_t>(base_ + 2), static_cast<uint8_t>(control_ & ~kWrBit));
    out_ = Settle(out_, false);
    // One read takes the repeated low commands, one byte for the sample and 3 for the rise: 16
    // bytes with a readLow_ of 4.
    const size_t perRead = 3 * static_cast<size_t>(readLow_) + 1 + 3;
    const size_t turnarounds = 2 * 3 * kFtdiTurnaround + 6;
    const uint8_t dir = direction_;
    for (size_t done = 0; done < count;) {
        // Reads queued by earlier calls count towards the limit. With a limit of 1000 and 600
        // waiting, the first slice is 400, which fills the trip and runs it; the next slice starts
        // from zero.
        const size_t n = std::min(count - done, kFtdiReadsPerTrip - pendingReads_);
        // At most 1000 reads (under 800 KB) go into the 1 MiB buffer after what is left of the writes.
        if (static_cast<size_t>(out_ - buffer_.data()) + n * perRead + turnarounds + 16 > buffer_.size()) {
            out_ = SendWhole();
            if (!ok_)
                return;
        }
        uint8_t* out = out_;
        auto put = [&](uint8_t command, uint8_t value, uint8_t direction) {
            out[0] = command;
            out[1] = value;
            out[2] = direction;
            out += 3;
        };
        // D0-D7 let go before /RD falls; A0 settles with /WR and /RD high, the same command repeated for time.
        put(kMpsseSetLow, data_, 0x00);
        for (int k = 0; k <= kFtdiTurnaround; ++k)
            put(kMpsseSetHigh, high_[a0], dir);
        for (size_t i = 0; i < n; ++i) {
            // Without `strobe` the same number of commands is sent with /RD high, so the timing
            // stays equal. The sample follows while the level still holds, and only then does /RD
            // rise.
            for (int k = 0; k < readLow_; ++k)
                put(kMpsseSetHigh, strobe ? readLevel_[a0] : high_[a0], dir);
            *out++ = kMpsseReadLow;
            put(kMpsseSetHigh, high_[a0], dir);
        }
        // Driven again only once /RD has risen and the controller has let go.
        for (int k = 0; k < kFtdiTurnaround; ++k)
            put(kMpsseSetHigh, high_[a0], dir);
        // The same data_ as before the reads, so the mirror still holds and the next Settle need
        // not send it again.
        put(kMpsseSetLow, data_, 0xFF);
        out_ = out;
        // Records where the reads left A0. control_ keeps the port's own value, so the next Settle
        // puts A0 back if the two differ.
        a0_ = a0;
        pending_.push_back({into + done, n});
        pendingReads_ += n;
        done += n;
        if (pendingReads_ == kFtdiReadsPerTrip && !RoundTrip())
            return;
    }
}

// Sends all that is queued and waits for one answer byte per queued read. A false result has
// already gone through Fail, and the callers' buffers then keep their zeros.
bool FtdiSink::RoundTrip()
{
    if (!ok_)
        return false;
    *out_++ = kMpsseSendNow;
    // The command just added makes the chip hand over its answers at once instead of holding them
    // for the latency timer.
    const size_t used = static_cast<size_t>(out_ - buffer_.data());
    if (!Send(used))
        return false;
    out_ = buffer_.data();
    answers_.resize(pendingReads_);
    std::string detail;
    const FtdiFault fault = answers_.empty() ? FtdiFault::None : chip_->Read(answers_.data(), answers_.size(), detail);
    traffic_.received += answers_.size();
    size_t at = 0;
    // The chip answers in the order of the commands, so the bytes are dealt out in the order in
    // which the reads were queued.
    if (fault == FtdiFault::None)
        for (const Pending& p : pending_) {
            std::memcpy(p.into, answers_.data() + at, p.count);
            at += p.count;
        }
    pending_.clear();
    pendingReads_ = 0;
    if (fault == FtdiFault::None)
        return true;
    const std::string& name = choice_.device.text;
    Fail(fault == FtdiFault::Unplugged
             ? "Verbindung zum FT232H " + name + " verloren: der Adapter wurde abgezogen; wieder einstecken und " +
                   retryAdvice_
             : "Lesen vom FT232H " + name + " fehlgeschlagen: " + detail + "; " + retryAdvice_);
    if (report_)
        report_(error_);
    return false;
}

// Completes the reads queued so far. With none waiting it sends nothing: writes in the buffer stay
// there until Flush or the next round trip.
bool FtdiSink::Fetch()
{
    if (!ok_)
        return false;
    if (pendingReads_ == 0)
        return true;
    return RoundTrip();
}

// The one way into the failed state. The queued reads go first, since they point into callers'
// memory that may not outlive this. Afterwards chip_ is null, so code that uses it has to check
// ok_ before.
void FtdiSink::Fail(std::string message)
{
    pending_.clear();
    pendingReads_ = 0;
    error_ = std::move(message);
    ok_ = false;
    Listen();
    out_ = buffer_.data();
    chip_.reset(); // gives the adapter back to the kernel's serial driver
}

std::string FtdiSink::OpenMessage(const FtdiOpened& opened) const
{
    const FtdiDevice& d = choice_.device;
    const std::string name = "FT232H " + d.text;
    switch (opened.fault) {
    case FtdiFault::NotFound: {
        std::string what;
        if (d.form == FtdiDevice::Form::BusDevice) {
            char where[48];
            std::snprintf(where, sizeof where, "an Bus %03u, Gerät %03u", d.bus, d.address);
            what = "kein USB-Gerät " + std::string(where);
        } else if (d.form == FtdiDevice::Form::Serial) {
            what = "kein USB-Gerät " + UsbId(d.vendor, d.product) + " mit der Seriennummer „" + d.serial + "“";
        } else if (d.index > 0) {
            what = "kein USB-Gerät " + UsbId(d.vendor, d.product) + " mit der Nummer " + std::to_string(d.index) +
                   " (gezählt ab 0)";
        } else {
            what = "kein USB-Gerät " + UsbId(d.vendor, d.product) + " angeschlossen";
        }
        return name + " nicht gefunden: " + what + "; lsusb zeigt die angeschlossenen Geräte (ein FT232H meldet sich als 0403:6014)";
    }
    case FtdiFault::NoPermission: {
        // The ids come from the device found and not from the settings: the d: form names none,
        // and the rule must match what is really plugged in.
        const std::string rule = "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + Hex4(opened.vendor) +
                                 "\", ATTR{idProduct}==\"" + Hex4(opened.product) +
                                 "\", TAG+=\"uaccess\"";
        return "Keine Berechtigung für " + opened.detail + " (" + name +
               "): das Paket bringt dafür die udev-Regel /usr/lib/udev/rules.d/60-displaytest-ft232h.rules mit; ohne das "
               "Paket als root die Zeile " + rule +
               " in /etc/udev/rules.d/60-displaytest-ft232h.rules eintragen; danach den Adapter neu einstecken";
    }
    case FtdiFault::Busy:
        return name + " belegt von " + (opened.detail.empty() ? "einem anderen Programm" : opened.detail) +
               ": das andere Programm beenden, dann die Druckerschnittstelle neu wählen";
    case FtdiFault::SerialBusy:
        return name + " wird als serielle Schnittstelle " + opened.detail + " benutzt" +
               (opened.holder.empty() ? std::string() : " (von " + opened.holder + ")") +
               ": das Programm, das sie offen hält, beenden, dann die Druckerschnittstelle neu wählen";
    case FtdiFault::NotFt232h:
        return d.text + " ist kein FT232H, sondern " +
               (opened.detail.empty() ? "das USB-Gerät " + UsbId(opened.vendor, opened.product)
                                      : "ein " + opened.detail) +
               ": das Programm steuert nur den FT232H (USB-ID 0403:6014" +
               (opened.vendor == 0x0403 ? std::string(")")
                                        : "; einen FT232H, dem sein EEPROM eine andere ID gibt, nennt USBID=" +
                                              UsbId(opened.vendor, opened.product) +
                                              " im Abschnitt FTDI der Einstellungsdatei)");
    case FtdiFault::Unplugged:
        return name + " wurde beim Öffnen abgezogen: wieder einstecken und die Druckerschnittstelle neu wählen";
    case FtdiFault::Failed:
    case FtdiFault::None:
        // An opener that returns neither a chip nor a fault ends up here as well and gets the
        // general text below.
        break;
    }
    return name + " lässt sich nicht öffnen: " + (opened.detail.empty() ? "unbekannter Fehler" : opened.detail);
}

std::string FtdiSink::Description() const
{
    return "FT232H " + choice_.device.text + ", " + std::to_string(choice_.LineCount()) + " Leitungen";
}

// Null only when one of the texts is wrong. A device that cannot be opened still gives a sink, one
// that is not ok and holds the reason, so that Reopen can try again later.
std::unique_ptr<FtdiSink> MakeFtdiSink(std::string_view device, std::string_view pins, std::string_view wrLow,
                                       std::string& error, std::string_view usbId, FtdiText* failed)
{
    auto choice = ParseFtdiChoice(device, pins, wrLow, error, usbId, failed);
    if (!choice)
        return nullptr;
    return std::make_unique<FtdiSink>(std::move(*choice));
}

} // namespace drv
