// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a settings file. Checks: untouched text comes back byte for byte, the written
// port keys read back (also after a re-read of the written text), a second identical write
// changes nothing, and other keys keep their values.

#include "parseinteger.h"
#include "profilefile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

size_t Lines(std::string_view text)
{
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using settings::ProfileFile;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    ProfileFile file = ProfileFile::FromContent("/nonexistent/displaytest.INI", content);
    Check(file.Content() == content);

    const auto other = file.ReadString("Other", "Key");
    const auto otherCommon = file.ReadString("COMMON", "X");
    const int32_t oldAddress = file.ReadInteger("COMMON", "LPTADDRESS", 888);
    const auto oldText = file.ReadString("common", "lptaddress");
    Check(oldAddress == (oldText ? settings::ParseInteger(*oldText).value_or(888) : 888));

    const auto address = static_cast<int32_t>(size * 2654435761u);
    const bool flag = (size & 1) != 0;
    file.WriteInteger("COMMON", "LPTADDRESS", address);
    file.WriteBool("COMMON", "LPTBIDIR", flag);
    Check(file.ReadInteger("common", "LptAddress", 0) == address);
    Check(file.ReadBool("COMMON", "LPTBIDIR", !flag) == flag);
    Check(file.ReadString("Other", "Key") == other);
    Check(file.ReadString("COMMON", "X") == otherCommon);

    const std::string written = file.Content();
    Check(Lines(written) <= Lines(content) + 4);

    const ProfileFile again = ProfileFile::FromContent(file.Path(), written);
    Check(again.Content() == written);
    Check(again.ReadInteger("COMMON", "LPTADDRESS", 0) == address);
    Check(again.ReadBool("COMMON", "LPTBIDIR", !flag) == flag);

    file.WriteInteger("COMMON", "LPTADDRESS", address);
    file.WriteBool("COMMON", "LPTBIDIR", flag);
    Check(file.Content() == written);
    return 0;
}
