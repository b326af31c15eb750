// SPDX-License-Identifier: LicenseRef-Koralith
// Runs a measurement in a child process, so that its peak resident size is its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace bench {

/// Forks, runs work() in the child and hands its result back through a pipe. Returns false when
/// the child could not run or did not deliver; peakKilobytes is the child's peak resident size.
template <typename Result, typename Work>
bool runInChild(Work work, Result &result, long &peakKilobytes) {
    static_assert(std::is_trivially_copyable_v<Result>, "results cross the pipe as bytes");
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    // Buffered output would otherwise be written twice, once by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const Result value = work();
        const bool written = write(ends[1], &value, sizeof value) == ssize_t(sizeof value);
        std::_Exit(written ? 0 : 1);
    }
    close(ends[1]);
    bool delivered = false;
    if (child > 0) {
        delivered = read(ends[0], &result, sizeof result) == ssize_t(sizeof result);
        int status = 0;
        rusage usage{};
        delivered = wait4(child, &status, 0, &usage) == child && delivered;
        peakKilobytes = usage.ru_maxrss;
    }
    close(ends[0]);
    return delivered;
}

} // namespace bench
