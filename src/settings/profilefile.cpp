// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilefile.h"

#include "outputfile.h"
#include "parseinteger.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

// Holds a settings file as a list of lines, each with its own ending, so that Content gives back
// untouched lines byte for byte. The constructor reads the file and Parse splits it; lookups then
// walk the lines afresh through SectionName and ParseKeyLine. The Write methods change only the
// lines in memory, and Save puts them on disk by replacing the whole file. A failed read is
// remembered in FReadError and makes Save refuse, so a file that could not be read is not
// overwritten with an empty one.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    s = TrimLeft(s);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds A to Z only, whatever the locale: in names with umlauts, upper and lower case stay
// different.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// "[name]" after optional blanks; whatever follows the bracket is ignored.
std::optional<std::string_view> SectionName(std::string_view line)
{
    const std::string_view t = TrimLeft(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    const size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // "[ GPIO ] x" gives "GPIO". `close` is at least 1, since the opening bracket is at 0.
    return Trim(t.substr(1, close - 1));
}

// The views point into the line that was parsed and hold only as long as that text is unchanged.
struct KeyLine {
    std::string_view key;
    size_t valueStart;  // offset of the value's first non-blank character
    std::string_view value;
};

// "key=value"; comments (";" or "#") and lines without "=" or with an empty key are none.
std::optional<KeyLine> ParseKeyLine(std::string_view line)
{
    const std::string_view t = TrimLeft(line);
    // A line starting with "[" is never a key, even when its closing bracket is missing: "[a=b" is
    // neither header nor key.
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[')
        return std::nullopt;
    // The first "=" divides the line, so the value may hold more of them: "a=b=c" is key "a" with
    // value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty())
        return std::nullopt;
    // Counted in the whole line, not in the trimmed one, because WriteString cuts the line there.
    // "  WR = 8" has its "=" at 5 and gives 7.
    size_t start = eq + 1;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    return KeyLine{key, start, Trim(line.substr(start))};
}

std::string Reason(int error) { return drv::ErrorText(error); }

// The full stop is added here, so reasons are passed without one.
[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Die Einstellungsdatei „" + path + "“ kann nicht geschrieben werden: " +
                             reason + ".");
}

// 0 when we may write there; as root too, a file or folder without any write bit counts as
// read-only, since root would otherwise overwrite it without a word.
int WriteBlocked(const std::string& path, const struct stat& st)
{
    if (access(path.c_str(), W_OK) != 0)
        return errno;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return 0;
}

std::string ParentFolder(const std::string& path)
{
    // "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// mkdir -p; folders we create are private to the user.
int MakeFolders(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    // Climbs until a folder exists, then creates the missing ones on the way back. "/" and "." are
    // their own parents, which ends the climb.
    const std::string parent = ParentFolder(folder);
    if (parent != folder) {
        if (const int e = MakeFolders(parent))
            return e;
    }
    // EEXIST is no failure: someone else may have made the folder since the stat above.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

mode_t NewFileMode()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write may take only part of the data; the loop goes on with the rest and repeats a call
        // broken off by a signal. After false, errno still holds the reason, which Save reads.
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : FPath(std::move(path))
{
    const int fd = open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file counts as an empty one, so that Save can create it.
        if (errno != ENOENT)
            FReadError = errno;
        return;
    }
    std::string content;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        FReadError = errno;
    } else if (S_ISDIR(st.st_mode)) {
        FReadError = EISDIR;
    } else {
        // The size is only a hint for the reservation; reading goes on until read returns 0.
        if (st.st_size > 0)
            content.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                FReadError = errno;
                break;
            }
            if (n == 0)
                break;
            content.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    // After an error the part already read is dropped, not parsed.
    if (FReadError == 0)
        Parse(content);
}

ProfileFile ProfileFile::FromContent(std::string path, std::string_view content)
{
    ProfileFile file;
    file.FPath = std::move(path);
    file.Parse(content);
    return file;
}

void ProfileFile::Parse(std::string_view content)
{
    FLines.clear();
    FBom.clear();
    // Kept apart from the lines, or a header on the first line would not start with "[" and would
    // be missed.
    if (content.substr(0, kBom.size()) == kBom) {
        FBom = kBom;
        content.remove_prefix(kBom.size());
    }
    while (!content.empty()) {
        const size_t nl = content.find('\n');
        Line line;
        // The last line may lack an ending and then keeps an empty eol: "a\r\nb" becomes "a" with
        // "\r\n" and "b" with "". Text that ends in a line break gives no extra empty line.
        if (nl == std::string_view::npos) {
            line.text = content;
            content = {};
        } else {
            std::string_view text = content.substr(0, nl);
            line.eol = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line.eol = "\r\n";
            }
            line.text = text;
            content.remove_prefix(nl + 1);
        }
        FLines.push_back(std::move(line));
    }
}

