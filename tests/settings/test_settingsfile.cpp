// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsfile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using settings::ResolveSettingsPath;
using settings::SettingsFileName;

// Checks how the settings file's name follows from the program's path, and which files are read
// and written depending on folder permissions, existing files and the environment. A writable
// program folder keeps everything in one file beside the program; otherwise saving moves to a
// per-user file while the one beside the program still supplies values. The environment is passed
// in as a function, so the tests do not depend on the real HOME. The last tests run the full cycle
// of resolve, load, save and resolve again.
TEST(SettingsFileName, ReplacesOrAppendsTheExtension)
{
    // Only the last dot of the last path component starts an extension: "/a.b/prog" gets one
    // appended, "prog.tar.gz" loses just ".gz", and a trailing dot is replaced, not doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/x/displaytest", "/opt/x/displaytest.INI"},
        {"/a.b/prog", "/a.b/prog.INI"},
        {"/x/prog.bin", "/x/prog.INI"},
        {"/x/prog.tar.gz", "/x/prog.tar.INI"},
        {"/x/prog.", "/x/prog.INI"},
        {"prog.exe", "prog.INI"},
        {"prog", "prog.INI"},
    };
    for (const auto& [exe, expected] : cases)
        EXPECT_EQ(SettingsFileName(exe), expected) << exe;
}

// An environment made of a table.
settings::EnvLookup Environment(std::map<std::string, std::string> values)
{
    // The table is captured by value, so the returned function stays valid after Environment has
    // ended.
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

class ResolvePath : public TempFolder {};

// Folder beside the program writable or not x file there or not x per-user file or not.
TEST_F(ResolvePath, ReadsTheFileThatIsWrittenWhenItExistsOtherwiseTheAdministrators)
{
    std::filesystem::create_directory(folder / "bin");
    const std::string exe = (folder / "bin" / "displaytest").string();
    const std::string beside = exe + ".INI";
    const std::string user = (folder / "cfg" / "displaytest" / "displaytest.INI").string();
    const auto env = Environment({{"XDG_CONFIG_HOME", (folder / "cfg").string()}});
    enum Which { Beside, User };
    // With a writable folder both paths stay beside the program, even if a user file exists.
    // Without one, writing goes to the user file, and reading follows only if that file exists;
    // otherwise it stays beside the program, whether or not a file is there.
    const struct {
        bool writable, besideExists, userExists;
        Which read, write;
    } cases[] = {
        {true, false, false, Beside, Beside},  {true, false, true, Beside, Beside},
        {true, true, false, Beside, Beside},   {true, true, true, Beside, Beside},
        {false, false, false, Beside, User},   {false, false, true, User, User},
        {false, true, false, Beside, User},    {false, true, true, User, User},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, because each result depends on which files exist.
        std::filesystem::remove_all(folder / "cfg");
        std::filesystem::remove(beside);
        if (c.besideExists)
            WriteFile(beside, "[COMMON]\nLPTADDRESS=632\n");
        if (c.userExists) {
            // The user's folders are made only when the case needs them, so the other cases run
            // without them.
            std::filesystem::create_directories(folder / "cfg" / "displaytest");
            WriteFile(user, "[COMMON]\nLPTADDRESS=956\n");
        }
        const std::string checked = (folder / "bin").string();
        // The third argument replaces the real permission check, so the folder on disk stays
        // writable throughout. It says yes only for the program's own folder, so asking about a
        // different path would fail the writable cases.
        const settings::SettingsPaths paths =
            ResolveSettingsPath(exe, env, [&](const std::string& f) { return f == checked && c.writable; });
        const std::string trace = std::string("writable ") + (c.writable ? "yes" : "no") + ", beside " +
                                  (c.besideExists ? "yes" : "no") + ", user " + (c.userExists ? "yes" : "no");
        EXPECT_EQ(paths.read, c.read == Beside ? beside : user) << trace;
        EXPECT_EQ(paths.write, c.write == Beside ? beside : user) << trace;
    }
}

TEST_F(ResolvePath, UnwritableFolderMovesToTheUserConfiguration)
{
    std::filesystem::create_directory(folder / "bin");
    // Here no check is passed in, so the real permission bits decide.
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0555), 0);
    const std::string exe = (folder / "bin" / "displaytest").string();
    // The "gone" folder is never created; a missing folder has to count as not writable.
    const std::string missingFolderExe = (folder / "gone" / "displaytest").string();

    // XDG_CONFIG_HOME wins over HOME, and its trailing slash is not doubled. If it is empty or
    // relative, HOME with ".config" is used. With neither variable the path falls back to the file
    // beside the program, although that folder is not writable.
    const struct {
        std::map<std::string, std::string> env;
        std::string expected;
    } cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/displaytest/displaytest.INI"},
        {{{"XDG_CONFIG_HOME", "/cfg/"}}, "/cfg/displaytest/displaytest.INI"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/displaytest/displaytest.INI"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/displaytest/displaytest.INI"},
        {{{"XDG_CONFIG_HOME", "relativ"}, {"HOME", "/home/u"}}, "/home/u/.config/displaytest/displaytest.INI"},
        {{}, exe + ".INI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveSettingsPath(exe, Environment(c.env)).write, c.expected);
    EXPECT_EQ(ResolveSettingsPath(missingFolderExe, Environment({{"HOME", "/home/u"}})).write,
              "/home/u/.config/displaytest/displaytest.INI");
}

