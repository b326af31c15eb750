// SPDX-License-Identifier: LicenseRef-Koralith
// The contiguous share of a pass's items that each thread of a team takes, the shares in thread
// order, in the two splits the passes rely on.
#pragma once

#include <cstddef>

namespace neighbours {

/// The threads a parallel region starts when `sharers` of the run's `threads` share its work:
/// all of them, or the caller alone. OpenMP's runtime ends the threads a smaller team leaves out
/// and starts them again for the next larger one, which a system short of threads, or of address
/// space for their stacks, may refuse: the run's team stays whole, the threads past the sharers
/// idle. A team of one leaves the runtime's threads as they are.
inline int regionTeam(int sharers, int threads) {
    return sharers > 1 ? (threads > sharers ? threads : sharers) : 1;
}

/// The items [begin, end) that one thread takes. Passes that count, move or sum items share by
/// share, the shares in order, give the same result for any team of the same split; which split
/// a pass uses is part of its result (the order of its sums), so each keeps its own.
template <class Index> struct ThreadShare {
    Index begin;
    Index end;
};

/// Thread `thread` of `team` takes [n × thread / team, n × (thread + 1) / team): the sorts' and
/// the selection's split.
inline ThreadShare<std::size_t> proportionalShare(std::size_t n, int team, int thread) {
    return {n * std::size_t(thread) / std::size_t(team),
            n * std::size_t(thread + 1) / std::size_t(team)};
}

/// What `omp for schedule(static)` over count iterations gives thread `thread` of `team`: the
/// count shared as evenly as possible, the first count % team threads one iteration more (as
/// GCC's and LLVM's runtimes do). Per-thread float sums taken in this order are those of such a
/// loop: the split of the reduction passes that walk their rows themselves.
inline ThreadShare<int> staticScheduleShare(int count, int team, int thread) {
    const int base = count / team;
    const int extra = count % team;
    const int begin = thread * base + (thread < extra ? thread : extra);
    return {begin, begin + base + (thread < extra ? 1 : 0)};
}

} // namespace neighbours
