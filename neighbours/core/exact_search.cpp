// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_search.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/list_progress.h"
#include "neighbours/core/nearest_slots.h"
#include "neighbours/core/row_layout.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace neighbours {

namespace {

// Queries share out in blocks of this many rows: enough to read each block of candidates once for
// many queries, few enough that a stop or the last blocks keep every thread busy.
constexpr int kQueryBlock = 32;
// Candidates go past a block of queries in blocks that stay in the core's own cache.
constexpr int kCandidateBlock = 1024;

// The rows a filter selects (all without one), in row order.
CheckedVector<int> selectedRows(int n, const RowFlags *filter) {
    CheckedVector<int> selected;
    selected.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        if (!filter || filter->selected(i))
            selected.push_back(i);
    return selected;
}

// What every structure's search of a block of queries asks of a candidate besides its distance.
struct CandidateRule {
    double minimumDistance;
    bool higherIndexOnly;
    bool passesOver(int candidate, int query) const {
        return candidate == query || (higherIndexOnly && candidate <= query);
    }
};

// Every candidate against a block of queries, the distance inlined.
template <class D> class BruteForceBlocks {
public:
    BruteForceBlocks(D distance, const RowSet &rows, const CheckedVector<int> &candidates,
                     CandidateRule rule)
        : m_distance(distance), m_rows(rows), m_candidates(candidates), m_rule(rule) {}

    void operator()(const int *queries, int count, NearestSlots *slots) const {
        const int nv = m_rows.variableCount;
        const int total = int(m_candidates.size());
        for (int begin = 0; begin < total; begin += kCandidateBlock) {
            const int end = std::min(total, begin + kCandidateBlock);
            for (int q = 0; q < count; ++q) {
                const int r = queries[q];
                const float *row = m_rows.rows[r];
                for (int c = begin; c < end; ++c) {
                    const int x = m_candidates[std::size_t(c)];
                    if (m_rule.passesOver(x, r))
                        continue;
                    const double d = m_distance(nv, m_rows.rows[x], row);
                    if (d > m_rule.minimumDistance)
                        slots[q].offer(d, x);
                }
            }
        }
    }

private:
    D m_distance;
    const RowSet &m_rows;
    const CheckedVector<int> &m_candidates;
    CandidateRule m_rule;
};

// Searches every query with searchBlock(queries, count, slots), a searcher of each thread's own
// made by makeSearcher(), in blocks that the threads take as they become free, and copies each
// block's slots to the lists. A stop lets every thread finish its block; the rest keep count 0.
template <class MakeSearcher>
void searchQueryBlocks(const CheckedVector<int> &queries, int k, int threadCount, RunControl &run,
                       NeighbourLists &lists, MakeSearcher makeSearcher) {
    const int blocks = int((queries.size() + kQueryBlock - 1) / kQueryBlock);
    ListProgress progress(run, lists.rowCount);
    alignas(64) std::atomic<bool> stop{false};
#pragma omp parallel num_threads(std::max(threadCount, 1))
    {
        auto searchBlock = makeSearcher();
        CheckedVector<double> distances(std::size_t(kQueryBlock) * std::size_t(k));
        CheckedVector<int> found(std::size_t(kQueryBlock) * std::size_t(k));
        CheckedVector<NearestSlots> slots;
        slots.reserve(kQueryBlock);
        for (int q = 0; q < kQueryBlock; ++q)
            slots.emplace_back(k, distances.data() + std::size_t(q) * k,
                               found.data() + std::size_t(q) * k);
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            if (stop.load(std::memory_order_relaxed))
                continue;
            if (!run.running())
                stop.store(true, std::memory_order_relaxed); // this block is still searched
            const int first = b * kQueryBlock;
            const int count = std::min(kQueryBlock, int(queries.size()) - first);
            for (int q = 0; q < count; ++q)
                slots[std::size_t(q)].clear();
            searchBlock(queries.data() + first, count, slots.data());
            for (int q = 0; q < count; ++q) {
                const int i = queries[std::size_t(first + q)];
                const NearestSlots &held = slots[std::size_t(q)];
                std::copy_n(distances.data() + std::size_t(q) * k, k, lists.distances[i]);
                std::copy_n(found.data() + std::size_t(q) * k, held.count(), lists.neighbours[i]);
                lists.counts[i] = static_cast<unsigned char>(held.count());
                progress.rowDone();
            }
        }
    }
    lists.searchedRows = progress.done();
}

} // namespace

double exactSearchBytes(const RowSet &rows, int k, int threadCount) {
    const double n = rows.count;
    const double threads = std::max(threadCount, 1);
    const double lists = 12 * n * k + 17 * n;
    const double rowNumbers = 8 * n; // the queries and the candidates
    const double perThread = kQueryBlock * 12.0 * (k + 1) + 64 * 1024;
    return lists + rowNumbers + threads * perThread;
}

void computeExactNeighbourLists(const RowSet &rows, const Distance &distance,
                                const NeighbourListSettings &settings, RunControl &run,
                                NeighbourLists &lists) {
    const int n = std::max(rows.count, 0);
    const int k = std::max(settings.k, 0); // no room for a row's neighbours, and nothing found
    run.log(kLogInformation, "Starting Distance Computations");
    allocateNeighbourLists(n, k, lists);
    const CheckedVector<int> queries = selectedRows(n, settings.from);
    const CheckedVector<int> candidates = selectedRows(n, settings.to);
    const CandidateRule rule{settings.minimumDistance, settings.higherIndexOnly};
    if (k > 0) {
        withDistanceType(distance, [&](auto type) {
            searchQueryBlocks(queries, k, settings.threadCount, run, lists, [&]() {
                return BruteForceBlocks<decltype(type)>(type, rows, candidates, rule);
            });
        });
    }

    const bool roots = distance.writesSquareRoot() && !settings.higherIndexOnly;
    double potential = 0;
    for (int i = 0; i < n; ++i) {
        double *found = lists.distances[i];
        if (roots)
            for (int j = 0; j < lists.counts[i]; ++j)
                found[j] = std::sqrt(found[j]);
        if (lists.counts[i] != 0)
            potential += roots || !distance.writesSquareRoot() ? found[0] : std::sqrt(found[0]);
    }
    run.log(kLogInformation, "Potential=" + logNumber(potential));
}

} // namespace neighbours