// An installed program: the administrator's file is the start value, the user's choice is kept
// in a per-user file whose folder is created, and the administrator's file stays as it is.
TEST_F(ResolvePath, TheUserFileStartsFromTheAdministratorsAndIsCreatedWithItsFolder)
{
    std::filesystem::create_directory(folder / "bin");
    const std::string admin = (folder / "bin" / "displaytest.INI").string();
    WriteFile(admin, "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=1\n");
    // The administrator's file has to be written first, since the folder accepts no new entries
    // after this.
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0555), 0);
    // Resolves afresh on each call, so the second call sees the file that the save has created.
    // HOME points into the test's folder, which keeps the real home directory out of it.
    const auto resolve = [&] {
        return ResolveSettingsPath((folder / "bin" / "displaytest").string(), Environment({{"HOME", folder.string()}}));
    };
    const std::string user = (folder / ".config" / "displaytest" / "displaytest.INI").string();
    const settings::SettingsPaths first = resolve();
    // The user file does not exist yet, so the first start reads the administrator's values but
    // already aims its save elsewhere.
    EXPECT_EQ(first.read, admin);
    EXPECT_EQ(first.write, user);

    settings::PortSettings values = settings::LoadPortSettings(first.read);
    EXPECT_EQ(values.PortAddress, 632);
    values.PortAddress = 956;
    settings::SavePortSettings(first.write, values);
    // LPTBIDIR=1 was carried over from the administrator's file through the loaded values.
    EXPECT_EQ(ReadFile(user), "[COMMON]\nLPTADDRESS=956\nLPTBIDIR=1\n");
    EXPECT_EQ(ReadFile(admin), "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=1\n");

    const settings::SettingsPaths next = resolve();
    EXPECT_EQ(next.read, user);
    EXPECT_EQ(settings::LoadPortSettings(next.read).PortAddress, 956);
}

// What the user's first close writes holds only the port keys; every key it lacks still comes
// from the administrator's file, on every later start.
TEST_F(ResolvePath, KeysTheUsersFileLacksComeFromTheAdministrators)
{
    std::filesystem::create_directory(folder / "bin");
    const std::string admin = (folder / "bin" / "displaytest.INI").string();
    WriteFile(admin, "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=1\n[GPIO]\nCHIP=gpiochip0\n");
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0555), 0);
    const auto resolve = [&] {
        return ResolveSettingsPath((folder / "bin" / "displaytest").string(), Environment({{"HOME", folder.string()}}));
    };
    const std::string user = (folder / ".config" / "displaytest" / "displaytest.INI").string();
    // Reads through the whole list of files, unlike paths.read, which names a single one.
    const auto chip = [](const settings::SettingsPaths& paths) {
        return settings::SettingsLookup(paths.lookup).ReadString("GPIO", "CHIP");
    };
    const settings::SettingsPaths first = resolve();
    EXPECT_EQ(chip(first), "gpiochip0");
    settings::SavePortSettings(first.write, settings::PortSettings{956, true});
    // The user file has no [GPIO] section, so the checks below can only find CHIP in the
    // administrator's file.
    ASSERT_EQ(ReadFile(user), "[COMMON]\nLPTADDRESS=956\nLPTBIDIR=1\n");

    const settings::SettingsPaths next = resolve();
    // The order sets the priority: the user's file is asked first, and the administrator's only
    // for keys it lacks.
    EXPECT_EQ(next.lookup, (std::vector<std::string>{user, admin}));
    EXPECT_EQ(chip(next), "gpiochip0");
    EXPECT_EQ(settings::SettingsLookup(next.lookup).SourceOf("GPIO", "CHIP"), admin);

    // The port keys one by one: a user's file without LPTBIDIR keeps the administrator's.
    WriteFile(user, "[COMMON]\nLPTADDRESS=956\n");
    // Each key falls back separately: the address 956 comes from the user's file, while the flag
    // comes from the administrator's LPTBIDIR=1.
    const settings::PortSettings port = settings::LoadPortSettings(settings::SettingsLookup(resolve().lookup));
    EXPECT_EQ(port.PortAddress, 956);
    EXPECT_TRUE(port.Bidirectional);

    // Beside a writable program there is one file only.
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0755), 0);
    // The user file still exists at this point, but a writable program folder takes it out of the
    // list.
    EXPECT_EQ(resolve().lookup, std::vector<std::string>{admin});
}

}  // namespace
