// SPDX-License-Identifier: GPL-3.0-or-later
#include "srfile.h"

#include "busscan.h"
#include "zipdirectory.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sim {
namespace {

// A real metadata text is a few hundred bytes, a 64-channel one a few kilobytes.
constexpr zip_uint64_t kMaxMetadataBytes = 64 * 1024;
// The entry must come out as "2" once trimmed, so this leaves room for line ends and blanks around
// it and little else.
constexpr zip_uint64_t kMaxVersionBytes = 16;
// Upper bound for one read of samples, and so for the work done between two looks at the cancel
// flag. Decode rounds it down to whole samples.
constexpr size_t kReadBytes = 256 * 1024;

// Carries a finished German message from wherever a check fails up to Read, which turns it into
// the result's error. It does not derive from std::exception, so a handler for that type would
// miss it.
struct SessionError {
    std::string message;
};

// Being [[noreturn]], it may stand as the last statement of a function that returns a value, as at
// the end of Wire.
[[noreturn]] void Fail(std::string message) { throw SessionError{std::move(message)}; }

std::string Quote(std::string_view s) { return QuoteExcerpt(s); }

// Turns libzip's error codes into messages for the user. Codes without a case of their own count
// as a damaged archive, so there is a text for whatever libzip reports.
std::string ZipReason(int code)
{
    switch (code) {
    case ZIP_ER_NOZIP: return "Die Datei ist kein vollständiges ZIP-Archiv (abgeschnitten oder beschädigt).";
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC: return "Das ZIP-Archiv der sigrok-Sitzung ist beschädigt.";
    case ZIP_ER_COMPNOTSUPP: return "Das ZIP-Archiv ist mit einem nicht unterstützten Verfahren komprimiert.";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return "Das ZIP-Archiv ist verschlüsselt.";
    case ZIP_ER_MEMORY: return "Zu wenig Speicher für diese Aufzeichnung.";
    case ZIP_ER_NOENT:
    case ZIP_ER_OPEN: return "Die Datei kann nicht geöffnet werden.";
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: return "Die Datei kann nicht gelesen werden.";
    default: return "Das ZIP-Archiv der sigrok-Sitzung ist beschädigt.";
    }
}

[[noreturn]] void FailZip(zip_error_t* error)
{
    // The code has to be read before zip_error_fini releases the error. The caller must not finish
    // it again, and cannot, since Fail throws.
    const int code = zip_error_code_zip(error);
    zip_error_fini(error);
    Fail(ZipReason(code));
}

// zip_discard rather than zip_close: the archive is only read, so nothing is to be written back.
// It also frees the source that the archive took over.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// An entry has to be closed before its archive is discarded. The functions here keep each handle
// as a local while the archive belongs to a caller further up, which gives that order even when
// Fail unwinds.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

EntryFile OpenEntry(zip_t* zip, zip_uint64_t index)
{
    // Flag 0 asks for the unpacked data. When this fails there is no file handle to ask, so the
    // reason comes from the archive.
    EntryFile file(zip_fopen_index(zip, index, 0));
    if (!file)
        Fail(ZipReason(zip_error_code_zip(zip_get_error(zip))));
    return file;
}

// Reads into `buffer` up to its size; the count read, 0 at the end.
size_t ReadSome(zip_file_t* file, uint8_t* buffer, size_t size)
{
    // The count is signed because -1 reports an error; it has to be tested before the cast, which
    // would make a huge size of it.
    const zip_int64_t n = zip_fread(file, buffer, size);
    if (n < 0)
        Fail(ZipReason(zip_error_code_zip(zip_file_get_error(file))));
    return static_cast<size_t>(n);
}

// A small entry read whole, but no more than `limit` bytes of it however much it inflates to.
std::string ReadSmall(zip_t* zip, const char* name, zip_uint64_t limit, const std::string& tooBig)
{
    const zip_int64_t index = zip_name_locate(zip, name, 0);
    if (index < 0)
        Fail(std::string("Die Datei ist keine sigrok-Sitzung: im ZIP-Archiv fehlt „") + name + "“.");
    EntryFile file = OpenEntry(zip, static_cast<zip_uint64_t>(index));
    // The one byte beyond the limit tells "exactly full" from "too big". With a limit of 16 the
    // buffer holds 17: an entry of 16 bytes ends with have = 16 and passes, a longer one reaches
    // 17 and is refused, and the rest of it is never unpacked.
    std::string text(static_cast<size_t>(limit) + 1, '\0');
    size_t have = 0;
    // A single read may deliver less than asked for, so reading goes on until the buffer is full
    // or the entry ends.
    while (have < text.size()) {
        const size_t n = ReadSome(file.get(), reinterpret_cast<uint8_t*>(text.data()) + have, text.size() - have);
        if (n == 0)
            break;
        have += n;
    }
    if (have > limit)
        Fail(tooBig);
    // Cuts off the zero bytes the buffer was filled with; they would otherwise count as text.
    text.resize(have);
    return text;
}

// Returns a view into the caller's text, which has to outlive it. Text of nothing but blanks gives
// an empty view; past that test a last non-blank character must exist, so the length cannot wrap.
std::string_view Trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// A decimal number of at most nine digits without a leading zero; -1 for anything else.
long Index(std::string_view s)
{
    // Nine digits stay below 2^31, so the value fits a long of 32 bits and the int of
    // Probe::number. Refusing a leading zero keeps one spelling per number ("01" is not a second
    // "1") and rules out 0, so a result is either -1 or at least 1.
    if (s.empty() || s.size() > 9 || s[0] == '0')
        return -1;
    long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "24 MHz", "1.5 MHz", "100 kHz", "20 Hz", also "1000000" or "8M": samples per second, -1 when unreadable.
double SampleRate(std::string_view text)
{
    // Splits the text into a number and a unit. "100 kHz" gives "100" and "kHz", the k makes the
    // factor 1e3, "Hz" remains, and the result is 100000. A sign or an exponent is not taken: "-5"
    // has no number, and "2e6" leaves the unknown unit "e6".
    size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        ++i;
    const std::string number(text.substr(0, i));
    // strtod stops quietly at the first character it cannot use, so "1.2.3" would pass as 1.2
    // without the check for a second point.
    if (number.empty() || number.size() > 20 || number.front() == '.' || number.back() == '.' ||
        std::count(number.begin(), number.end(), '.') > 1)
        return -1;
    std::string_view unit = Trim(text.substr(i));
    double factor = 1;
    if (!unit.empty() && unit != "Hz") {
        // There is no small m: "mHz" is refused rather than taken for mega.
        static const std::pair<char, double> prefixes[] = {{'k', 1e3}, {'K', 1e3}, {'M', 1e6}, {'G', 1e9}, {'T', 1e12}};
        // 0 stands for "no prefix matched" until the loop finds one. What follows the prefix must
        // be nothing or "Hz", so "8M" is read and "8Mb" is not.
        factor = 0;
        for (const auto& [p, f] : prefixes)
            if (unit[0] == p)
                factor = f;
        unit.remove_prefix(1);
        if (factor == 0 || !(unit.empty() || unit == "Hz"))
            return -1;
    }
    const double rate = std::strtod(number.c_str(), nullptr) * factor;
    // A rate of 0 is passed on as it is; ParseMetadata has its own message for it, apart from the
    // one for unreadable text.
    return std::isfinite(rate) ? rate : -1;
}

struct Probe {
    int number = 0; // 1-based: bit number - 1 of a sample
    std::string name;
};

// What holds once ParseMetadata has returned: capturefile is not empty, unitsize is 1 to 8, and
// probes are sorted by number, without duplicates and within the bits of a sample. The strings are
// copies, since the text they come from is a temporary in ReadArchive.
struct Metadata {
    std::string capturefile;
    int unitsize = 0;
    double samplerate = 0; // 0: none given
    std::vector<Probe> probes;
};

std::string AtMetadataLine(size_t line)
{
    return "„metadata“ der sigrok-Sitzung, Zeile " + std::to_string(line) + ": ";
}

// Works in two passes: the lines one by one, then checks on what they add up to. Form is checked
// in every section, but keys count in "[device 1]" alone. If capturefile, unitsize or samplerate
// is repeated, the last one holds.
Metadata ParseMetadata(std::string_view text)
{
    Metadata meta;
    bool inDevice = false, sawDevice = false;
    std::string unitsizeText;
    size_t lineNo = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        // A last line without a line break ends at the end of the text; pos then lies one past it
        // and the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank lines and comments are skipped, so that the number in a message is
        // the one an editor shows.
        ++lineNo;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                Fail(AtMetadataLine(lineNo) + Quote(line) +
                     " ist keine Abschnittsüberschrift.");
            // Any other heading switches the section off again, while sawDevice stays set once the
            // section has been met.
            inDevice = line == "[device 1]";
            sawDevice = sawDevice || inDevice;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            Fail(AtMetadataLine(lineNo) + Quote(line) +
                 " ist keine Zeile „Name=Wert“.");
        // Comes after the test for "=", so a malformed line is refused in the other sections too.
        if (!inDevice)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        const std::string_view value = Trim(line.substr(eq + 1));
        if (key == "capturefile") {
            meta.capturefile = value;
        } else if (key == "unitsize") {
            unitsizeText = value;
            const long n = Index(value);
            // -1 marks a value that is there but out of range, apart from the 0 of a missing one.
            // The refusal waits until after the loop and quotes the text kept in unitsizeText.
            meta.unitsize = n >= 1 && n <= 8 ? static_cast<int>(n) : -1;
        } else if (key == "samplerate") {
            meta.samplerate = SampleRate(value);
            if (meta.samplerate == 0)
                Fail(AtMetadataLine(lineNo) + "Die Abtastrate " + Quote(value) +
                     " ist ungültig: sie muss größer als 0 Hz sein.");
            if (meta.samplerate < 0)
                Fail(AtMetadataLine(lineNo) + "Unverständliche Abtastrate " + Quote(value) +
                     " (erwartet z. B. „24 MHz“, „100 kHz“).");
        } else if (key.size() > 5 && key.substr(0, 5) == "probe") {
            // The rest of the key has to be a number: "probe12" is channel 12, "probeX" is
            // refused. A bare "probe" does not get here, because the key must be longer than five
            // characters.
            const long n = Index(key.substr(5));
            if (n < 1)
                Fail(AtMetadataLine(lineNo) + "Unverständliche Kanalnummer " + Quote(key) + ".");
            meta.probes.push_back({static_cast<int>(n), std::string(value)});
        }
        // "total probes", "analogN" (analog channels are passed over) and others: of no use here.
    }
    if (!sawDevice)
        Fail("Die sigrok-Sitzung enthält kein Gerät: in „metadata“ fehlt der Abschnitt „[device 1]“.");
    if (meta.capturefile.empty())
        Fail("Die sigrok-Sitzung enthält keine Logikkanäle: in „metadata“ fehlt „capturefile“.");
    if (unitsizeText.empty())
        Fail("Die sigrok-Sitzung ist beschädigt: in „metadata“ fehlt „unitsize“ (Bytes je Sample).");
    // Has to come before the check of the channel numbers: with unitsize at -1 each of them would
    // seem to lie outside the sample.
    if (meta.unitsize < 0)
        Fail("Die sigrok-Sitzung gibt " + Quote("unitsize=" + unitsizeText) +
             " an; gelesen werden 1 bis 8 Bytes je Sample.");
    // Two bytes per sample give 16 bits, so probe16 passes and probe17 is refused. Wire relies on
    // this when it turns the number into a bit position.
    for (const Probe& p : meta.probes)
        if (p.number > meta.unitsize * 8)
            Fail("Die sigrok-Sitzung ist beschädigt: Kanal „probe" + std::to_string(p.number) +
                 "“ liegt außerhalb der " + std::to_string(meta.unitsize * 8) + " Bits eines Samples (unitsize=" +
                 std::to_string(meta.unitsize) + ").");
    // Sorting brings equal numbers side by side, so comparing neighbours finds each duplicate.
    // Being stable, it keeps the two names in the order of the text for the message.
    std::stable_sort(meta.probes.begin(), meta.probes.end(),
                     [](const Probe& a, const Probe& b) { return a.number < b.number; });
    // One bit with two names: which line it carries stays open.
    for (size_t i = 1; i < meta.probes.size(); ++i)
        if (meta.probes[i].number == meta.probes[i - 1].number) {
            const std::string key = "probe" + std::to_string(meta.probes[i].number) + "=";
            Fail("Die sigrok-Sitzung ist beschädigt: Kanal " + std::to_string(meta.probes[i].number) +
                 " steht zweimal in „metadata“, als " + Quote(key + meta.probes[i - 1].name) + " und als " +
                 Quote(key + meta.probes[i].name) + ".");
        }
    return meta;
}

// Maps the channel names to bit positions. D0 to D7, /WR and A0 are required, /CS is optional, and
// other channels may be present. The checks at the end take a negative position for a line that no
// channel was found for.
BusWiring Wire(const Metadata& meta)
{
    BusWiring w;
    bool wrPort = false, a0Port = false;
    // The channel taken for each line: two for one line (WR and /WR) would both drive it, so such a session
    // is refused as a VCD is.
    const Probe* wr = nullptr;
    const Probe* a0 = nullptr;
    const Probe* cs = nullptr;
    std::array<const Probe*, 8> data{};
    // Called before the bit is stored, so a second channel for a line is refused instead of
    // replacing the first. The slots point into meta.probes, which does not change meanwhile.
    auto take = [](const Probe*& slot, const Probe& p, const std::string& line) {
        if (slot)
            Fail("Die sigrok-Sitzung enthält zwei Kanäle für " + line + ": " + Quote(slot->name) + " (probe" +
                 std::to_string(slot->number) + ") und " + Quote(p.name) + " (probe" + std::to_string(p.number) +
                 "). Welcher gemeint ist, bleibt offen: bitte einen davon umbenennen.");
        slot = &p;
    };
    for (const Probe& p : meta.probes) {
        const BusChannel c = BusChannelRole(p.name);
        // probe1 is bit 0, and probe9 is bit 8, the lowest bit of the second byte.
        const int bit = p.number - 1;
        switch (c.line) {
        case BusLine::Data:
            if (c.bit >= 0 && c.bit < 8) {
                take(data[static_cast<size_t>(c.bit)], p, "D" + std::to_string(c.bit));
                w.data[static_cast<size_t>(c.bit)] = bit;
            }
            break;
        case BusLine::Wr:
            take(wr, p, "/WR");
            w.wr = bit;
            wrPort = c.portName;
            break;
        case BusLine::A0:
            take(a0, p, "A0");
            w.a0 = bit;
            a0Port = c.portName;
            break;
        case BusLine::Cs:
            take(cs, p, "/CS");
            w.cs = bit;
            break;
        case BusLine::None: break;
        }
    }
    // Needs both: if one of the two lines carries a port name and the other does not, this stays
    // false.
    w.portLines = wrPort && a0Port;
    std::string missing;
    // Collects all the missing lines before failing, so one message names everything there is to
    // rename.
    auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
    for (int b = 0; b < 8; ++b)
        if (w.data[static_cast<size_t>(b)] < 0)
            add("D" + std::to_string(b));
    if (w.wr < 0)
        add("/WR (oder WR, nWR, WR#)");
    if (w.a0 < 0)
        add("A0 (oder RS, C/D)");
    if (missing.empty())
        return w;
    std::vector<std::string> seen;
    for (const Probe& p : meta.probes)
        seen.push_back(p.name);
    Fail("In der sigrok-Sitzung fehlen Kanäle des Displaybusses: " + missing + ". Vorhanden: " + ChannelList(seen) +
         ". Die Kanalnamen zählen ohne Rücksicht auf Groß- und Kleinschreibung.");
}

// The sample chunks in their order: "<capturefile>-1" … "-N", each once, none left out.
std::vector<zip_uint64_t> Chunks(zip_t* zip, const std::string& capturefile)
{
    const std::string prefix = capturefile + "-";
    std::vector<std::pair<long, zip_uint64_t>> found;
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        // The raw name, without any conversion of its character set, because it is compared with
        // the bytes of capturefile as they stand in the metadata.
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const long n = Index(name + prefix.size());
        // An entry that has the prefix but no proper number after it is refused, not skipped: it
        // might be a part of the recording that would then be missing unnoticed.
        if (n < 1)
            Fail("Die sigrok-Sitzung ist beschädigt: " + Quote(name) + " ist kein Block der Aufzeichnung (erwartet „" +
                 prefix + "1“, „" + prefix + "2“, …).");
        found.emplace_back(n, static_cast<zip_uint64_t>(i));
    }
    if (found.empty())
        Fail("Die sigrok-Sitzung enthält keine Samples: im ZIP-Archiv fehlt „" + prefix + "1“.");
    // Sorted by number, since the order in the archive need not be that of the recording, and by
    // name "-10" would come before "-2".
    std::sort(found.begin(), found.end());
    std::vector<zip_uint64_t> order;
    for (size_t i = 0; i < found.size(); ++i) {
        const long expected = static_cast<long>(i) + 1;
        // Numbers 1, 2, 4 fail at the third place, where 3 is expected and 4 is larger: block 3 is
        // missing. Numbers 1, 2, 2 fail there with 2 being smaller: block 2 is there twice.
        if (found[i].first != expected) {
            const bool twice = found[i].first < expected;
            Fail("Die sigrok-Sitzung ist beschädigt: Block „" + prefix + std::to_string(twice ? found[i].first : expected) +
                 (twice ? "“ steht zweimal im Archiv." : "“ fehlt (vorhanden bis „" + prefix +
                                                               std::to_string(found.back().first) + "“)."));
        }
        order.push_back(found[i].second);
    }
    return order;
}

