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

// Turns a recording into value-change text, with one low and one high phase of /WR per byte.
// StepFor first fixes the timescale, in which WriteBusVcd then counts all times. The last rise and
// the last line levels carry over from byte to byte, which keeps the times increasing and leaves
// out unchanged lines after the first byte.
struct Step {
    uint64_t ns; // 1, 10, 100, 1000, …
    const char* text;
};

// The longest step of a VCD's 1/10/100 series that still resolves one tick of the recording.
Step StepFor(double tickSeconds)
{
    static const Step steps[] = {{1000, "1 us"}, {100, "100 ns"}, {10, "10 ns"}, {1, "1 ns"}};
    // The tiny surplus absorbs rounding, so a 100 ns tick computed a hair short still gets the 100
    // ns step; 250 ns gets it too.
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

using u128 = unsigned __int128;
constexpr uint64_t kMaxTime = UINT64_MAX; // a VCD's times are read as 64-bit counts of its steps

// 10^e as the readers form a VCD's time scale (1, 10 or 100 times a unit), or as a literal gives it.
bool PowerOfTen(double v, int& exponent)
{
    static const std::vector<std::pair<double, int>> table = [] {
        std::vector<std::pair<double, int>> t;
        static const double units[] = {1, 1e-3, 1e-6, 1e-9, 1e-12, 1e-15};
        for (int u = 0; u < 6; ++u)
            for (int k = 0; k < 3; ++k)
                t.emplace_back((k == 0 ? 1.0 : k == 1 ? 10.0 : 100.0) * units[u], -3 * u + k);
        for (int e = -15; e <= 2; ++e)
            t.emplace_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr), e);
        return t;
    }();
    for (const auto& [value, e] : table)
        if (v == value) {
            exponent = e;
            return true;
        }
    return false;
}

u128 Pow10(int e)
{
    u128 p = 1;
    while (e-- > 0)
        p *= 10;
    return p;
}

