// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's settings file: where it lives and the port settings it carries.

#include "parseinteger.h"
#include "profilefile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// The executable's path with its extension replaced by ".INI" (or ".INI" appended).
std::string SettingsFileName(const std::string& exePath);

// A lookup of one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnvironment(const char* name);

// True when a file may be created in the folder; a folder without any write bit counts as
// read-only for root too.
bool FolderWritable(const std::string& folder);
using FolderCheck = std::function<bool(const std::string& folder)>;

// Where the settings are read from and written to. One path for both where no choice is made.
struct SettingsPaths {
    SettingsPaths(std::string both) : read(both), write(both), lookup{std::move(both)} {}
    SettingsPaths(const char* both) : SettingsPaths(std::string(both)) {}
    SettingsPaths(std::string readPath, std::string writePath)
        : read(std::move(readPath)), write(std::move(writePath)), lookup{read} {}
    std::string read;
    std::string write;
    // The files a key is looked up in, in order: the user's own file, then the administrator's.
    std::vector<std::string> lookup;
};

// Written beside the executable (SettingsFileName) when that folder is writable, otherwise to
// $XDG_CONFIG_HOME/displaytest/displaytest.INI (an unset or relative XDG_CONFIG_HOME means
// $HOME/.config; without HOME either, beside the executable). Read from the file that is written
// when it exists, otherwise from the one beside the executable. Keys are looked up key by key
// (lookup): a user's own file overrides the administrator's, whose keys stay the default for every
// key the user's file lacks. The per-user folder is created on saving.
SettingsPaths ResolveSettingsPath(const std::string& exePath, const EnvLookup& env = ProcessEnvironment,
                                  const FolderCheck& writable = FolderWritable);

// Several settings files read as one: a key comes from the first file that has it, so a file
// earlier in the list overrides a later one key by key. Files that are missing read as empty.
class SettingsLookup {
public:
    explicit SettingsLookup(const std::vector<std::string>& paths);

    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Every value the file the key comes from gives it, in order.
    std::vector<std::string> ReadAll(std::string_view section, std::string_view key) const;
    // The path of the file the key comes from; empty when no file has it.
    std::string SourceOf(std::string_view section, std::string_view key) const;

private:
    const ProfileFile* FileWith(std::string_view section, std::string_view key) const;

    std::vector<ProfileFile> FFiles;
};

inline constexpr const char* kSection = "COMMON";
inline constexpr const char* kKeyAddress = "LPTADDRESS";
inline constexpr const char* kKeyBidirectional = "LPTBIDIR";
inline constexpr uint16_t kDefaultPortAddress = 888;

struct PortSettings {
    uint16_t PortAddress = kDefaultPortAddress;
    bool Bidirectional = false;
};

// Never fails: a missing file, key or non-integer value gives the default; the address keeps
// the low 16 bits of whatever integer is stored.
PortSettings LoadPortSettings(const SettingsLookup& settings);
PortSettings LoadPortSettings(const std::string& path);

// Writes LPTADDRESS (decimal), then LPTBIDIR ("1"/"0"), keeping every other line of the file.
// Throws std::runtime_error with a German message when the file cannot be written.
void SavePortSettings(const std::string& path, const PortSettings& values);

}  // namespace settings
