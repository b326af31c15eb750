// SPDX-License-Identifier: LicenseRef-Koralith
// A stable sort by unsigned integer keys whose passes are shared out among threads.
#pragma once

#include "neighbours/core/thread_share.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace neighbours {

/// Sorts items[0..n) stably by keyOf(item), an unsigned integer of keyBits bits, least
/// significant digit first; spare holds n items of scratch. Returns the buffer that holds the
/// sorted items (items or spare). Each pass counts and moves one contiguous share of the items
/// per thread, the shares in order, so the result is the same for any number of threads; a pass
/// whose digit is the same for every item is skipped.
template <class Item, class KeyOf>
Item *radixSortInParallel(Item *items, Item *spare, std::size_t n, int keyBits, KeyOf keyOf,
                          int threads) {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;
    // Below this many items per thread the counts of every bucket outweigh the moves.
    constexpr std::size_t kItemsPerThread = std::size_t(1) << 16;
    const int team = int(std::max<std::size_t>(
        1, std::min<std::size_t>(std::size_t(std::max(threads, 1)), n / kItemsPerThread)));
    if (n == 0)
        return items;
    const int members = regionTeam(team, threads);
    std::vector<std::size_t> counts(std::size_t(members) * kBuckets);
    Item *sorted = items;
    bool skipPass = false;
#pragma omp parallel num_threads(members)
    {
        const std::size_t thread = std::size_t(omp_get_thread_num());
        const std::size_t size = std::size_t(omp_get_num_threads());
        // The first `team` threads share the items (fewer when the runtime gave fewer); the
        // others take none and count nothing, so the starts come out as the sharers' alone.
        const int sharers = int(std::min(size, std::size_t(team)));
        const auto [begin, end] = thread < std::size_t(sharers)
                                      ? proportionalShare(n, sharers, int(thread))
                                      : ThreadShare<std::size_t>{n, n};
        std::size_t *own = counts.data() + thread * kBuckets;
        Item *from = items;
        Item *to = spare;
        for (int shift = 0; shift < keyBits; shift += kDigitBits) {
            auto digitOf = [&](const Item &item) {
                return std::size_t(keyOf(item) >> shift) & (kBuckets - 1);
            };
            std::fill(own, own + kBuckets, 0);
            for (std::size_t i = begin; i < end; ++i)
                ++own[digitOf(from[i])];
#pragma omp barrier
#pragma omp single
            {
                // Each thread's start in each bucket: the buckets in order, within a bucket the
                // threads in order.
                const std::size_t first = digitOf(from[0]);
                std::size_t inFirst = 0;
                for (std::size_t t = 0; t < size; ++t)
                    inFirst += counts[t * kBuckets + first];
                skipPass = inFirst == n;
                std::size_t start = 0;
                for (std::size_t d = 0; d < kBuckets && !skipPass; ++d)
                    for (std::size_t t = 0; t < size; ++t)
                        start += std::exchange(counts[t * kBuckets + d], start);
            }
            if (skipPass)
                continue; // the same for every thread: the barrier after single made it so
            for (std::size_t i = begin; i < end; ++i)
                to[own[digitOf(from[i])]++] = from[i];
#pragma omp barrier
            std::swap(from, to);
        }
        if (thread == 0)
            sorted = from;
    }
    return sorted;
}

} // namespace neighbours
