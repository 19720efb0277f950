// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"
#include "readersupport.h"
#include "srfile.h"

#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

using namespace readers;

// Sixteen such lines pass, counted 0 to 15; a seventeenth non-blank line that still doesn't start
// with "$" makes Parse refuse the input.
constexpr int kMaxPreludeLines = 16;            // lines before a VCD's first "$", e.g. sigrok-cli's "META …"

// Text lines ahead of a VCD's first "$" (sigrok-cli writes "META samplerate: …" there): printable only.
bool PreludeText(std::string_view line)
{
    for (char ch : line) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test
        // below; as unsigned values they pass.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\r')
            return false;
        if (c == 0x7F)
            return false;
    }
    return true;
}

// Picks the parser from the first non-blank character or line: "$" leads to ParseVcd, a trace line
// to ParseTrace, and printable text is passed over in the hope of a later "$". Refused and
// bad_alloc thrown on the way end up as an error text in the result.
RecordingResult Parse(Source& source)
{
    RecordingResult result;
    try {
        Reader in(source);
        in.SkipPrefix("\xEF\xBB\xBF"); // the byte-order mark some editors write
        const char* notOne = "Die Datei ist keine Aufzeichnung: erwartet wird eine Trace-Datei (Zeilen „AAAA VV“, "
                             "Adresse und Wert hexadezimal), ein Value Change Dump (VCD, beginnt mit „$“) oder eine "
                             "sigrok-Sitzung (.sr, ein ZIP-Archiv, das mit „PK“ beginnt).";
        for (int prelude = 0;; ++prelude) {
            const char first = in.NextNonBlank();
            if (first == 0) {
                // Only input without a single non-blank character counts as empty; prelude text
                // with nothing after it gets the general message.
                result.error = prelude == 0 ? "Die Datei ist leer." : notOne;
                return result;
            }
            if (first == '$')
                return ParseVcd(in);
            std::string_view line;
            const Reader::LineStatus status = in.NextLine(line, false);
            uint16_t address;
            uint8_t value;
            // A trace must begin on the very first non-blank line. This line is taken with true
            // only at the loop's end, after ParseTrace has had its chance.
            if (status == Reader::LineStatus::Ok && prelude == 0 && TraceLine(line, address, value))
                return ParseTrace(in);
            // The TraceLine test matters from the second line on: text followed by "AAAA VV" is
            // neither a trace nor a VCD prelude. It stands behind the status test, so it sees only
            // lines read as Ok.
            if (status != Reader::LineStatus::Ok || prelude >= kMaxPreludeLines || !PreludeText(line) ||
                TraceLine(line, address, value)) {
                result.error = notOne;
                return result;
            }
            in.NextLine(line, true);
        }
    } catch (const Refused& refused) {
        result = {};
        result.error = refused.message;
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "Zu wenig Speicher für diese Aufzeichnung.";
    }
    return result;
}

// Replaces just the recording, so the error text survives for the caller. Sigrok sessions don't
// pass through here.
RecordingResult Finished(RecordingResult result)
{
    if (!result.Ok())
        result.recording = {}; // nothing half-read leaves here
    return result;
}

std::string OpenFailure(int error)
{
    const std::string start = "Die Datei kann nicht geöffnet werden: ";
    switch (error) {
    case ENOENT:
    case ENOTDIR: return start + "sie wurde nicht gefunden.";
    case EACCES:
    case EPERM: return start + "keine Berechtigung zum Lesen.";
    // On Linux a folder opens for reading without an error, so ReadRecording passes EISDIR itself
    // after looking at the file type.
    case EISDIR: return start + "das ist ein Ordner.";
    case ELOOP: return start + "zu viele symbolische Verknüpfungen.";
    case ENAMETOOLONG: return start + "der Name ist zu lang.";
    default: return start + "Fehler " + std::to_string(error) + ".";
    }
}

} // namespace

std::string FormatName(RecordingFormat format)
{
    switch (format) {
    case RecordingFormat::Trace: return "Trace-Datei";
    case RecordingFormat::PortVcd: return "VCD der Portleitungen";
    case RecordingFormat::BusVcd: return "VCD des Displaybusses";
    case RecordingFormat::SigrokSession: return "sigrok-Sitzung";
    case RecordingFormat::Analyser: return "Mitschnitt des Logikanalysators";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // when a new format lacks its name.
    return {};
}

RecordingResult ParseRecording(std::string_view text)
{
    TextSource source(text);
    return Finished(Parse(source));
}

RecordingResult ReadRecording(const std::string& path, ReadControl* control)
{
    // Decided before the open below, since the session reader takes the path and not a descriptor.
    if (LooksLikeZip(path))
        return ReadSigrokSession(path, control);
    RecordingResult result;
    // Not blocking at the open: a FIFO would wait for a writer there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = OpenFailure(errno);
        return result;
    }
    struct stat st {};
    // Asks the open descriptor rather than the path, so the type checked belongs to the very file
    // that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        result.error = folder ? OpenFailure(EISDIR)
                              : "Die Datei kann nicht geöffnet werden: sie ist keine gewöhnliche Datei, sondern "
                                "eine benannte Pipe, ein Gerät oder ein Socket.";
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Set before parsing starts, so a thread following along has the total to measure progress
    // against.
    if (control)
        control->total = static_cast<uint64_t>(st.st_size);
    FileSource source(fd, control);
    result = Finished(Parse(source));
    // Both conditions count: a cancel that arrives after the last look leaves a complete
    // recording, which isn't reported as cancelled, and a different error keeps its own meaning.
    result.cancelled = control && control->cancel && result.error == kReadCancelled;
    ::close(fd);
    return result;
}

} // namespace sim