// The bus bytes from the samples, chunk after chunk.
// An entry's declared sizes; refused when libzip does not know them.
zip_stat_t Stat(zip_t* zip, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The call can succeed and still leave fields unset, hence the look at the valid bits. The
    // sample bound, the comparison with the directory and the reading in Decode all build on these
    // sizes.
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        Fail("Das ZIP-Archiv der sigrok-Sitzung ist beschädigt.");
    return st;
}

// Groups the digits in threes with points, as German text does. A point goes wherever the digits
// still to come are a multiple of three: 4000000000 becomes 4.000.000.000.
std::string NumberText(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

// Before anything is unpacked: the samples the chunks declare stay within the bound.
void CheckSamples(zip_t* zip, const std::vector<zip_uint64_t>& chunks, size_t unit)
{
    uint64_t samples = 0;
    for (zip_uint64_t index : chunks) {
        // The division drops a sample cut short at the end of a chunk; Decode refuses that one
        // when it gets there. The unit is never 0, ParseMetadata sees to that.
        const uint64_t more = Stat(zip, index).size / unit;
        // Compared with what is left of the bound rather than by adding first: samples never
        // exceeds the bound, so the subtraction cannot wrap, while a sum with a huge declared size
        // could.
        if (more > kMaxSessionSamples - samples)
            Fail("Die sigrok-Sitzung enthält mehr als " + NumberText(kMaxSessionSamples) +
                 " Samples; so lange Aufzeichnungen werden nicht gelesen.");
        samples += more;
    }
}

// The archive's own directory against libzip's: the same entries in the same order, each with its place,
// none sharing a byte with another (so nothing is unpacked twice and a file costs no more than its size),
// and only the methods sigrok writes: a method that unpacks slowly (bzip2, xz) would keep the program busy
// for minutes.
void CheckEntries(zip_t* zip, const ZipDirectory& directory)
{
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    // Equal counts also keep the index into directory.entries within range in the loop below.
    if (entries < 0 || static_cast<uint64_t>(entries) != directory.entries.size())
        Fail("Das ZIP-Archiv der sigrok-Sitzung ist beschädigt.");
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const ZipEntryRoom& e = directory.entries[index];
        const zip_stat_t st = Stat(zip, index);
        const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
        if (!name || e.name != name || st.size != e.size || st.comp_size != e.compressedSize)
            Fail("Das ZIP-Archiv der sigrok-Sitzung ist beschädigt.");
        if (e.method != ZIP_CM_STORE && e.method != ZIP_CM_DEFLATE)
            Fail("Das ZIP-Archiv ist mit einem nicht unterstützten Verfahren komprimiert (Eintrag " + Quote(e.name) +
                 ", Verfahren " + std::to_string(e.method) +
                 "); gelesen werden ungepackte und mit Deflate gepackte Einträge, wie sigrok sie schreibt.");
    }
}

