// SPDX-License-Identifier: LicenseRef-Koralith
// The rows one thread of a team gets from OpenMP's static schedule, for loops that walk them
// themselves.
#pragma once

namespace reduction {

/// The iterations [begin, end) of a loop over count iterations that `omp for schedule(static)`
/// gives thread `thread` of a team of `team`: the count shared as evenly as possible in one
/// contiguous piece per thread, the first count % team threads one iteration more (what GCC's and
/// LLVM's runtimes do). Per-thread float sums taken in this order are those of such a loop.
struct StaticShare {
    int begin;
    int end;
};

inline StaticShare staticShare(int count, int team, int thread) {
    const int base = count / team;
    const int extra = count % team;
    const int begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

} // namespace reduction
