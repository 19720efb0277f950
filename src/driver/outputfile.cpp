// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace drv {

// Wraps a stdio stream so that callers can write without checking each call. The constructor opens
// the file, and Write, Print and Flush do nothing once an error is stored or the stream is gone.
// Failures of these calls and of Close go through Fail, which keeps the first errno and tells the
// listener. A failed open sets error_ directly, so the listener stays silent then. ErrorText and
// FollowLinks stand apart from the class and share no state with it.
OutputFile::OutputFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w"))
{
    opened_ = file_ != nullptr;
    if (!file_)
        error_ = errno ? errno : EIO;
}

// Closes the stream without looking at the result. Whoever needs to know that the data arrived
// calls Close() first.
OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
}

void OutputFile::Fail(int error)
{
    // Keeping the first error also limits the listener to one call.
    if (error_)
        return;
    // Ok() tests for 0, so a failure that left errno at 0 is stored as EIO.
    error_ = error ? error : EIO;
    if (listener_)
        listener_(*this);
}

void OutputFile::Write(const void* data, size_t size)
{
    if (error_ || !file_)
        return;
    if (std::fwrite(data, 1, size, file_) != size)
        Fail(errno);
}

void OutputFile::Print(const char* format, ...)
{
    if (error_ || !file_)
        return;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(file_, format, args);
    va_end(args);
    // The stream is buffered, so a full disk may show up only in a later Write, Flush or Close.
    if (n < 0)
        Fail(errno);
}

void OutputFile::Flush()
{
    if (error_ || !file_)
        return;
    if (std::fflush(file_) != 0)
        Fail(errno);
}

bool OutputFile::Close()
{
    // A second Close, or one after a failed open, just repeats the stored result.
    if (!file_)
        return Ok();
    Flush();
    // fclose reports what the last write-back did (a full disk, a network file system).
    const bool closed = std::fclose(file_) == 0;
    // The stream is gone even when fclose fails. Clearing the pointer before Fail keeps the
    // listener and the destructor from touching it again.
    file_ = nullptr;
    if (!closed)
        Fail(errno);
    return Ok();
}

std::string ErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "Zugriff verweigert";
    case EROFS:
        return "Das Dateisystem ist schreibgeschützt";
    case ENOSPC:
        return "Auf dem Datenträger ist kein Platz mehr frei";
    case EDQUOT:
        return "Das Speicherkontingent ist erschöpft";
    case EFBIG:
        return "Die Datei ist zu groß";
    case ENOENT:
        return "Datei oder Ordner nicht gefunden";
    case ENOTDIR:
        return "Ein Teil des Pfades ist kein Ordner";
    case EISDIR:
        return "Der Pfad ist ein Ordner";
    case EIO:
        return "Ein-/Ausgabefehler";
    case ELOOP:
        return "Zu viele Ebenen symbolischer Links (ein Link zeigt im Kreis)";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang";
    case ETXTBSY:
        return "Die Datei ist ein laufendes Programm";
    case EBUSY:
        return "Das Gerät oder die Datei ist belegt";
    case ENXIO:
    case ENODEV:
        return "Kein solches Gerät";
    case EMFILE:
    case ENFILE:
        return "Zu viele offene Dateien";
    case ENOMEM:
        return "Nicht genügend Speicher";
    case EEXIST:
        return "Die Datei existiert bereits";
    case EINVAL:
        return "Ungültiges Argument";
    case EPIPE:
        return "Der Leser der Pipe ist beendet";
    case EAGAIN:
        return "Die Ressource ist vorübergehend nicht verfügbar";
    case ESTALE:
        return "Die Datei auf dem Netzlaufwerk ist nicht mehr gültig";
    case EOVERFLOW:
        return "Der Wert ist zu groß für den Datentyp";
    default:
        // Nothing the user should meet: the number and the system's own words, in brackets.
        return "Systemfehler " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

std::string FollowLinks(std::string path)
{
    // The limit ends a circle of links; the path reached by then is returned.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        // lstat looks at the link itself. A path that does not exist also ends the loop, which is
        // how a dangling link yields its target.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            break;
        // A relative target counts from the link's folder: /a/link pointing to ../b/x becomes
        // /a/../b/x.
        path = target.is_absolute() ? target.string() : (std::filesystem::path(path).parent_path() / target).string();
    }
    return path;
}

} // namespace drv