// Feeds the chunks to the scanner in whole samples through one buffer, which keeps the memory
// needed the same however long the recording is. What a chunk declares and what it unpacks to must
// agree exactly; more or less is an error.
void Decode(zip_t* zip, const std::vector<zip_uint64_t>& chunks, BusScanner& decoder, ReadControl* control)
{
    if (control) {
        // Counted in unpacked bytes, as done is further down, so the two meet when the last chunk
        // has been read.
        uint64_t total = 0;
        for (zip_uint64_t index : chunks)
            total += Stat(zip, index).size;
        control->total = total;
    }
    const size_t unit = decoder.Unit();
    // Rounded down to whole samples: with 3 bytes each it is 262143 instead of 262144. As less
    // than one sample is ever carried over, there is always room to read, and a want of 0 can only
    // mean that the chunk's declared bytes are used up.
    std::vector<uint8_t> buffer(kReadBytes / unit * unit);
    for (zip_uint64_t index : chunks) {
        // No more than the entry declares: a stream that unpacks to more is damage (libzip reads on).
        uint64_t left = Stat(zip, index).size;
        // Called for messages alone. CheckEntries has already refused archives with an entry that
        // has no name.
        auto name = [&] { return Quote(zip_get_name(zip, index, ZIP_FL_ENC_RAW)); };
        EntryFile file = OpenEntry(zip, index);
        // Starts afresh with each chunk: a sample may not run from one chunk into the next.
        size_t have = 0;
        for (;;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size() - have, left));
            if (want == 0) {
                uint8_t more;
                if (ReadSome(file.get(), &more, 1) != 0)
                    Fail("Die sigrok-Sitzung ist beschädigt: der Block " + name() +
                         " enthält mehr Daten, als das ZIP-Archiv für ihn angibt.");
                break;
            }
            // Looked at before each read, so a cancel takes effect within one buffer's worth of
            // samples. ReadFrom recognises this very text when it sets cancelled.
            if (control && control->cancel)
                Fail(kReadCancelled);
            const size_t n = ReadSome(file.get(), buffer.data() + have, want);
            if (control)
                control->done += n;
            // At least one byte was asked for, so 0 means that the stream has ended while declared
            // bytes are still due.
            if (n == 0)
                Fail("Die sigrok-Sitzung ist beschädigt: der Block " + name() +
                     " enthält weniger Daten, als das ZIP-Archiv für ihn angibt.");
            left -= n;
            have += n;
            // With 2 bytes per sample and 5 in the buffer, 4 go to the scanner and the fifth moves
            // to the front, where the next read continues behind it.
            const size_t whole = have / unit * unit;
            decoder.Feed(buffer.data(), whole);
            std::memmove(buffer.data(), buffer.data() + whole, have - whole);
            have -= whole;
            // Asked after each piece, so a recording with too many bytes stops early instead of
            // being read to its end.
            if (decoder.Overflowed())
                Fail("Die sigrok-Sitzung enthält mehr als " + std::to_string(kMaxRecordedBytes / 1'000'000) +
                     " Millionen Bytes für das Display; so lange Aufzeichnungen werden nicht gelesen.");
        }
        if (have != 0)
            Fail("Die sigrok-Sitzung ist beschädigt: der Block " + name() + " endet mitten in einem Sample (" +
                 std::to_string(unit) + " Bytes je Sample).");
    }
}

