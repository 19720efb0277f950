// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work done in a forked child, so that its peak resident memory is its own (from wait4); the child hands
// its trivially copyable result back through a pipe.
#include <cstdlib>
#include <type_traits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchsupport {

// work() -> Result, run in a child; `peakKB`: the child's peak resident kilobytes.
template <typename Result, typename Work>
Result InChild(Work&& work, long& peakKB)
{
    static_assert(std::is_trivially_copyable_v<Result>);
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        ::close(fds[0]);
        const Result out = work();
        if (::write(fds[1], &out, sizeof out) != static_cast<ssize_t>(sizeof out))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result in{};
    if (::read(fds[0], &in, sizeof in) != static_cast<ssize_t>(sizeof in))
        std::abort();
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    peakKB = usage.ru_maxrss; // kilobytes on Linux
    return in;
}

} // namespace benchsupport
