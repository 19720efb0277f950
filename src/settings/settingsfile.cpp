// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsfile.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

// Decides where the settings file lives, answers key queries over several such files, and loads
// and saves the port settings. ResolveSettingsPath starts from the path beside the executable,
// turns to a per-user one when that folder is not writable, and lists both for lookup.
// SettingsLookup reads the listed files on construction and sends each query through FileWith.
// Loading uses that lookup, while saving edits the single file it is given.
std::string SettingsFileName(const std::string& exePath)
{
    const size_t slash = exePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = exePath.rfind('.');
    // A dot in a folder name is no extension: "/opt/app.1/tool" has its last dot at 8, before the
    // name at 11, and becomes "/opt/app.1/tool.INI".
    if (dot == std::string::npos || dot < nameStart)
        return exePath + ".INI";
    return exePath.substr(0, dot) + ".INI";
}

std::optional<std::string> ProcessEnvironment(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

bool FolderWritable(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    // access() can grant root writing whatever the mode says, so the bits are tested too: 0555 has
    // none and fails here.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

namespace {

std::string UserSettingsPath(const EnvLookup& env)
{
    std::string base;
    if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        base = *xdg;
    } else if (const auto home = env("HOME"); home && !home->empty()) {
        base = *home + "/.config";
    } else {
        // Empty means no per-user place; ResolveSettingsPath then stays beside the executable.
        return {};
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/displaytest/displaytest.INI";
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

SettingsPaths ResolveSettingsPath(const std::string& exePath, const EnvLookup& env, const FolderCheck& writable)
{
    const std::string beside = SettingsFileName(exePath);
    const size_t slash = exePath.rfind('/');
    // A slash at 0 needs its own case, as substr(0, 0) would give an empty folder name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : exePath.substr(0, slash);
    std::string write = beside;
    if (!writable(folder)) {
        if (std::string user = UserSettingsPath(env); !user.empty())
            write = std::move(user);
    }
    SettingsPaths paths(FileExists(write) ? write : beside, write);
    // The write path is listed even before it exists: it then reads as empty and its keys fall
    // through to the file beside the executable.
    paths.lookup = {write};
    if (write != beside)
        paths.lookup.push_back(beside);
    return paths;
}

SettingsLookup::SettingsLookup(const std::vector<std::string>& paths)
{
    FFiles.reserve(paths.size());
    for (const std::string& path : paths)
        FFiles.emplace_back(path);
}

// The pointer leads into FFiles, which is not changed after construction, so it holds as long as
// this object.
const ProfileFile* SettingsLookup::FileWith(std::string_view section, std::string_view key) const
{
    for (const ProfileFile& file : FFiles)
        if (file.ReadString(section, key))
            return &file;
    return nullptr;
}

std::optional<std::string> SettingsLookup::ReadString(std::string_view section, std::string_view key) const
{
    const ProfileFile* file = FileWith(section, key);
    return file ? file->ReadString(section, key) : std::nullopt;
}

int32_t SettingsLookup::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    const ProfileFile* file = FileWith(section, key);
    // Presence alone picks the file: a non-integer value in the first one gives the default, not a
    // later file's number.
    return file ? file->ReadInteger(section, key, defaultValue) : defaultValue;
}

bool SettingsLookup::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    const ProfileFile* file = FileWith(section, key);
    return file ? file->ReadBool(section, key, defaultValue) : defaultValue;
}

std::vector<std::string> SettingsLookup::ReadAll(std::string_view section, std::string_view key) const
{
    const ProfileFile* file = FileWith(section, key);
    return file ? file->ReadAll(section, key) : std::vector<std::string>();
}

std::string SettingsLookup::SourceOf(std::string_view section, std::string_view key) const
{
    const ProfileFile* file = FileWith(section, key);
    return file ? file->Path() : std::string();
}

PortSettings LoadPortSettings(const std::string& path)
{
    return LoadPortSettings(SettingsLookup({path}));
}

PortSettings LoadPortSettings(const SettingsLookup& file)
{
    PortSettings values;
    // A stored 66424 (65536 + 888) gives 888, and -1 gives 65535.
    values.PortAddress = LowWord(file.ReadInteger(kSection, kKeyAddress, kDefaultPortAddress));
    values.Bidirectional = file.ReadBool(kSection, kKeyBidirectional, false);
    return values;
}

void SavePortSettings(const std::string& path, const PortSettings& values)
{
    ProfileFile file(path);
    file.WriteInteger(kSection, kKeyAddress, values.PortAddress);
    file.WriteBool(kSection, kKeyBidirectional, values.Bidirectional);
    // Both keys are changed in memory first and reach the disk together, so a failed save leaves
    // the old pair.
    file.Save();
}

}  // namespace settings