// The cheap checks come first: directory, version, metadata, wiring, the row of chunks and the
// sample bound are settled before the first sample is unpacked.
RecordingResult ReadArchive(zip_t* zip, const ZipDirectory& directory, ReadControl* control)
{
    RecordingResult result;
    Recording& rec = result.recording;
    rec.format = RecordingFormat::SigrokSession;
    CheckEntries(zip, directory);
    // Trim returns a view into ReadSmall's temporary, so it has to be copied into a string within
    // the same statement.
    const std::string version = std::string(Trim(
        ReadSmall(zip, "version", kMaxVersionBytes, "Die sigrok-Sitzung ist beschädigt: „version“ ist zu lang.")));
    if (version != "2")
        Fail("Die sigrok-Sitzung hat die Formatversion " + Quote(version) + "; gelesen wird nur Version 2.");
    const Metadata meta = ParseMetadata(ReadSmall(
        zip, "metadata", kMaxMetadataBytes,
        "Die sigrok-Sitzung ist beschädigt: „metadata“ ist größer als " + std::to_string(kMaxMetadataBytes / 1024) +
            " KB."));
    const BusWiring wiring = Wire(meta);
    const std::vector<zip_uint64_t> chunks = Chunks(zip, meta.capturefile);
    // Replaces the whole byte store, so it has to happen before the scanner puts anything into it.
    // Without a sample rate the store stays as it was created.
    if (meta.samplerate > 0)
        rec.bytes = RecordedBytes(TimeBase::TicksPerSecond(meta.samplerate));
    CheckSamples(zip, chunks, static_cast<size_t>(meta.unitsize));
    BusScanner decoder(wiring, static_cast<size_t>(meta.unitsize), rec);
    Decode(zip, chunks, decoder, control);
    // Asked before the test for bytes: with empty chunks the message about a missing /WR edge
    // would point the user to the wiring.
    if (decoder.Samples() == 0)
        Fail("Die sigrok-Sitzung enthält keine Samples: ihre Blöcke der Aufzeichnung sind leer.");
    if (rec.bytes.Empty())
        Fail(wiring.cs >= 0 ? "Die sigrok-Sitzung enthält kein Byte für das Display: keine steigende Flanke von /WR, "
                              "während /CS low war."
                            : "Die sigrok-Sitzung enthält kein Byte für das Display: keine steigende Flanke von /WR.");
    return result;
}

