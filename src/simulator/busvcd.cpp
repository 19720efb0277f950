// SPDX-License-Identifier: GPL-3.0-or-later
#include "busvcd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The text of a dump is formatted by hand into large blocks, which a thread of their own writes while the
// next is formatted: a capture of millions of bytes is saved while the program ends.
class Out {
public:
    explicit Out(drv::OutputFile& file) : file_(file), block_(NewBlock()), writer_([this] { Write(); }) {}
    ~Out()
    {
        Hand();
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
    // Room for one byte's lines at least; Commit() takes what was written up to `end`.
    char* Reserve()
    {
        if (used_ + kRoom > kBlock)
            Hand();
        return block_.data.get() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<size_t>(end - block_.data.get()); }
    void Text(const char* s) { Commit(Copy(Reserve(), s)); }

    static char* Copy(char* p, const char* s)
    {
        const size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        return p + n;
    }
    static char* Number(char* p, uint64_t n)
    {
        static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                         "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                         "8081828384858687888990919293949596979899";
        // Written to the end of the first 20 places, then copied as 20 bytes: a copy of a fixed size costs
        // a few moves, one of a varying size a call.
        char digits[40];
        char* const end = digits + 20;
        char* d = end;
        while (n >= 100) {
            const size_t k = (n % 100) * 2;
            n /= 100;
            *--d = kPairs[k + 1];
            *--d = kPairs[k];
        }
        if (n >= 10) {
            *--d = kPairs[n * 2 + 1];
            *--d = kPairs[n * 2];
        } else {
            *--d = static_cast<char>('0' + n);
        }
        std::memcpy(p, d, 20);
        return p + (end - d);
    }

private:
    static constexpr size_t kBlock = size_t{4} << 20, kRoom = 256;
    static constexpr size_t kInFlight = 4; // blocks formatted ahead of the writer at most

    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
    };
    static Block NewBlock() { return {std::make_unique_for_overwrite<char[]>(kBlock), 0}; }

    void Hand()
    {
        if (used_ == 0)
            return;
        block_.size = used_;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < kInFlight; });
        full_.push_back(std::move(block_));
        changed_.notify_all();
        lock.unlock();
        block_ = NewBlock();
        used_ = 0;
    }
    void Write()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return done_ || !full_.empty(); });
            if (full_.empty())
                return;
            Block block = std::move(full_.front());
            full_.pop_front();
            changed_.notify_all();
            lock.unlock();
            file_.Write(block.data.get(), block.size);
        }
    }

    drv::OutputFile& file_;
    Block block_;
    size_t used_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> full_;
    bool done_ = false;
    std::thread writer_;
};

} // namespace

void WriteBusVcd(const Recording& rec, drv::OutputFile& file)
{
    const RecordedBytes& bytes = rec.bytes;
    const Step step = bytes.HasTimes() ? StepFor(bytes.Base().Seconds(1)) : Step{100, "100 ns"};
    Out out(file);
    out.Text("$version displaytest $end\n$timescale ");
    out.Text(step.text);
    out.Text(" $end\n$scope module bus $end\n");
    // Identifiers: '!' … '(' for D0-D7, ')' for nWR, '*' for A0.
    for (int b = 0; b < 8; ++b) {
        const char line[] = {'$', 'v', 'a', 'r', ' ', 'w', 'i', 'r', 'e', ' ', '1', ' ', static_cast<char>('!' + b), ' ',
                             'D', static_cast<char>('0' + b), ' ', '$', 'e', 'n', 'd', '\n', 0};
        out.Text(line);
    }
    out.Text("$var wire 1 ) nWR $end\n$var wire 1 * A0 $end\n$upscope $end\n$enddefinitions $end\n");
    out.Text("#0\n$dumpvars\n1)\n0*\n");
    for (int b = 0; b < 8; ++b) {
        const char line[] = {'0', static_cast<char>('!' + b), '\n', 0};
        out.Text(line);
    }
    out.Text("$end\n");
    // /WR low for about 100 ns before each rise, never before the rise of the byte before.
    const uint64_t low = std::max<uint64_t>(1, 100 / step.ns);
    const double perStep = 1e9 / static_cast<double>(step.ns);
    uint64_t lastRise = 0;
    uint8_t value = 0;
    bool a0 = false;
    size_t i = 0;
    const TimeBase base = bytes.Base();
    bytes.ForEachTimed([&](uint8_t byteValue, bool command, uint64_t tick) {
        const double seconds = bytes.HasTimes() ? base.Seconds(tick) : static_cast<double>(i + 1) * 1e-6;
        uint64_t rise = static_cast<uint64_t>(std::llround(seconds * perStep));
        rise = std::max(rise, lastRise + 2);
        const uint64_t fall = std::max(lastRise + 1, rise > low ? rise - low : 1);
        char* p = out.Reserve();
        *p++ = '#';
        p = Out::Number(p, fall);
        *p++ = '\n';
        // The lines that change, lowest first, without a branch per line.
        for (unsigned changed = i == 0 ? 0xFFu : static_cast<unsigned>(byteValue ^ value); changed != 0;
             changed &= changed - 1) {
            const int b = __builtin_ctz(changed);
            p[0] = static_cast<char>('0' + (byteValue >> b & 1));
            p[1] = static_cast<char>('!' + b);
            p[2] = '\n';
            p += 3;
        }
        if (command != a0 || i == 0) {
            p[0] = command ? '1' : '0';
            p[1] = '*';
            p[2] = '\n';
            p += 3;
        }
        std::memcpy(p, "0)\n#", 4);
        p = Out::Number(p + 4, rise);
        std::memcpy(p, "\n1)\n", 4);
        out.Commit(p + 4);
        value = byteValue;
        a0 = command;
        lastRise = rise;
        ++i;
    });
    char* p = out.Reserve();
    *p++ = '#';
    p = Out::Number(p, lastRise + low);
    *p++ = '\n';
    out.Commit(p);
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
