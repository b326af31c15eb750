// SPDX-License-Identifier: LicenseRef-Koralith
#include "projection_sort.h"

#include "parallel_radix_sort.h"
#include "sorting.h"

#include <cstdint>
#include <cstring>

namespace neighbours {

namespace {

constexpr std::uint64_t kSign = 0x8000000000000000ull;

struct KeyedValue {
    std::uint64_t key; // the double's bits in an order that unsigned comparison keeps
    int value;
};

// NaN and -0 have no key of their own in that order (every NaN sorts alike, -0 equals +0).
bool hasUnorderedKey(const double *keys, int n, int threads) {
    bool found = false;
#pragma omp parallel for num_threads(threads) reduction(|| : found) schedule(static)
    for (int i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &keys[i], sizeof bits);
        found = found || bits == kSign || (bits & ~kSign) > 0x7ff0000000000000ull;
    }
    return found;
}

} // namespace

std::size_t projectionSortBytes(std::size_t n) { return 2 * n * sizeof(KeyedValue); }

void sortProjections(double *keys, int *values, int n, int threads, void *workArea) {
    threads = threads < 1 ? 1 : threads;
    if (n < 2 || threads == 1 || hasUnorderedKey(keys, n, threads)) {
        sortDoubleInt(keys, values, 0, n);
        return;
    }
    auto *items = static_cast<KeyedValue *>(workArea);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &keys[i], sizeof bits);
        // Negative numbers reversed below the positive ones.
        items[i] = {bits ^ (std::uint64_t(std::int64_t(bits) >> 63) | kSign), values[i]};
    }
    const KeyedValue *sorted = radixSortInParallel(
        items, items + n, std::size_t(n), 64, [](const KeyedValue &item) { return item.key; },
        threads);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        const std::uint64_t key = sorted[i].key;
        const std::uint64_t bits = key ^ (std::uint64_t(std::int64_t(~key) >> 63) | kSign);
        std::memcpy(&keys[i], &bits, sizeof bits);
        values[i] = sorted[i].value;
    }
}

} // namespace neighbours