// Takes ownership of the source in every case and turns the exceptions of the functions above into
// an error text. readAt has to deliver the same bytes as the source, because CheckEntries compares
// what was read through each.
RecordingResult Read(zip_source_t* source, const ZipReadAt& readAt, uint64_t archiveBytes, ReadControl* control)
{
    RecordingResult result;
    try {
        // The directory read by hand before libzip opens the archive: libzip reads a directory once for
        // each end record it finds, so a file of a few hundred kilobytes with thousands of them would keep
        // it busy for minutes, where nothing can cancel it.
        std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> unopened(source, zip_source_free);
        // If this fails, unopened still holds the source and frees it.
        const ZipDirectory directory = ReadZipDirectory(readAt, archiveBytes);
        if (!directory.error.empty())
            Fail(directory.error);
        zip_error_t error;
        zip_error_init(&error);
        // libzip takes over the source only when opening succeeds. After a failure it still
        // belongs to unopened, which frees it as FailZip unwinds; after a success it must be
        // released there, or it would be freed twice.
        Archive zip(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!zip)
            FailZip(&error);
        unopened.release(); // the archive has it now
        zip_error_fini(&error);
        result = ReadArchive(zip.get(), directory, control);
    } catch (const SessionError& e) {
        // Bytes decoded before the error went with ReadArchive's own result, so the caller gets
        // the message and an empty recording.
        result = {};
        result.error = e.message;
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "Zu wenig Speicher für diese Aufzeichnung.";
    }
    return result;
}

} // namespace

