// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A profile (INI) file that is edited, not rewritten: every line we don't change stays as it was,
// byte for byte, line ending included.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class ProfileFile {
public:
    // Reads the file once. A missing file is an empty one. A file that exists but cannot be read
    // also reads as empty, and Save() then refuses to overwrite it.
    explicit ProfileFile(std::string path);

    // The same over text already in memory (nothing is read); Save() writes to path.
    static ProfileFile FromContent(std::string path, std::string_view content);

    const std::string& Path() const { return FPath; }

    // Sections and keys are matched without regard to ASCII case; the first matching key counts.
    // The value is the text after the first "=", without surrounding blanks.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // Every value of a key the section gives more than once, in file order (the first is the one read).
    std::vector<std::string> ReadAll(std::string_view section, std::string_view key) const;
    // The value through ParseInteger; anything that is not an integer gives the default.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // Integer rules, non-zero is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // A present key is replaced in place (its spelling and the text up to the value kept);
    // a new key goes after the last key line of its section, a new section at the end.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The file as it would be written.
    std::string Content() const;

    // Writes a temporary file beside the target, syncs it and renames it over the old one, so
    // the old file survives any failure whole. Missing parent folders are created. Throws
    // std::runtime_error with a German message naming the file and the reason.
    void Save() const;

private:
    struct Line {
        std::string text;  // without the line ending
        std::string eol;   // "\n", "\r\n" or "" (last line without ending)
    };

    ProfileFile() = default;
    void Parse(std::string_view content);
    std::optional<size_t> FindKey(std::string_view section, std::string_view key) const;
    std::string DominantEol() const;

    std::string FPath;
    std::string FBom;  // a UTF-8 byte order mark, kept in front of the first line
    std::vector<Line> FLines;
    int FReadError = 0;  // errno of a failed read of an existing file
};

}  // namespace settings
