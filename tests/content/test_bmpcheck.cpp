// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP check over every fuzz seed and every crafted header, whole and cut short, each in a heap
// block of exactly its size: under AddressSanitizer a read past the bytes fails here, deterministically.
#include "bmpcheck.h"
#include "bmpcrafted.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

namespace fs = std::filesystem;

const fs::path kSeeds = DT_BMP_SEEDS_DIR;

bmp::CheckResult CheckExactly(const std::vector<unsigned char>& bytes, std::size_t size)
{
    // A block of exactly `size` bytes: one byte more read is a heap-buffer-overflow.
    std::unique_ptr<unsigned char[]> block(new unsigned char[size > 0 ? size : 1]);
    std::copy(bytes.begin(), bytes.begin() + std::ptrdiff_t(size), block.get());
    return bmp::Check(block.get(), size);
}

std::vector<unsigned char> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t HeaderSize(const std::vector<unsigned char>& b)
{
    return b.size() < 18 ? 0 : std::uint32_t(b[14] | b[15] << 8 | b[16] << 16 | std::uint32_t(b[17]) << 24);
}

// Every proper prefix is refused with a message; one too short for its header as not a bitmap.
void CheckEveryPrefix(const std::vector<unsigned char>& bytes, std::size_t step, const std::string& name)
{
    const std::size_t header = 14 + HeaderSize(bytes);
    for (std::size_t size = 0; size < bytes.size(); size += size < 200 ? 1 : step) {
        const bmp::CheckResult r = CheckExactly(bytes, size);
        ASSERT_FALSE(r.Ok) << name << " cut to " << size;
        ASSERT_FALSE(r.Message.empty()) << name << " cut to " << size;
        if (size < header && size >= 18 && HeaderSize(bytes) <= 124) {
            ASSERT_EQ(r.Message, bmp::kMsgNotValid) << name << " cut to " << size;
        }
    }
}

TEST(BmpCheck, CraftedHeadersWholeAndCut)
{
    for (const crafted::File& f : crafted::All()) {
        SCOPED_TRACE(f.Name);
        const std::uint32_t compression = HeaderSize(f.Bytes) >= 20 ? f.Bytes[30] : 0;
        const bmp::CheckResult r = CheckExactly(f.Bytes, f.Bytes.size());
        if (compression >= bmp::kJpeg) {
            EXPECT_EQ(r.Message, bmp::kMsgUnsupported);
        } else {
            ASSERT_TRUE(r.Ok) << r.Message;
            EXPECT_EQ(r.Picture.Width, 4);
            EXPECT_EQ(r.Picture.Height, 2);
            EXPECT_EQ(r.Picture.Compression, compression);
        }
        CheckEveryPrefix(f.Bytes, 1, f.Name);
    }
}

TEST(BmpCheck, BitFieldMasksAreFoundBehindShortHeaders)
{
    for (std::uint32_t size : {20u, 36u, 40u, 52u, 124u}) {
        const crafted::File f = crafted::Make(size, {"m", bmp::kBitFields, 32, {0xFFE00000, 0x001FFC00, 0x3FF, 0}});
        const bmp::CheckResult r = CheckExactly(f.Bytes, f.Bytes.size());
        ASSERT_TRUE(r.Ok) << f.Name << ": " << r.Message;
        EXPECT_EQ(r.Picture.RedMask, 0xFFE00000u) << f.Name;
        EXPECT_EQ(r.Picture.GreenMask, 0x001FFC00u) << f.Name;
        EXPECT_EQ(r.Picture.BlueMask, 0x3FFu) << f.Name;
        EXPECT_EQ(r.Picture.AlphaMask, 0u) << f.Name;
    }
}

// The bound is the decoded size, 256 MiB at 4 bytes a pixel, whatever the sides: 8192 x 8192 is
// the largest square, one line more is refused and says why.
TEST(BmpCheck, SizeBoundIsTheDecodedPicture)
{
    struct Case {
        std::uint32_t w, h;
        bool ok;
        int mib = 0; // decoded size told, rounded up
    };
    for (const Case& c : {Case{8192, 8192, true}, Case{8192, 8193, false, 257}, Case{65536, 1024, true},
                          Case{1u << 26, 1, true}, Case{(1u << 26) + 32, 1, false, 257},
                          Case{8192, 16384, false, 512}, Case{10000, 10000, false, 382}}) {
        const std::size_t stride = (std::size_t(c.w) + 31) / 32 * 4;
        std::vector<unsigned char> b(62 + stride * c.h, 0);
        b[0] = 'B';
        b[1] = 'M';
        crafted::Put32(b, 2, std::uint32_t(b.size()));
        crafted::Put32(b, 10, 62);
        crafted::Put32(b, 14, 40);
        crafted::Put32(b, 18, c.w);
        crafted::Put32(b, 22, c.h);
        crafted::Put16(b, 26, 1);
        crafted::Put16(b, 28, 1);
        crafted::Put32(b, 58, 0xFFFFFF); // white, after black
        const bmp::CheckResult r = bmp::Check(b.data(), b.size());
        EXPECT_EQ(r.Ok, c.ok) << c.w << " x " << c.h << ": " << r.Message;
        if (!c.ok) {
            EXPECT_EQ(r.Message, "Das Bild ist zu groß: " + std::to_string(c.w) + " × " + std::to_string(c.h) +
                                     " Bildpunkte brauchen entpackt " + std::to_string(c.mib) +
                                     " MiB, höchstens 256 MiB lassen sich laden.");
        }
    }
}

// The seeds must hold the crafted files, so that the fuzz target starts from every branch. Run with
// DT_WRITE_BMP_SEEDS=1 to write them after a change of the crafted set.
TEST(BmpCheck, CraftedHeadersAreFuzzSeeds)
{
    const bool write = std::getenv("DT_WRITE_BMP_SEEDS") != nullptr;
    for (const crafted::File& f : crafted::All()) {
        const fs::path path = kSeeds / f.Name;
        if (write)
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.Bytes.data()),
                                                        std::streamsize(f.Bytes.size()));
        EXPECT_EQ(ReadFile(path), f.Bytes) << path;
    }
}

TEST(BmpCheck, EverySeedWholeAndCut)
{
    ASSERT_TRUE(fs::is_directory(kSeeds)) << kSeeds;
    int files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(kSeeds)) {
        const std::vector<unsigned char> bytes = ReadFile(e.path());
        const bmp::CheckResult whole = CheckExactly(bytes, bytes.size());
        EXPECT_EQ(whole.Ok, whole.Message.empty()) << e.path();
        // Long files are cut at every byte of their headers, then in steps through their pixels.
        CheckEveryPrefix(bytes, 61, e.path().filename().string());
        ++files;
    }
    EXPECT_GE(files, 95 + int(crafted::All().size())); // the suite and the crafted headers at least
}

} // namespace
