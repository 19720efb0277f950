// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipdirectory.h"

#include "recording.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr size_t kEndRecord = 22;       // end of central directory, without its comment
constexpr size_t kZip64Locator = 20;
constexpr size_t kZip64EndRecord = 56;
constexpr size_t kCentralRecord = 46;
constexpr size_t kLocalHeader = 30;
constexpr uint64_t kMaxComment = 0xFFFF;

uint64_t Le(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// a + b, false when it passes `limit` (or 2^64).
bool AddWithin(uint64_t a, uint64_t b, uint64_t limit, uint64_t& sum)
{
    return !__builtin_add_overflow(a, b, &sum) && sum <= limit;
}

const std::string kDamaged = "Das ZIP-Archiv der sigrok-Sitzung ist beschädigt";

struct Directory {
    uint64_t offset = 0, size = 0, count = 0;
    bool operator==(const Directory& o) const { return offset == o.offset && size == o.size && count == o.count; }
};

class Reader {
public:
    Reader(const ZipReadAt& read, uint64_t bytes) : read_(read), bytes_(bytes) {}

    // `n` bytes at `at`, false when the archive ends before them.
    bool Get(uint64_t at, void* out, size_t n) const
    {
        uint64_t end;
        return AddWithin(at, n, bytes_, end) && (n == 0 || read_(at, out, n));
    }

    bool HasSignature(uint64_t at, const char* signature) const
    {
        uint8_t got[4];
        return Get(at, got, 4) && std::memcmp(got, signature, 4) == 0;
    }

    // The directory an end record at `at` names, if it lies in the archive before the record. As libzip
    // does, the ZIP64 end record counts wherever its locator stands before the end record; 32-bit values
    // that say otherwise make `conflict`. Each record libzip might take must count here, so the checks are
    // no stricter than libzip's: a ZIP64 end record and its directory are only bound by the end record
    // (libzip lets them run past the locator and the ZIP64 record once the archive is longer than the
    // stretch it searches).
    bool DirectoryOf(uint64_t at, const uint8_t* end, Directory& d, bool& conflict) const
    {
        d = {Le(end + 16, 4), Le(end + 12, 4), Le(end + 10, 2)};
        uint8_t locator[kZip64Locator];
        if (at >= kZip64Locator && Get(at - kZip64Locator, locator, sizeof locator) &&
            std::memcmp(locator, "PK\x06\x07", 4) == 0) {
            uint8_t record[kZip64EndRecord];
            const uint64_t recordAt = Le(locator + 8, 8);
            if (!Get(recordAt, record, sizeof record) || std::memcmp(record, "PK\x06\x06", 4) != 0)
                return false;
            const Directory wide = {Le(record + 48, 8), Le(record + 40, 8), Le(record + 32, 8)};
            conflict = (d.offset != 0xFFFFFFFF && d.offset != wide.offset) ||
                       (d.size != 0xFFFFFFFF && d.size != wide.size) || (d.count != 0xFFFF && d.count != wide.count);
            d = wide;
        }
        // Without a locator the 32-bit values hold as they stand, 65,535 entries too (as libzip takes them).
        uint64_t directoryEnd;
        if (!AddWithin(d.offset, d.size, at, directoryEnd))
            return false;
        return d.count == 0 || HasSignature(d.offset, "PK\x01\x02");
    }

    // The one central directory. An archive with a second one that fits, wherever its end record stands
    // (a comment may hold one), is refused: which of them a reader takes (libzip weighs them) decides what
    // is unpacked. So is one end record given twice: libzip reads the directory again for each.
    std::string Find(Directory& found) const
    {
        const uint64_t tail = std::min<uint64_t>(bytes_, kEndRecord + kMaxComment);
        std::vector<uint8_t> buffer(static_cast<size_t>(tail));
        if (tail < kEndRecord || !Get(bytes_ - tail, buffer.data(), buffer.size()))
            return "Die Datei ist kein vollständiges ZIP-Archiv (abgeschnitten oder beschädigt).";
        bool any = false;
        for (size_t i = buffer.size() - kEndRecord + 1; i-- > 0;) {
            if (std::memcmp(buffer.data() + i, "PK\x05\x06", 4) != 0)
                continue;
            Directory d;
            bool conflict = false;
            if (!DirectoryOf(bytes_ - tail + i, buffer.data() + i, d, conflict))
                continue;
            if (conflict)
                return kDamaged + ": seine Endsätze (ZIP und ZIP64) nennen verschiedene Verzeichnisse.";
            if (any && !(d == found))
                return kDamaged + ": es enthält mehr als ein zentrales Verzeichnis.";
            if (any)
                return kDamaged + ": der Endsatz seines zentralen Verzeichnisses steht mehrmals darin.";
            found = d;
            any = true;
        }
        if (!any)
            return "Die Datei ist kein vollständiges ZIP-Archiv (abgeschnitten oder beschädigt).";
        return {};
    }

    std::string Entries(const Directory& d, std::vector<ZipEntryRoom>& out) const
    {
        const uint64_t directoryEnd = d.offset + d.size; // checked by DirectoryOf
        if (d.count > d.size / kCentralRecord)
            return kDamaged + ": sein zentrales Verzeichnis ist unvollständig.";
        uint64_t at = d.offset;
        out.reserve(static_cast<size_t>(d.count));
        for (uint64_t i = 0; i < d.count; ++i) {
            uint8_t record[kCentralRecord];
            uint64_t next;
            if (!AddWithin(at, kCentralRecord, directoryEnd, next) || !Get(at, record, sizeof record) ||
                std::memcmp(record, "PK\x01\x02", 4) != 0)
                return kDamaged + ": sein zentrales Verzeichnis ist unvollständig.";
            const uint64_t nameLength = Le(record + 28, 2), extraLength = Le(record + 30, 2);
            if (!AddWithin(next, nameLength + extraLength + Le(record + 32, 2), directoryEnd, next))
                return kDamaged + ": sein zentrales Verzeichnis ist unvollständig.";
            ZipEntryRoom e;
            e.method = static_cast<uint16_t>(Le(record + 10, 2));
            e.compressedSize = Le(record + 20, 4);
            e.size = Le(record + 24, 4);
            e.begin = Le(record + 42, 4);
            e.name.resize(static_cast<size_t>(nameLength));
            std::vector<uint8_t> extra(static_cast<size_t>(extraLength));
            if (!Get(at + kCentralRecord, e.name.data(), e.name.size()) ||
                !Get(at + kCentralRecord + nameLength, extra.data(), extra.size()))
                return kDamaged + ".";
            if (!Zip64(extra, e))
                return kDamaged + ": die ZIP64-Angaben des Eintrags " + Quoted(e.name) + " fehlen.";
            std::string why = Local(e);
            if (!why.empty())
                return kDamaged + ": " + why;
            out.push_back(std::move(e));
            at = next;
        }
        return {};
    }

private:
    static std::string Quoted(const std::string& name) { return QuoteExcerpt(name); }

    // The 64-bit values a record marks as held in its ZIP64 field, in their fixed order.
    static bool Zip64(const std::vector<uint8_t>& extra, ZipEntryRoom& e)
    {
        uint64_t* const fields[] = {&e.size, &e.compressedSize, &e.begin};
        bool need = false;
        for (uint64_t* f : fields)
            need = need || *f == 0xFFFFFFFF;
        if (!need)
            return true;
        for (size_t at = 0; at + 4 <= extra.size();) {
            const uint64_t id = Le(extra.data() + at, 2), length = Le(extra.data() + at + 2, 2);
            if (at + 4 + length > extra.size())
                return false;
            if (id == 0x0001) {
                size_t field = at + 4;
                for (uint64_t* f : fields) {
                    if (*f != 0xFFFFFFFF)
                        continue;
                    if (field + 8 > at + 4 + length)
                        return false;
                    *f = Le(extra.data() + field, 8);
                    field += 8;
                }
                return true;
            }
            at += 4 + length;
        }
        return false;
    }

    // The entry's local header: inside the archive, and where its data end.
    std::string Local(ZipEntryRoom& e) const
    {
        uint8_t header[kLocalHeader];
        if (!Get(e.begin, header, sizeof header) || std::memcmp(header, "PK\x03\x04", 4) != 0)
            return "der Eintrag " + Quoted(e.name) + " liegt nicht im Archiv.";
        const uint64_t nameLength = Le(header + 26, 2), extraLength = Le(header + 28, 2);
        uint64_t dataAt;
        if (!AddWithin(e.begin + kLocalHeader, nameLength + extraLength, bytes_, dataAt) ||
            !AddWithin(dataAt, e.compressedSize, bytes_, e.end))
            return "der Eintrag " + Quoted(e.name) + " reicht über das Ende des Archivs hinaus.";
        return {};
    }

    const ZipReadAt& read_;
    uint64_t bytes_;
};

} // namespace

ZipDirectory ReadZipDirectory(const ZipReadAt& read, uint64_t archiveBytes)
{
    ZipDirectory result;
    const Reader reader(read, archiveBytes);
    Directory d;
    result.error = reader.Find(d);
    if (result.error.empty())
        result.error = reader.Entries(d, result.entries);
    if (!result.error.empty()) {
        result.entries.clear();
        return result;
    }
    // No byte in two entries: an entry's header and data, as far as it goes, end before the next begins.
    std::vector<const ZipEntryRoom*> byPlace;
    for (const ZipEntryRoom& e : result.entries)
        byPlace.push_back(&e);
    std::sort(byPlace.begin(), byPlace.end(), [](auto* a, auto* b) { return a->begin < b->begin; });
    for (size_t i = 1; i < byPlace.size(); ++i)
        if (byPlace[i]->begin < byPlace[i - 1]->end) {
            result.error = kDamaged + ": seine Einträge " + QuoteExcerpt(byPlace[i - 1]->name) + " und " +
                           QuoteExcerpt(byPlace[i]->name) + " teilen sich ihre Daten oder überlappen einander.";
            result.entries.clear();
            break;
        }
    return result;
}

} // namespace sim
