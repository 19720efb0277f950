// SPDX-License-Identifier: GPL-3.0-or-later
#include "busvcd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

struct Step {
    uint64_t ns; // 1, 10, 100, 1000, …
    const char* text;
};

// The longest step of a VCD's 1/10/100 series that still resolves one tick of the recording.
Step StepFor(double tickSeconds)
{
    static const Step steps[] = {{1000, "1 us"}, {100, "100 ns"}, {10, "10 ns"}, {1, "1 ns"}};
    const double period = tickSeconds * 1e9 * (1 + 1e-9);
    for (const Step& s : steps)
        if (static_cast<double>(s.ns) <= period)
            return s;
    return steps[3];
}

// The text of a dump goes out in large blocks, formatted by hand: a capture of millions of bytes is
// written while the program ends.
class Out {
public:
    explicit Out(drv::OutputFile& file) : file_(file) {}
    ~Out() { Flush(); }
    void Text(const char* s)
    {
        const size_t n = std::strlen(s);
        std::memcpy(Room(n), s, n);
        used_ += n;
    }
    void Char(char c)
    {
        *Room(1) = c;
        ++used_;
    }
    void Number(uint64_t n)
    {
        char digits[20];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        char* p = Room(static_cast<size_t>(k));
        while (k)
            *p++ = digits[--k];
        used_ = static_cast<size_t>(p - buffer_);
    }
    void Flush()
    {
        if (used_)
            file_.Write(buffer_, used_);
        used_ = 0;
    }

private:
    char* Room(size_t n)
    {
        if (used_ + n > sizeof buffer_)
            Flush();
        return buffer_ + used_;
    }
    drv::OutputFile& file_;
    char buffer_[1 << 20];
    size_t used_ = 0;
};

} // namespace

void WriteBusVcd(const Recording& rec, drv::OutputFile& file)
{
    const RecordedBytes& bytes = rec.bytes;
    const Step step = bytes.HasTimes() ? StepFor(bytes.Base().Seconds(1)) : Step{100, "100 ns"};
    auto out = std::make_unique<Out>(file);
    out->Text("$version displaytest $end\n$timescale ");
    out->Text(step.text);
    out->Text(" $end\n$scope module bus $end\n");
    // Identifiers: '!' … '(' for D0-D7, ')' for nWR, '*' for A0.
    for (int b = 0; b < 8; ++b) {
        out->Text("$var wire 1 ");
        out->Char(static_cast<char>('!' + b));
        out->Text(" D");
        out->Number(static_cast<uint64_t>(b));
        out->Text(" $end\n");
    }
    out->Text("$var wire 1 ) nWR $end\n$var wire 1 * A0 $end\n$upscope $end\n$enddefinitions $end\n");
    out->Text("#0\n$dumpvars\n1)\n0*\n");
    for (int b = 0; b < 8; ++b) {
        out->Char('0');
        out->Char(static_cast<char>('!' + b));
        out->Char('\n');
    }
    out->Text("$end\n");
    // /WR low for about 100 ns before each rise, never before the rise of the byte before.
    const uint64_t low = std::max<uint64_t>(1, 100 / step.ns);
    uint64_t lastRise = 0;
    uint8_t value = 0;
    bool a0 = false;
    size_t i = 0;
    bytes.ForEach(0, bytes.Size(), [&](uint8_t byteValue, bool command) {
        const double seconds = bytes.HasTimes() ? bytes.Seconds(i) : static_cast<double>(i + 1) * 1e-6;
        uint64_t rise = static_cast<uint64_t>(std::llround(seconds * 1e9 / static_cast<double>(step.ns)));
        rise = std::max(rise, lastRise + 2);
        const uint64_t fall = std::max(lastRise + 1, rise > low ? rise - low : 1);
        out->Char('#');
        out->Number(fall);
        out->Char('\n');
        const unsigned changed = i == 0 ? 0xFFu : static_cast<unsigned>(byteValue ^ value);
        for (int b = 0; b < 8; ++b) {
            if ((changed >> b & 1) != 0) {
                out->Char((byteValue >> b & 1) ? '1' : '0');
                out->Char(static_cast<char>('!' + b));
                out->Char('\n');
            }
        }
        if (command != a0 || i == 0)
            out->Text(command ? "1*\n" : "0*\n");
        out->Text("0)\n#");
        out->Number(rise);
        out->Text("\n1)\n");
        value = byteValue;
        a0 = command;
        lastRise = rise;
        ++i;
    });
    out->Char('#');
    out->Number(lastRise + low);
    out->Char('\n');
}

int SaveBusVcd(const Recording& rec, const std::string& path)
{
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no name to keep whole: written as it is.
        drv::OutputFile file(path);
        WriteBusVcd(rec, file);
        return file.Close() ? 0 : file.Error();
    }
    // Beside the file the name leads to (through links), renamed over it once complete.
    std::string target = path;
    if (exists) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, std::max<size_t>(slash, 1));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    // The mode the file had, else what a new file gets.
    mode_t mode = st.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    int error = 0;
    {
        drv::OutputFile file(temp);
        WriteBusVcd(rec, file);
        if (!file.Close())
            error = file.Error();
    }
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error)
        ::unlink(temp.c_str());
    return error;
}

} // namespace sim
