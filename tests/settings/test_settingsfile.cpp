#include "settingsfile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using settings::ResolveSettingsPath;
using settings::SettingsFileName;

TEST(SettingsFileName, ReplacesOrAppendsTheExtension)
{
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
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

class ResolvePath : public TempFolder {};

TEST_F(ResolvePath, WritableFolderKeepsTheFileBesideTheProgram)
{
    const std::string exe = PathOf("displaytest");
    EXPECT_EQ(ResolveSettingsPath(exe, Environment({{"XDG_CONFIG_HOME", "/cfg"}})), exe + ".INI");
}

TEST_F(ResolvePath, UnwritableFolderMovesToTheUserConfiguration)
{
    std::filesystem::create_directory(folder / "bin");
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0555), 0);
    const std::string exe = (folder / "bin" / "displaytest").string();
    const std::string missingFolderExe = (folder / "gone" / "displaytest").string();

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
        EXPECT_EQ(ResolveSettingsPath(exe, Environment(c.env)), c.expected);
    EXPECT_EQ(ResolveSettingsPath(missingFolderExe, Environment({{"HOME", "/home/u"}})),
              "/home/u/.config/displaytest/displaytest.INI");
}

TEST_F(ResolvePath, TheUserConfigurationFolderIsCreatedOnSave)
{
    std::filesystem::create_directory(folder / "bin");
    ASSERT_EQ(chmod((folder / "bin").c_str(), 0555), 0);
    const std::string path = ResolveSettingsPath((folder / "bin" / "displaytest").string(),
                                                 Environment({{"HOME", folder.string()}}));
    EXPECT_EQ(path, (folder / ".config" / "displaytest" / "displaytest.INI").string());

    settings::SavePortSettings(path, settings::LoadPortSettings(path));
    EXPECT_EQ(ReadFile(path), "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0\n");
}

}  // namespace