bool LooksLikeZip(const std::string& path)
{
    struct stat st;
    // The kind of file is checked before opening, since opening a FIFO to read would block until
    // somebody writes to it. stat follows links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char head[4] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // A file of fewer than four bytes fails on the count. So does an archive without entries on
    // the comparison: it begins with its end record, not with a file header.
    return n == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0;
}

namespace {

// The archive through a libzip source made by `make`, which reports its failure in `error`.
template <typename Make>
RecordingResult ReadFrom(Make make, const ZipReadAt& readAt, uint64_t archiveBytes, ReadControl* control = nullptr)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = make(&error);
    if (!source) {
        RecordingResult result;
        result.error = ZipReason(zip_error_code_zip(&error));
        zip_error_fini(&error);
        return result;
    }
    zip_error_fini(&error);
    RecordingResult result = Read(source, readAt, archiveBytes, control);
    // Needs both the flag and the text: a cancel that arrives after the last read, or after
    // another error, leaves the result as it is.
    result.cancelled = control && control->cancel && result.error == kReadCancelled;
    return result;
}

} // namespace

RecordingResult ReadSigrokSession(const std::string& path, ReadControl* control)
{
    // One descriptor for the directory and libzip both: the file cannot change between them by renaming.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Only fstat can have failed with a descriptor open; 0 is a valid descriptor, hence the
        // test for >= 0.
        if (fd >= 0)
            ::close(fd);
        RecordingResult result;
        result.error = ZipReason(ZIP_ER_OPEN);
        return result;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // pread takes its own offset and leaves the file position alone. That matters because the
    // duplicate made for libzip shares its position with fd. A short read is continued; the end of
    // the file before n bytes counts as a failure.
    const ZipReadAt readAt = [fd](uint64_t offset, void* out, size_t n) {
        for (size_t done = 0; done < n;) {
            const ssize_t got = ::pread(fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    };
    RecordingResult result = ReadFrom(
        [&](zip_error_t* error) {
            // libzip closes the stream it is given, and the descriptor with it. With a duplicate,
            // fd stays open for readAt and is closed once, at the end.
            const int copy = ::dup(fd);
            std::FILE* file = copy >= 0 ? ::fdopen(copy, "rb") : nullptr;
            if (!file) {
                // errno is stored before close is called, which may overwrite it.
                zip_error_set(error, ZIP_ER_OPEN, errno);
                if (copy >= 0)
                    ::close(copy);
                // The cast gives both returns of the lambda the same type; a bare nullptr would
                // not compile here.
                return static_cast<zip_source_t*>(nullptr);
            }
            // From the start, with -1 for everything up to the end of the file. The source owns
            // the stream from here on; if none was made, fclose closes the stream and the
            // duplicate together.
            zip_source_t* source = zip_source_filep_create(file, 0, -1, error);
            if (!source)
                std::fclose(file);
            return source;
        },
        readAt, size, control);
    ::close(fd);
    return result;
}

RecordingResult ParseSigrokSession(std::string_view archive)
{
    const ZipReadAt readAt = [archive](uint64_t offset, void* out, size_t n) {
        // The offset is tested first so that the subtraction cannot wrap; offset + n could
        // overflow for values taken from a damaged directory.
        if (offset > archive.size() || n > archive.size() - offset)
            return false;
        // An empty view may hold a null pointer, which memcpy must not be given even for 0 bytes.
        if (n > 0)
            std::memcpy(out, archive.data() + offset, n);
        return true;
    };
    // The 0 tells libzip not to free the buffer: it remains the caller's and has to stay valid
    // until this returns. Without a ReadControl there is no progress and no way to cancel.
    return ReadFrom(
        [&](zip_error_t* error) { return zip_source_buffer_create(archive.data(), archive.size(), 0, error); },
        readAt, archive.size());
}

} // namespace sim
