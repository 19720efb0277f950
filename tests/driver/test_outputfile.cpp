// SPDX-License-Identifier: GPL-3.0-or-later
// The files the program writes as it runs: failures are kept with their reason and reported once.
#include "outputfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

struct OpenCase {
    std::string path; // below the test's temporary folder
    int error;
    std::string reason;
};

class OutputFileOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OutputFileOpen, FailureKeepsItsReason)
{
    const std::string dir = ::testing::TempDir();
    std::ofstream(dir + "plain-file") << "x";
    drv::OutputFile file(dir + GetParam().path);
    int calls = 0;
    file.SetFailureListener([&](const drv::OutputFile&) { ++calls; });
    EXPECT_FALSE(file.Ok());
    EXPECT_TRUE(file.OpenFailed());
    EXPECT_EQ(file.Error(), GetParam().error);
    EXPECT_EQ(drv::ErrorText(file.Error()), GetParam().reason);
    file.Write("abc", 3);
    file.Flush();
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(calls, 0); // the opener has been told already
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFileOpen,
                         ::testing::Values(OpenCase{"no-such-folder/x.txt", ENOENT, "Datei oder Ordner nicht gefunden"},
                                           OpenCase{"plain-file/x.txt", ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
                                           OpenCase{".", EISDIR, "Der Pfad ist ein Ordner"}),
                         [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

TEST(OutputFile, FullDiskIsReportedOnceAndStopsTheWrites)
{
    drv::OutputFile file("/dev/full");
    ASSERT_TRUE(file.Ok());
    std::vector<std::string> reports;
    file.SetFailureListener(
        [&](const drv::OutputFile& f) { reports.push_back(f.Path() + ": " + drv::ErrorText(f.Error())); });
    const std::string line = "0378 40\n";
    // One line stays in the buffer: the failure shows when the burst is flushed.
    file.Write(line.data(), line.size());
    EXPECT_TRUE(reports.empty());
    file.Flush();
    EXPECT_EQ(reports.size(), 1u);
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 2000; ++i)
            file.Write(line.data(), line.size());
        file.Print("#%d\n", burst);
        file.Flush();
    }
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.OpenFailed());
    EXPECT_EQ(file.Error(), ENOSPC);
    EXPECT_EQ(reports, std::vector<std::string>{"/dev/full: Auf dem Datenträger ist kein Platz mehr frei"});
}

TEST(OutputFile, WritesAndClosesAFile)
{
    const std::string path = ::testing::TempDir() + "output-test.txt";
    drv::OutputFile file(path);
    file.Write("ab", 2);
    file.Print("%d%c\n", 1, 'A');
    EXPECT_TRUE(file.Close());
    file.Write("lost", 4); // after Close: dropped, no failure
    EXPECT_TRUE(file.Ok());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "ab1A\n");
    std::remove(path.c_str());
}

} // namespace

// No reason reaches the user in the C library's English: those the program knows in its own words, any
// other with its number and the library's text in brackets.
TEST(OutputFileReason, EveryErrnoIsGerman)
{
    for (int error = 1; error < 134; ++error) {
        const std::string text = drv::ErrorText(error);
        EXPECT_NE(text, std::strerror(error)) << error;
        const size_t english = text.find(std::strerror(error));
        if (english != std::string::npos)
            EXPECT_TRUE(english > 0 && text[english - 1] == '(') << error << ": " << text;
    }
    for (int error : {ELOOP, ENAMETOOLONG, EROFS, ENOSPC, EDQUOT, ETXTBSY, EACCES, EBUSY})
        EXPECT_EQ(drv::ErrorText(error).rfind("Systemfehler", 0), std::string::npos) << error << ": " << drv::ErrorText(error);
}
