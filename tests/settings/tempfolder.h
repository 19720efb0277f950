// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder per test, removed afterwards (permissions restored first).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gives each test its own directory under the system's temporary path, created in SetUp and
// deleted with its contents in TearDown. The helpers pass raw bytes in and out, so tests can
// compare whole files byte for byte. A derived fixture that overrides SetUp or TearDown has to
// call these versions too, because folder is empty until SetUp has run.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dt-settings-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        std::error_code ec;
        // Each entry gets its owner rights back before ++it descends into it.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        // The loop does not visit the root itself, and entries can only be deleted from a writable
        // folder.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(folder, ec);
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    static void WriteFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // The explicit length keeps embedded NUL bytes.
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        ASSERT_TRUE(out.good()) << path;
    }

    static std::string ReadFile(const std::string& path)
    {
        // A missing file reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Names in a folder, to see that no temporary file was left behind.
    static std::vector<std::string> Names(const std::filesystem::path& dir)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so sorting makes the comparison stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path folder;
};