std::string ProfileFile::Content() const
{
    size_t size = FBom.size();
    for (const Line& line : FLines)
        size += line.text.size() + line.eol.size();
    std::string out;
    out.reserve(size);
    out += FBom;
    for (const Line& line : FLines) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

std::optional<size_t> ProfileFile::FindKey(std::string_view section, std::string_view key) const
{
    bool inSection = false;  // lines before the first header belong to no section
    for (size_t i = 0; i < FLines.size(); ++i) {
        const std::string_view text = FLines[i].text;
        if (const auto name = SectionName(text)) {
            // Each header decides anew, so a section that appears twice is searched in both places
            // and the first match wins.
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = ParseKeyLine(text); kv && EqualsNoCase(kv->key, key))
            return i;
    }
    return std::nullopt;
}

std::vector<std::string> ProfileFile::ReadAll(std::string_view section, std::string_view key) const
{
    std::vector<std::string> values;
    bool inSection = false;
    // The same walk as in FindKey, but without stopping, so the first value is the one ReadString
    // returns.
    for (const Line& line : FLines) {
        if (const auto name = SectionName(line.text)) {
            inSection = EqualsNoCase(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto kv = ParseKeyLine(line.text); kv && EqualsNoCase(kv->key, key))
            values.emplace_back(kv->value);
    }
    return values;
}

std::string ProfileFile::DominantEol() const
{
    size_t crlf = 0;
    size_t lf = 0;
    for (const Line& line : FLines) {
        if (line.eol == "\r\n")
            ++crlf;
        else if (line.eol == "\n")
            ++lf;
    }
    // A tie, and thus a new file too, gets "\n".
    return crlf > lf ? "\r\n" : "\n";
}

std::optional<std::string> ProfileFile::ReadString(std::string_view section, std::string_view key) const
{
    const auto index = FindKey(section, key);
    if (!index)
        return std::nullopt;
    // FindKey returns only lines that ParseKeyLine accepts, so the result can be used unchecked.
    return std::string(ParseKeyLine(FLines[*index].text)->value);
}

int32_t ProfileFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    const auto text = ReadString(section, key);
    if (!text)
        return defaultValue;
    // A value that is no number counts as missing and gives the default.
    return ParseInteger(*text).value_or(defaultValue);
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // Any number but 0 is true; a word such as "yes" is no number and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (const auto index = FindKey(section, key)) {
        std::string& text = FLines[*index].text;
        // Keeps the key's spelling and the blanks around "=", but drops blanks after the old
        // value: "WR = 8 " set to 12 becomes "WR = 12". Of a repeated key only the first is
        // changed, the one that is read.
        text.resize(ParseKeyLine(text)->valueStart);
        text += value;
        return;
    }

    const std::string eol = DominantEol();
    std::string keyLine = std::string(key) + "=" + std::string(value);

    // After the last key line of the first matching section, or right after its header.
    std::optional<size_t> insertAt;
    for (size_t i = 0; i < FLines.size(); ++i) {
        const std::string_view text = FLines[i].text;
        if (const auto name = SectionName(text)) {
            // Any following header ends the search, so the first of several sections of that name
            // takes the key.
            if (insertAt)
                break;
            if (EqualsNoCase(*name, section))
                insertAt = i + 1;
        } else if (insertAt && ParseKeyLine(text)) {
            // With a header at 0, a key at 1 and a blank line at 2, the new key goes in at 2,
            // before the blank line.
            insertAt = i + 1;
        }
    }

    // A last line without an ending gets one before anything follows it.
    auto endLineBefore = [&](size_t position) {
        // Without this, "A=1" and a new "B=2" would run together as "A=1B=2".
        if (position > 0 && FLines[position - 1].eol.empty())
            FLines[position - 1].eol = eol;
    };
    if (insertAt) {
        endLineBefore(*insertAt);
        FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(*insertAt), Line{std::move(keyLine), eol});
        return;
    }
    endLineBefore(FLines.size());
    FLines.push_back(Line{"[" + std::string(section) + "]", eol});
    FLines.push_back(Line{std::move(keyLine), eol});
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void ProfileFile::Save() const
{
    if (FReadError != 0)
        Fail(FPath, "Sie ließ sich nicht lesen (" + Reason(FReadError) + ")");

    // Through a symbolic link, the file it points to is replaced, not the link.
    std::string target = FPath;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            // realpath allocates its result when given no buffer, and the caller has to free it.
            free(real);
        }
    }
    const std::string folder = ParentFolder(target);

    mode_t mode = NewFileMode();
    bool existed = false;
    uid_t uid = 0;
    gid_t gid = 0;
    if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Fail(FPath, Reason(EISDIR));
        if (const int e = WriteBlocked(target, st))
            Fail(FPath, e == EACCES ? "Die Datei ist schreibgeschützt" : Reason(e));
        existed = true;
        // The permission bits without the file type, to be set again on the replacement.
        mode = st.st_mode & 07777;
        uid = st.st_uid;
        gid = st.st_gid;
    } else if (errno != ENOENT) {
        Fail(FPath, Reason(errno));
    } else if (const int e = MakeFolders(folder)) {
        Fail(FPath, Reason(e));
    }

    struct stat folderStat;
    if (stat(folder.c_str(), &folderStat) != 0)
        Fail(FPath, Reason(errno));
    // The folder must be writable as well, since the new file is created in it and renamed there.
    if (const int e = WriteBlocked(folder, folderStat))
        Fail(FPath, e == EACCES ? "Der Ordner ist schreibgeschützt" : Reason(e));

    const size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // In the same folder, because rename does not work across file systems. mkostemp writes the
    // real name over the X's, so `temp` is valid for the rename and unlink below.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(FPath, Reason(errno));

    // Holds the first error; the steps after it are skipped, except close, which has to run in any
    // case.
    int error = 0;
    if (!WriteAll(fd, Content()))
        error = errno;
    // mkostemp creates the file as 0600, so the old or default mode has to be set explicitly.
    if (error == 0 && fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && existed && fchown(fd, uid, gid) != 0) {
        // Not our file to give away; it simply becomes ours.
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    // The rename swaps the file in one step: other programs see the old content or the new, never
    // half of it.
    if (error == 0 && rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        // Until the rename succeeds the old file is untouched, so removing the temporary one
        // undoes everything done to the file.
        unlink(temp.c_str());
        Fail(FPath, Reason(error));
    }

    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

}  // namespace settings
