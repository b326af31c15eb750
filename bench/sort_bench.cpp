// SPDX-License-Identifier: LicenseRef-Koralith
// The host's sorts against std::sort and std::stable_sort on the same random keys with companions.
#include "plugin/contract/sorting/sorting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

// Benchmarks sorts of random keys, most of them carrying an integer companion, over a range of
// sizes. Separate key and value arrays go through sortCopies, which takes the sort as a callable,
// while the standard sorts with companions work on key-index pairs in sortPairs. Both draw their
// keys here with the same seed, so contenders of one key type and size start from identical input.
// Integer keys are raw generator output, and floating-point keys lie between -1000 and 1000.
template <typename T> std::vector<T> randomKeys(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<T> keys(static_cast<std::size_t>(n));
    if constexpr (std::is_integral_v<T>) {
        for (T &key : keys)
            key = T(random());
    } else {
        std::uniform_real_distribution<T> distribution(T(-1000), T(1000));
        for (T &key : keys)
            key = distribution(random);
    }
    return keys;
}

// The companion is the key's original position, matching the iota fill in sortCopies: {2.5, 1.0}
// becomes {(2.5, 0), (1.0, 1)}.
template <typename T> std::vector<std::pair<T, int>> pairs(const std::vector<T> &keys) {
    std::vector<std::pair<T, int>> result(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        result[i] = {keys[i], int(i)};
    return result;
}

// Each iteration sorts a fresh copy; the copy is timed too, the same for every contender.
template <typename T, typename Sort> void sortCopies(benchmark::State &state, Sort sort) {
    const int n = int(state.range(0));
    const std::vector<T> original = randomKeys<T>(n, 42);
    std::vector<T> keys;
    std::vector<int> values(static_cast<std::size_t>(n));
    for (auto _ : state) {
        // Without this copy, every iteration after the first would be handed the previous one's
        // output instead of the random order.
        keys = original;
        std::iota(values.begin(), values.end(), 0);
        sort(keys, values);
        // Makes the results count as used, so the compiler can't drop the sort.
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(values.data());
    }
    // Gives a rate per element, comparable across sizes: 5000 iterations at n = 1000 count as
    // 5,000,000 items.
    state.SetItemsProcessed(state.iterations() * n);
}

template <typename T, bool kStable> void sortPairs(benchmark::State &state) {
    const int n = int(state.range(0));
    const auto original = pairs(randomKeys<T>(n, 42));
    std::vector<std::pair<T, int>> items;
    // Looks at the key alone. The pair's own operator< would break ties by companion, hiding the
    // difference between the stable and the unstable sort.
    const auto byKey = [](const auto &a, const auto &b) { return a.first < b.first; };
    for (auto _ : state) {
        items = original;
        if constexpr (kStable)
            std::stable_sort(items.begin(), items.end(), byKey);
        else
            std::sort(items.begin(), items.end(), byKey);
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_sortFloat(benchmark::State &state) {
    sortCopies<float>(state, [](std::vector<float> &k, std::vector<int> &) {
        sortFloat(k.data(), 0, int(k.size()));
    });
}

void BM_stdSortFloat(benchmark::State &state) {
    // The companions are ignored here, yet their refill is still timed, just as in BM_sortFloat.
    sortCopies<float>(
        state, [](std::vector<float> &k, std::vector<int> &) { std::sort(k.begin(), k.end()); });
}

void BM_sortFloatInt(benchmark::State &state) {
    sortCopies<float>(state, [](std::vector<float> &k, std::vector<int> &v) {
        sortFloatInt(k.data(), v.data(), 0, int(k.size()));
    });
}

void BM_sortFloatIntNoAllocation(benchmark::State &state) {
    // Converts bytes to whole doubles, the extra one covering the remainder lost in the division:
    // 20 bytes give 2 + 1 = 3 doubles, or 24 bytes. Allocating here keeps it out of the timed
    // loop.
    std::vector<double> workArea(sortFloatIntWorkAreaBytes(int(state.range(0))) / 8 + 1);
    sortCopies<float>(state, [&](std::vector<float> &k, std::vector<int> &v) {
        sortFloatIntNoAllocation(k.data(), v.data(), 0, int(k.size()), workArea.data());
    });
}

void BM_sortFloatIntInt(benchmark::State &state) {
    // Sized once before timing starts; unlike the keys and values, it isn't refilled between
    // iterations.
    std::vector<int> second(std::size_t(state.range(0)));
    sortCopies<float>(state, [&](std::vector<float> &k, std::vector<int> &v) {
        sortFloatIntInt(k.data(), v.data(), second.data(), 0, int(k.size()));
    });
}

void BM_sortIntInt(benchmark::State &state) {
    sortCopies<int>(state, [](std::vector<int> &k, std::vector<int> &v) {
        sortIntInt(k.data(), v.data(), 0, int(k.size()));
    });
}

void BM_sortDoubleInt(benchmark::State &state) {
    sortCopies<double>(state, [](std::vector<double> &k, std::vector<int> &v) {
        sortDoubleInt(k.data(), v.data(), 0, int(k.size()));
    });
}

void sizes(benchmark::internal::Benchmark *b) {
    // Each n arrives in the benchmarks as state.range(0).
    for (int n : {16, 100, 1000, 10000, 100000, 1000000})
        b->Arg(n);
}

} // namespace

BENCHMARK(BM_sortFloat)->Apply(sizes);
BENCHMARK(BM_stdSortFloat)->Apply(sizes);
BENCHMARK(BM_sortFloatInt)->Apply(sizes);
BENCHMARK(BM_sortFloatIntNoAllocation)->Apply(sizes);
BENCHMARK(sortPairs<float, false>)->Name("std_sort_float_int")->Apply(sizes);
BENCHMARK(sortPairs<float, true>)->Name("std_stable_sort_float_int")->Apply(sizes);
BENCHMARK(BM_sortFloatIntInt)->Apply(sizes);
BENCHMARK(BM_sortIntInt)->Apply(sizes);
BENCHMARK(sortPairs<int, false>)->Name("std_sort_int_int")->Apply(sizes);
BENCHMARK(BM_sortDoubleInt)->Apply(sizes);
BENCHMARK(sortPairs<double, false>)->Name("std_sort_double_int")->Apply(sizes);
BENCHMARK(sortPairs<double, true>)->Name("std_stable_sort_double_int")->Apply(sizes);

BENCHMARK_MAIN();
