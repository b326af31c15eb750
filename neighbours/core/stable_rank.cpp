// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/stable_rank.h"

#include "neighbours/core/order_keys.h"
#include "neighbours/core/thread_share.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace neighbours {

namespace {

constexpr int kDigitBits = 11;
constexpr int kBuckets = 1 << kDigitBits;
// Below this many keys a thread costs more than its share of a pass.
constexpr int kKeysPerThread = 1 << 16;

// Whether a key's top `known` bits are prefix (every key has the empty prefix).
bool hasPrefix(std::uint64_t key, std::uint64_t prefix, int known) {
    return known == 0 || key >> (64 - known) == prefix;
}

} // namespace

int indexAtStableRank(const double *keys, int n, int position, int threads) {
    const int team = std::max(1, std::min(threads, n / kKeysPerThread));
    std::vector<long long> counts(std::size_t(team) * kBuckets);
    std::uint64_t prefix = 0; // the top `known` bits of the key at position
    int known = 0;
    long long place = position; // its place among the keys with that prefix
    long long sharing = n;      // keys with that prefix
    // A digit at a time from the top, until the prefix is the whole key or one key's own.
    while (known < 64 && sharing > 1) {
        const int bits = std::min(kDigitBits, 64 - known);
        const int shift = 64 - known - bits;
#pragma omp parallel num_threads(regionTeam(team, threads))
        if (const int thread = omp_get_thread_num(); thread < team) {
            const ThreadShare<std::size_t> share = proportionalShare(std::size_t(n), team, thread);
            long long *own = counts.data() + std::size_t(thread) * kBuckets;
            std::fill(own, own + kBuckets, 0);
            for (std::size_t i = share.begin; i < share.end; ++i) {
                const std::uint64_t key = orderedKey(keys[i]);
                if (hasPrefix(key, prefix, known))
                    ++own[(key >> shift) & (kBuckets - 1)];
            }
        }
        int digit = 0;
        for (;; ++digit) {
            long long inBucket = 0;
            for (int t = 0; t < team; ++t)
                inBucket += counts[std::size_t(t) * kBuckets + digit];
            if (place < inBucket) {
                sharing = inBucket;
                break;
            }
            place -= inBucket;
        }
        prefix = (prefix << bits) | std::uint64_t(digit);
        known += bits;
    }
    // The place-th key with the prefix, in index order: each thread counts its share's, then
    // the share that holds it is walked.
    std::vector<long long> matches(team);
#pragma omp parallel num_threads(regionTeam(team, threads))
    if (const int thread = omp_get_thread_num(); thread < team) {
        const ThreadShare<std::size_t> share = proportionalShare(std::size_t(n), team, thread);
        long long count = 0;
        for (std::size_t i = share.begin; i < share.end; ++i)
            count += hasPrefix(orderedKey(keys[i]), prefix, known);
        matches[thread] = count;
    }
    for (int t = 0; t < team; ++t) {
        if (place >= matches[t]) {
            place -= matches[t];
            continue;
        }
        const ThreadShare<std::size_t> share = proportionalShare(std::size_t(n), team, t);
        for (std::size_t i = share.begin; i < share.end; ++i)
            if (hasPrefix(orderedKey(keys[i]), prefix, known) && place-- == 0)
                return int(i);
    }
    return -1; // not reached: position is below n
}

} // namespace neighbours
