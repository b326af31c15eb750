// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/projection_sort.h"

#include "neighbours/core/order_keys.h"
#include "neighbours/core/parallel_radix_sort.h"
#include "plugin/contract/sorting/sorting.h"

#include <cstdint>

namespace neighbours {

namespace {

// Sorts projection keys with their values by turning each double into a 64-bit key and
// radix-sorting the pairs on several threads, then writing keys and values back in place. Small,
// single-threaded or unordered input goes to sortDoubleInt instead.
struct KeyedValue {
    std::uint64_t key; // orderedKey of the projection
    int value;
};

bool hasUnorderedKey(const double *keys, int n, int threads) {
    bool found = false;
#pragma omp parallel for num_threads(threads) reduction(|| : found) schedule(static)
    for (int i = 0; i < n; ++i)
        found = found || isUnorderedKey(keys[i]);
    return found;
}

} // namespace

// Two arrays of n pairs: the items and the sort's second buffer. At 16 bytes a pair, 1000 keys
// need 32000 bytes.
std::size_t projectionSortBytes(std::size_t n) { return 2 * n * sizeof(KeyedValue); }

void sortProjections(double *keys, int *values, int n, int threads, void *workArea) {
    threads = threads < 1 ? 1 : threads;
    // The workArea stays untouched on this path.
    if (n < 2 || threads == 1 || hasUnorderedKey(keys, n, threads)) {
        sortDoubleInt(keys, values, 0, n);
        return;
    }
    auto *items = static_cast<KeyedValue *>(workArea);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i)
        items[i] = {orderedKey(keys[i]), values[i]};
    const KeyedValue *sorted = radixSortInParallel(
        items, items + n, std::size_t(n), 64, [](const KeyedValue &item) { return item.key; },
        threads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        // The double is recovered from its key, so pairs need not carry it.
        keys[i] = valueOfOrderedKey(sorted[i].key);
        values[i] = sorted[i].value;
    }
}

} // namespace neighbours
