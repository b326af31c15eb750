// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/parallel_selection.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace assignment {

namespace {

/// Below this many values one thread selects or sorts faster than several.
constexpr std::size_t kParallelFrom = 1 << 15;
/// About this many values of the sample that brackets the order statistics.
constexpr std::size_t kSampleSize = 1 << 14;

/// The (rank+1)-th largest of values (rank from 0), reordering them.
double largestAtRank(CheckedVector<double> &values, std::size_t rank) {
    // Besides placing the wanted value, this leaves every value before it at least as large, which
    // largestAtWithin relies on. The rank must be below the size.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(rank), values.end(),
                     std::greater<double>());
    return values[rank];
}

// Equal values go by the lower index, so pairs with distinct indices have one possible order and
// the sort gives the same result for any number of blocks.
bool decreasing(const std::pair<double, int> &a, const std::pair<double, int> &b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
}

} // namespace

// Finds the k-th and (k+1)-th largest of a whole set from a slice of it, given how many values lie
// above the slice. With above = 3, k = 5 and inside = {9, 8, 7, 6}, rank 2 gives 7 as second, and
// the least of {9, 8} gives 8 as first.
bool largestAtWithin(CheckedVector<double> &inside, std::size_t above, std::size_t k,
                     std::pair<double, double> &result) {
    // Fails when the k-th lies above the slice or the (k+1)-th below it. Passing also means k -
    // above is at least 1, so the minimum below has a non-empty range.
    if (above >= k || above + inside.size() < k + 1)
        return false;
    result.second = largestAtRank(inside, k - above);
    // The k-th largest is the least of those before the (k+1)-th.
    result.first = *std::min_element(inside.begin(), inside.begin() + std::ptrdiff_t(k - above));
    return true;
}

// The sample only narrows the search: a bracket that misses is detected and the full selection
// runs instead, so the result is exact. Needs 1 <= k < positives, with positives the exact count
// of values above 0.
std::pair<double, double> largestAt(const double *values, std::size_t n, std::size_t positives,
                                    std::size_t k, int threads) {
    std::pair<double, double> result;
    if (n >= kParallelFrom && threads > 1) {
        // Ranks k-1 and k of all positive values are near ranks k·s/positives of a sample of s.
        CheckedVector<double> sample;
        const std::size_t stride = std::max<std::size_t>(1, n / kSampleSize);
        for (std::size_t i = 0; i < n; i += stride)
            if (values[i] > 0.0)
                sample.push_back(values[i]);
        // With k = 1000, positives = 50000 and 10000 sampled values, rank is 200 and margin about
        // 64.7, so the bracket runs from sample rank 134 to 264.
        const double rank = double(k) * double(sample.size()) / double(positives);
        const double margin = 4.0 * std::sqrt(rank + 1.0) + 8.0;
        const double highRank = rank - 1.0 - margin;
        const double lowRank = rank + margin;
        // Near the top of the sample there is no upper limit, so nothing counts as above; likewise
        // low falls to 0 past the sample's end.
        const double high = highRank < 0.0 ? std::numeric_limits<double>::infinity()
                                           : largestAtRank(sample, std::size_t(highRank));
        const double low
            = lowRank >= double(sample.size()) ? 0.0 : largestAtRank(sample, std::size_t(lowRank));
        std::size_t above = 0;
        CheckedVector<CheckedVector<double>> inside(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads) reduction(+ : above)
        {
            CheckedVector<double> &own = inside[std::size_t(omp_get_thread_num())];
#pragma omp for schedule(static)
            for (std::size_t i = 0; i < n; ++i) {
                const double v = values[i];
                // Values equal to high stay inside and those equal to low are dropped. If the
                // (k+1)-th equals low, the slice comes up short and the fallback takes over.
                if (v > high)
                    ++above;
                else if (v > low && v > 0.0)
                    own.push_back(v);
            }
        }
        CheckedVector<double> selected;
        for (const CheckedVector<double> &own : inside)
            selected.insert(selected.end(), own.begin(), own.end());
        if (largestAtWithin(selected, above, k, result))
            return result;
    }
    CheckedVector<double> all;
    all.reserve(positives);
    for (std::size_t i = 0; i < n; ++i)
        if (values[i] > 0.0)
            all.push_back(values[i]);
    largestAtWithin(all, 0, k, result);
    return result;
}

void sortByDecreasingValue(std::pair<double, int> *pairs, std::size_t n, int threads) {
    if (n < kParallelFrom || threads < 2) {
        std::sort(pairs, pairs + n, decreasing);
        return;
    }
    // Blocks of a power-of-two count, merged pairwise in rounds.
    int blocks = 1;
    // Six threads make 8 blocks; a power of two lets every round pair all its runs.
    while (blocks < threads)
        blocks *= 2;
    // Multiplies before dividing, so block sizes differ by at most one and bound(blocks) is
    // exactly the end: 10 pairs in 4 blocks split at 0, 2, 5, 7 and 10.
    auto bound = [&](int b) { return pairs + std::size_t((unsigned long long)n * b / blocks); };
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int b = 0; b < blocks; ++b)
        std::sort(bound(b), bound(b + 1), decreasing);
    CheckedVector<std::pair<double, int>> buffer(n);
    std::pair<double, int> *source = pairs;
    std::pair<double, int> *target = buffer.data();
    for (int width = 1; width < blocks; width *= 2) {
#pragma omp parallel for schedule(static) num_threads(threads)
        // Each merge writes only its own range of target, so the merges of a round can run in
        // parallel; the next round has to wait for all of them.
        for (int b = 0; b < blocks; b += 2 * width) {
            const std::size_t begin = std::size_t(bound(b) - pairs);
            const std::size_t middle = std::size_t(bound(b + width) - pairs);
            const std::size_t end = std::size_t(bound(std::min(blocks, b + 2 * width)) - pairs);
            std::merge(source + begin, source + middle, source + middle, source + end,
                       target + begin, decreasing);
        }
        std::swap(source, target);
    }
    // After an odd number of rounds the sorted data sits in the buffer: 8 blocks take 3 rounds and
    // need this copy, 4 blocks take 2 and do not.
    if (source != pairs)
        std::copy(source, source + n, pairs);
}

} // namespace assignment