u128 Gcd(u128 a, u128 b)
{
    while (b != 0) {
        const u128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// A recording's ticks in steps of the VCD, rounded to the nearest (halves up). Where the time base is a VCD
// scale and a whole sample rate, exactly, as the fraction num/den of steps per tick: a multiply where it is
// whole, else a multiply by den's reciprocal in 128 bits; any other base goes through seconds in double.
class StepClock {
public:
    StepClock(const RecordedBytes& bytes, uint64_t stepNs)
    {
        if (!bytes.HasTimes()) {
            mode_ = Mode::Untimed;
            num_ = 1000 / stepNs; // a byte a microsecond
            return;
        }
        const TimeBase base = bytes.Base();
        base_ = base;
        perStep_ = 1e9 / static_cast<double>(stepNs);
        int e = 0;
        if (!PowerOfTen(base.multiply, e) || !(base.divide >= 1 && base.divide < 0x1p64) ||
            base.divide != std::floor(base.divide)) {
            mode_ = Mode::Double;
            return;
        }
        // steps per tick = 10^e s / (divide × stepNs ns)
        const int p = e + 9;
        u128 num = p >= 0 ? Pow10(p) : 1;
        u128 den = static_cast<u128>(static_cast<uint64_t>(base.divide)) * stepNs * (p < 0 ? Pow10(-p) : 1);
        const u128 g = Gcd(num, den);
        num /= g;
        den /= g;
        num_ = static_cast<uint64_t>(num); // at most 10^11
        den_ = den;
        half_ = den / 2;
        if (den == 1) {
            mode_ = Mode::Multiply;
        } else if (den >> 64 == 0) {
            mode_ = Mode::Divide;
            reciprocal_ = ~u128{0} / den + 1; // ceil(2^128 / den): exact quotients of all 64-bit numerators
        } else {
            mode_ = Mode::Wide;
        }
    }

    // The steps of byte `i` at `tick`, in 128 bits: the caller sees whether they fit the file. False where
    // no count holds them (seconds in double past 2^128, or not a number).
    bool Steps(uint64_t tick, size_t i, u128& steps) const
    {
        switch (mode_) {
        case Mode::Multiply:
            steps = static_cast<u128>(tick) * num_;
            return true;
        case Mode::Divide: {
            const u128 x = static_cast<u128>(tick) * num_ + half_;
            if (x >> 64 != 0) {
                steps = x / den_;
                return true;
            }
            const uint64_t n = static_cast<uint64_t>(x);
            const u128 low = static_cast<u128>(static_cast<uint64_t>(reciprocal_)) * n;
            steps = (static_cast<u128>(static_cast<uint64_t>(reciprocal_ >> 64)) * n + (low >> 64)) >> 64;
            return true;
        }
        case Mode::Wide:
            steps = (static_cast<u128>(tick) * num_ + half_) / den_;
            return true;
        case Mode::Untimed:
            steps = static_cast<u128>(i + 1) * num_;
            return true;
        case Mode::Double:
            break;
        }
        const double v = base_.Seconds(tick) * perStep_;
        if (v < 0x1p63) {
            steps = static_cast<uint64_t>(std::llround(v));
            return true;
        }
        // Whole numbers from here on; past 2^128 (or not a number) no count holds it.
        if (v < 0x1p128) {
            steps = static_cast<u128>(v);
            return true;
        }
        steps = ~u128{0};
        return false;
    }

private:
    enum class Mode { Untimed, Multiply, Divide, Wide, Double };
    Mode mode_ = Mode::Untimed;
    uint64_t num_ = 1;
    u128 den_ = 1, half_ = 0, reciprocal_ = 0;
    TimeBase base_;
    double perStep_ = 0;
};

// What the writer does with the times: its step, /WR low before each rise, the rises' limit.
struct Timing {
    Step step;
    uint64_t low;
    StepClock clock;
    explicit Timing(const RecordedBytes& bytes)
        : step(bytes.HasTimes() ? StepFor(bytes.Base().Seconds(1)) : Step{100, "100 ns"}),
          low(std::max<uint64_t>(1, 100 / step.ns)), clock(bytes, step.ns)
    {
    }
    // The rise of byte `i`, never before the rise of the byte before: false past what the file can hold
    // with the end of the last pulse after it.
    bool Rise(uint64_t tick, size_t i, uint64_t lastRise, u128& rise) const
    {
        const bool ok = clock.Steps(tick, i, rise);
        rise = std::max(rise, static_cast<u128>(lastRise) + 2);
        return ok && rise <= kMaxTime - low;
    }
};

} // namespace

int WriteBusVcd(const Recording& rec, drv::OutputFile& file)
{
    const RecordedBytes& bytes = rec.bytes;
    const Timing timing(bytes);
    const Step step = timing.step;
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
    const uint64_t low = timing.low;
    uint64_t lastRise = 0;
    uint8_t value = 0;
    bool a0 = false;
    size_t i = 0;
    bool tooLate = false;
    bytes.ForEachTimed([&](uint8_t byteValue, bool command, uint64_t tick) {
        if (tooLate)
            return;
        u128 steps;
        if (!timing.Rise(tick, i, lastRise, steps)) {
            tooLate = true;
            return;
        }
        const uint64_t rise = static_cast<uint64_t>(steps);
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
    if (tooLate)
        return EOVERFLOW; // the file stops short: never a time it cannot hold
    char* p = out.Reserve();
    *p++ = '#';
    p = Out::Number(p, lastRise + low);
    *p++ = '\n';
    out.Commit(p);
    return 0;
}

namespace {

// A count of steps as seconds, German style: 18.446.744.073,709551615 s.
std::string SecondsText(u128 steps, uint64_t stepNs)
{
    const u128 ns = steps * stepNs; // below 2^128: the caller sees to it
    std::string digits;
    for (u128 whole = ns / 1'000'000'000; digits.empty() || whole != 0; whole /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    std::string text;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0)
            text += '.';
        text += digits[k];
    }
    if (const auto fraction = static_cast<uint64_t>(ns % 1'000'000'000); fraction != 0) {
        std::string f = std::to_string(fraction);
        f.insert(0, 9 - f.size(), '0');
        while (f.back() == '0')
            f.pop_back();
        text += ',' + f;
    }
    return text + " s";
}

} // namespace

std::string BusVcdErrorText(const Recording& rec, int error)
{
    if (error == EOVERFLOW) {
        const Timing timing(rec.bytes);
        uint64_t lastRise = 0;
        size_t i = 0, late = SIZE_MAX;
        u128 lateSteps = 0;
        rec.bytes.ForEachTimed([&](uint8_t, bool, uint64_t tick) {
            if (late != SIZE_MAX)
                return;
            u128 steps;
            if (!timing.Rise(tick, i, lastRise, steps)) {
                late = i;
                lateSteps = steps;
            }
            lastRise = static_cast<uint64_t>(steps);
            ++i;
        });
        if (late != SIZE_MAX) {
            const std::string when = lateSteps <= ~u128{0} / timing.step.ns
                                         ? "bei " + SecondsText(lateSteps, timing.step.ns)
                                         : "unermesslich spät";
            return "Byte " + std::to_string(late + 1) + " der Aufzeichnung liegt " + when +
                   "; eine VCD-Datei in Schritten zu " + timing.step.text + " reicht nur bis " +
                   SecondsText(kMaxTime - timing.low, timing.step.ns);
        }
    }
    return drv::ErrorText(error);
}

int SaveBusVcd(const Recording& rec, const std::string& path)
{
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe has no name to keep whole: written as it is.
        drv::OutputFile file(path);
        const int late = WriteBusVcd(rec, file);
        return file.Close() ? late : file.Error();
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
        error = WriteBusVcd(rec, file);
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
