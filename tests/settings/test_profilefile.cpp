// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilefile.h"
#include "settingsfile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using settings::LoadPortSettings;
using settings::PortSettings;
using settings::ProfileFile;
using settings::SavePortSettings;

// Tests loading and saving of the port settings against real files, and the INI layer beneath them
// in memory. Most tests write a file, load it, save through SavePortSettings and compare the whole
// result, so a change to an unrelated byte shows up as a failure. Tables cover odd addresses and
// damaged files; the refusal tests share ExpectSaveRefused, which checks both the message and the
// untouched old content. FullDisk adds a small mounted file system to run out of space on.
class SettingsFile : public TempFolder {
protected:
    std::string Ini() const { return PathOf("displaytest.INI"); }

    // The save must fail, say so in German with the file's name, and leave the old file alone.
    void ExpectSaveRefused(const std::string& path, const std::string& before, const std::string& reason)
    {
        try {
            SavePortSettings(path, PortSettings{632, true});
            // FAIL() returns from this function, so the content check at the end is reached only
            // after an exception.
            FAIL() << "save did not fail";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("kann nicht geschrieben werden"), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
        // For a file that did not exist, before is "", which is also what ReadFile gives for a
        // missing file.
        EXPECT_EQ(ReadFile(path), before);
    }
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndSaveWritesThreeLines)
{
    const PortSettings values = LoadPortSettings(Ini());
    EXPECT_EQ(values.PortAddress, 888);
    EXPECT_FALSE(values.Bidirectional);

    SavePortSettings(Ini(), values);
    EXPECT_EQ(ReadFile(Ini()), "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0\n");
    // The only entry is the saved file, so no helper file stays behind after a successful save
    // either.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"displaytest.INI"});
}

// The text is placed raw after "LPTADDRESS="; expected is the port after loading, which the save
// then writes in decimal.
struct StoredAddress {
    std::string text;
    uint16_t expected;
};

void PrintTo(const StoredAddress& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from TempFolder.
class StoredAddressTable : public SettingsFile, public ::testing::WithParamInterface<StoredAddress> {};

TEST_P(StoredAddressTable, ReadsLow16BitsAndWritesDecimal)
{
    WriteFile(Ini(), "[COMMON]\nLPTADDRESS=" + GetParam().text + "\n");
    const PortSettings values = LoadPortSettings(Ini());
    EXPECT_EQ(values.PortAddress, GetParam().expected);
    EXPECT_FALSE(values.Bidirectional);

    SavePortSettings(Ini(), values);
    EXPECT_EQ(ReadFile(Ini()),
              "[COMMON]\nLPTADDRESS=" + std::to_string(GetParam().expected) + "\nLPTBIDIR=0\n");
}

// Integers are cut to their low 16 bits: 70000 gives 4464 and -1 gives 65535. Text that is no
// 32-bit integer, such as "abc", the empty value or "2147483648", gives the default 888 instead of
// a cut value.
INSTANTIATE_TEST_SUITE_P(Addresses, StoredAddressTable,
                         ::testing::Values(StoredAddress{"0x278", 632}, StoredAddress{"$3BC", 956},
                                           StoredAddress{"abc", 888}, StoredAddress{"70000", 4464},
                                           StoredAddress{"-1", 65535}, StoredAddress{"", 888},
                                           StoredAddress{"2147483648", 888}),
                         [](const ::testing::TestParamInfo<StoredAddress>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(SettingsFile, BidirectionalFlagIsNonZeroAndWrittenAsOneOrZero)
{
    // "ja" and the empty value are not integers and fall back to false; a negative or hex number
    // counts as true like any other non-zero one.
    const std::pair<std::string, bool> cases[] = {
        {"5", true}, {"1", true}, {"-1", true}, {"$10", true}, {"0", false}, {"ja", false}, {"", false}};
    for (const auto& [text, expected] : cases) {
        WriteFile(Ini(), "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=" + text + "\n");
        const PortSettings values = LoadPortSettings(Ini());
        EXPECT_EQ(values.Bidirectional, expected) << text;
        SavePortSettings(Ini(), values);
        EXPECT_EQ(ReadFile(Ini()), std::string("[COMMON]\nLPTADDRESS=888\nLPTBIDIR=") + (expected ? "1" : "0") + "\n")
            << text;
    }
}

TEST_F(SettingsFile, OtherSectionsAndCommentsStayByteForByte)
{
    // Head and tail mix CRLF and LF, comments, a blank line and a line without an equals sign. The
    // LPTADDRESS under [Tail] must be neither read nor changed, and the last line must not gain a
    // line end.
    const std::string head = "; Einstellungen\r\n[Other]\nKey=Value ; kein Kommentar\n\n[COMMON]\n# Port\n";
    const std::string tail = "Zeile ohne Gleichheitszeichen\n\t\n[Tail]\nLPTADDRESS=1\nX=1";
    WriteFile(Ini(), head + "LPTADDRESS = $3BC\n" + tail);

    EXPECT_EQ(LoadPortSettings(Ini()).PortAddress, 956);
    SavePortSettings(Ini(), PortSettings{632, false});
    // The new key goes after the section's last key line, i.e. before the unknown line.
    EXPECT_EQ(ReadFile(Ini()), head + "LPTADDRESS = 632\nLPTBIDIR=0\n" + tail);
}

TEST_F(SettingsFile, SectionsAndKeysIgnoreCase)
{
    WriteFile(Ini(), "[common]\nlptaddress=0x278\nLptBidir=1\n");
    const PortSettings values = LoadPortSettings(Ini());
    EXPECT_EQ(values.PortAddress, 632);
    EXPECT_TRUE(values.Bidirectional);
    SavePortSettings(Ini(), PortSettings{956, false});
    // Existing keys keep their spelling; a save that missed them because of case would append a
    // second pair.
    EXPECT_EQ(ReadFile(Ini()), "[common]\nlptaddress=956\nLptBidir=0\n");
}

TEST_F(SettingsFile, PermissionBitsAreKept)
{
    WriteFile(Ini(), "[COMMON]\nLPTADDRESS=888\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a save that
    // creates a fresh file without copying the mode is caught.
    ASSERT_EQ(chmod(Ini().c_str(), 0640), 0);
    SavePortSettings(Ini(), PortSettings{632, false});
    struct stat st;
    ASSERT_EQ(stat(Ini().c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsFile, SymbolicLinkKeepsPointingToTheSavedFile)
{
    std::filesystem::create_directory(folder / "real");
    const std::string real = (folder / "real" / "x.INI").string();
    WriteFile(real, "[COMMON]\nLPTADDRESS=888\nLPTBIDIR=0\n");
    std::filesystem::create_symlink(real, Ini());

    SavePortSettings(Ini(), PortSettings{632, true});
    // A save that renamed a new file over the link's own path would leave a regular file here and
    // the old values in the target.
    EXPECT_TRUE(std::filesystem::is_symlink(Ini()));
    EXPECT_EQ(ReadFile(real), "[COMMON]\nLPTADDRESS=632\nLPTBIDIR=1\n");
}

TEST_F(SettingsFile, MissingFoldersAreCreated)
{
    // Neither "config" nor "displaytest" exists yet, so two levels have to be created.
    const std::string path = (folder / "config" / "displaytest" / "displaytest.INI").string();
    SavePortSettings(path, PortSettings{956, true});
    EXPECT_EQ(ReadFile(path), "[COMMON]\nLPTADDRESS=956\nLPTBIDIR=1\n");
}

// --- Damaged and unusual files ---------------------------------------------------------------

struct OddFile {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    std::string content;
    // What loading gives before anything is saved.
    PortSettings expected;
    std::string afterSave;  // after saving 956 / true
};

// Prints only the name, which keeps binary content out of the test output.
void PrintTo(const OddFile& c, std::ostream* os)
{
    *os << c.name;
}

class OddFileTable : public SettingsFile, public ::testing::WithParamInterface<OddFile> {
protected:
    // Shared by the table and the test with very long lines, which has no parameter and therefore
    // passes its case in.
    void Check(const OddFile& c);
};

TEST_P(OddFileTable, ReadsAndWritesBackKeepingOtherLines)
{
    Check(GetParam());
}

// Built here rather than in the table, so that only this test pays for 10 MB lines.
TEST_F(OddFileTable, TenMegabyteLines)
{
    const std::string longLine(10 * 1024 * 1024, 'x');
    // Ten million sevens overflow the integer, so the address reads as 888 and the save replaces
    // the whole value.
    const std::string longNumber(10 * 1024 * 1024, '7');
    // In the third case the long last line has no equals sign, so the new key goes in front of it,
    // after the last key line. In the second case both keys exist already, so the missing final
    // line end stays missing.
    const OddFile cases[] = {
        {"LongLine", "[COMMON]\n; " + longLine + "\nLPTADDRESS=632\n", {632, false},
         "[COMMON]\n; " + longLine + "\nLPTADDRESS=956\nLPTBIDIR=1\n"},
        {"LongValue", "[COMMON]\nLPTADDRESS=" + longNumber + "\nLPTBIDIR=1", {888, true},
         "[COMMON]\nLPTADDRESS=956\nLPTBIDIR=1"},
        {"LongLineWithoutEnd", "[COMMON]\nLPTBIDIR=1\n" + longLine, {888, true},
         "[COMMON]\nLPTBIDIR=1\nLPTADDRESS=956\n" + longLine},
    };
    for (const OddFile& c : cases) {
        // Names the case in failure messages, since Check reports only values.
        SCOPED_TRACE(c.name);
        Check(c);
    }
}

void OddFileTable::Check(const OddFile& c)
{
    WriteFile(Ini(), c.content);
    const PortSettings values = LoadPortSettings(Ini());
    EXPECT_EQ(values.PortAddress, c.expected.PortAddress);
    EXPECT_EQ(values.Bidirectional, c.expected.Bidirectional);

    // The saved values differ from each expected address, so LPTADDRESS must really be rewritten
    // or added.
    SavePortSettings(Ini(), PortSettings{956, true});
    const std::string written = ReadFile(Ini());
    // Comparing sizes first gives a readable number when the comparison below fails without
    // showing the text.
    EXPECT_EQ(written.size(), c.afterSave.size());
    EXPECT_TRUE(written == c.afterSave);  // no dump of 10 MB on failure
    // Reading back proves that the keys were written where the loader finds them, for instance not
    // behind a duplicate that wins.
    const PortSettings again = LoadPortSettings(Ini());
    EXPECT_EQ(again.PortAddress, 956);
    EXPECT_TRUE(again.Bidirectional);
}

// The two lines as they appear when the section holds neither key yet.
const std::string kNew = "LPTADDRESS=956\nLPTBIDIR=1\n";
// The UTF-8 byte order mark; it must stay in front and must not hide a section header that follows
// it.
const std::string kBom = "\xEF\xBB\xBF";

// Of duplicate keys the first is read and rewritten, and the second stays. With [COMMON] twice, an
// existing key is changed where it stands, but a missing one goes into the first section. New
// lines take the line end the file uses most: MostlyCrLf has three CRLF against one LF, so
// LPTBIDIR=1 gets CRLF. A lone CR ends no line, so CarriageReturnsOnly is one header line without
// keys, which gets an LF before the new keys follow. Keys ahead of any header do not count. The s
// suffix keeps NUL bytes in the literals.
INSTANTIATE_TEST_SUITE_P(
    Files, OddFileTable,
    ::testing::Values(
        OddFile{"BinaryJunk", "\x00\xFF\xFE[\x01\n\x80Müll=\xFF\n"s, {888, false},
                "\x00\xFF\xFE[\x01\n\x80Müll=\xFF\n"s + "[COMMON]\n" + kNew},
        OddFile{"JunkInSection", "[COMMON]\n\x00\x01\x02\nLPTADDRESS=\xFF\xFE\n"s, {888, false},
                "[COMMON]\n\x00\x01\x02\nLPTADDRESS=956\nLPTBIDIR=1\n"s},
        OddFile{"NoSections", "LPTADDRESS=632\nLPTBIDIR=1\n", {888, false},
                "LPTADDRESS=632\nLPTBIDIR=1\n[COMMON]\n" + kNew},
        OddFile{"KeysInAnotherSection", "[OTHER]\nLPTADDRESS=632\n", {888, false},
                "[OTHER]\nLPTADDRESS=632\n[COMMON]\n" + kNew},
        OddFile{"DuplicateKeys", "[COMMON]\nLPTADDRESS=632\nLPTADDRESS=1000\n", {632, false},
                "[COMMON]\nLPTADDRESS=956\nLPTADDRESS=1000\nLPTBIDIR=1\n"},
        OddFile{"SectionTwice", "[COMMON]\nA=1\n[X]\n[common]\nLPTADDRESS=632\n", {632, false},
                "[COMMON]\nA=1\nLPTBIDIR=1\n[X]\n[common]\nLPTADDRESS=956\n"},
        OddFile{"MostlyCrLf", "[COMMON]\r\nLPTADDRESS=632\r\n; c\n[X]\r\n", {632, false},
                "[COMMON]\r\nLPTADDRESS=956\r\nLPTBIDIR=1\r\n; c\n[X]\r\n"},
        OddFile{"MostlyLf", "[A]\n\n[COMMON]\r\nLPTBIDIR=0\n", {888, false},
                "[A]\n\n[COMMON]\r\nLPTBIDIR=1\nLPTADDRESS=956\n"},
        OddFile{"Utf8Bom", kBom + "[COMMON]\nLPTBIDIR=1\n", {888, true},
                kBom + "[COMMON]\nLPTBIDIR=1\nLPTADDRESS=956\n"},
        OddFile{"BomBeforeKey", kBom + "LPTADDRESS=632\n", {888, false},
                kBom + "LPTADDRESS=632\n[COMMON]\n" + kNew},
        OddFile{"NoFinalLineEnd", "[COMMON]\nLPTADDRESS=632", {632, false}, "[COMMON]\n" + kNew},
        OddFile{"BlanksAroundNames", "  [ COMMON ] ; x\n  LPTADDRESS = 0x278 \n", {632, false},
                "  [ COMMON ] ; x\n  LPTADDRESS = 956\nLPTBIDIR=1\n"},
        OddFile{"CarriageReturnsOnly", "[COMMON]\rLPTADDRESS=632\r", {888, false},
                "[COMMON]\rLPTADDRESS=632\r\n" + kNew},
        OddFile{"EmptyFile", "", {888, false}, "[COMMON]\n" + kNew}),
    [](const ::testing::TestParamInfo<OddFile>& info) { return std::string(info.param.name); });

// --- Files that cannot be written --------------------------------------------------------------

TEST_F(SettingsFile, UnwritableFolderRefusesAndKeepsTheFile)
{
    const std::string before = "; alt\n[COMMON]\nLPTADDRESS=888\n";
    WriteFile(Ini(), before);
    // The file itself stays writable; only creating or renaming entries in its folder is
    // forbidden.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ExpectSaveRefused(Ini(), before, "Ordner ist schreibgeschützt");
    // Also shows that no temporary file remains after the refusal.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"displaytest.INI"});
}

TEST_F(SettingsFile, UnwritableFolderRefusesANewFile)
{
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // The reason is shorter here because the test accepts any message that mentions write
    // protection.
    ExpectSaveRefused(Ini(), "", "schreibgeschützt");
    EXPECT_TRUE(Names(folder).empty());
}

TEST_F(SettingsFile, ReadOnlyFileRefusesAndStaysAsItWas)
{
    const std::string before = "[COMMON]\nLPTADDRESS=956\n";
    WriteFile(Ini(), before);
    // The folder is still writable, and a rename into it would ignore the file's own mode, so a
    // save that replaces the file has to respect this bit explicitly.
    ASSERT_EQ(chmod(Ini().c_str(), 0444), 0);
    ExpectSaveRefused(Ini(), before, "Datei ist schreibgeschützt");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"displaytest.INI"});
}

TEST_F(SettingsFile, UnreadablePathIsNotOverwritten)
{
    // A folder where the file should be: reads as defaults, and saving must not replace it.
    std::filesystem::create_directory(Ini());
    EXPECT_EQ(LoadPortSettings(Ini()).PortAddress, 888);
    // The load above hides the read problem behind defaults, so the save itself has to notice that
    // the path is no regular file.
    EXPECT_THROW(SavePortSettings(Ini(), PortSettings{}), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(Ini()));
}

// A tiny tmpfs, filled to the last block.
class FullDisk : public SettingsFile {
protected:
    void SetUp() override
    {
        // The base class must run first, because it creates the folder that holds the mount point.
        SettingsFile::SetUp();
        mountPoint = (folder / "disk").string();
        std::filesystem::create_directory(mountPoint);
        // Mounting needs privileges many test environments lack. GTEST_SKIP leaves SetUp and skips
        // the test body, but TearDown still runs, which is why mounted is set only after success.
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }

    void TearDown() override
    {
        // Has to happen before the base class deletes the folder, since an active mount point
        // cannot be removed. MNT_DETACH takes it out of the tree even if something still has it
        // open.
        if (mounted)
            umount2(mountPoint.c_str(), MNT_DETACH);
        SettingsFile::TearDown();
    }

    void Fill()
    {
        const int fd = open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        // Whole blocks go first for speed; the loop ends when write fails or writes nothing.
        while (write(fd, block.data(), block.size()) > 0) {
        }
        // Single bytes then use up any remainder too small for a full block.
        while (write(fd, block.data(), 1) > 0) {
        }
        // Checked before close, which could change errno. ENOSPC confirms that the disk is full
        // and that the loop did not end for another reason.
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }

    std::string mountPoint;
    bool mounted = false;
};

TEST_F(FullDisk, OldFileStaysWhole)
{
    const std::string path = mountPoint + "/displaytest.INI";
    // With 8000 filler characters the file has 8038 bytes and spans two 4096-byte blocks, so a
    // partial rewrite would be visible. It must be written before Fill, while there is still room.
    const std::string before = "[COMMON]\n; " + std::string(8000, 'k') + "\nLPTADDRESS=956\nLPTBIDIR=0\n";
    WriteFile(path, before);
    Fill();

    ExpectSaveRefused(path, before, "kein Platz");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Names(mountPoint), (std::vector<std::string>{"displaytest.INI", "filler"}));
    EXPECT_EQ(LoadPortSettings(path).PortAddress, 956);
}

// --- The file layer on its own -------------------------------------------------------------

TEST(ProfileFile, ReadsAndWritesThroughItsOwnApi)
{
    // The content is handed over directly and Content() returns the result, so this test writes
    // nothing to disk.
    ProfileFile file = ProfileFile::FromContent("/nowhere/x.INI", "[A]\nn = $10\nflag=0\n");
    // "$10" is hex and gives 16; the section and key are found despite their different case.
    EXPECT_EQ(file.ReadInteger("a", "N", -7), 16);
    EXPECT_EQ(file.ReadInteger("a", "missing", -7), -7);
    // There is no section B yet, so the default comes back; the WriteBool below creates it.
    EXPECT_EQ(file.ReadInteger("B", "n", -7), -7);
    EXPECT_FALSE(file.ReadBool("A", "flag", true));
    EXPECT_TRUE(file.ReadBool("A", "missing", true));
    EXPECT_EQ(file.ReadString("A", "n"), "$10");

    // Written as a subtraction because 2147483648 alone does not fit an int.
    file.WriteInteger("A", "n", -2147483647 - 1);
    file.WriteBool("B", "on", true);
    // Only the first equals sign separates key and value. The line goes to the end of [A],
    // although [B] was added before it.
    file.WriteString("A", "text", "a=b");
    EXPECT_EQ(file.Content(), "[A]\nn = -2147483648\nflag=0\ntext=a=b\n[B]\non=1\n");
    EXPECT_EQ(file.ReadString("A", "text"), "a=b");
}

}  // namespace
