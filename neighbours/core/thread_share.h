// SPDX-License-Identifier: LicenseRef-Koralith
// One contiguous share of a pass's items for each thread of a team, the shares in thread order.
#pragma once

#include <cstddef>

namespace neighbours {

/// The items [begin, end) of n that thread `thread` of a team of `team` takes. Passes that count
/// or move items share by share, the shares in order, give the same result for any team.
struct ThreadShare {
    std::size_t begin;
    std::size_t end;
};

inline ThreadShare threadShare(std::size_t n, int team, int thread) {
    return {n * std::size_t(thread) / std::size_t(team),
            n * std::size_t(thread + 1) / std::size_t(team)};
}

} // namespace neighbours
