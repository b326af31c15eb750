// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/neighbour_index.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/projection_sort.h"
#include "neighbours/core/stable_rank.h"
#include "plugin/support/allocation.h"
#include "plugin/support/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace neighbours {

namespace {

constexpr double kPi = 3.141592653589793;

// The squared Euclidean distance between points of the index: as "L2" for rows, in double
// precision for unit vectors, whose gaps must bound the chord to a known margin (see GapBound).
double squaredChord(const float *a, const float *b) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return sum;
}

// Position of row along the line through pivots A and B, from its distances to both (law of
// cosines). Coinciding pivots span no line: every row then sits at 0.
double projectOnto(double toA, double pivotDistance, double toB) {
    if (pivotDistance == 0)
        return 0;
    return (toA * toA + pivotDistance * pivotDistance - toB * toB) / (2 * pivotDistance);
}

} // namespace

NeighbourIndex::NeighbourIndex(int variableCount, int nRows, const float *const *rows,
                               int axisCount, int maxNeighbour, const Distance &distance,
                               double optimisticStop, const RunControl *run, int threadCount)
    : m_variableCount(variableCount), m_activeCount(std::max(nRows, 0)),
      m_rowCount(std::max(nRows, 0)), m_axisCount(std::max(axisCount, 1)), m_distance(distance),
      m_rows(rows), m_points(rows), m_pointFloats(variableCount), m_optimisticStop(optimisticStop),
      m_threadCount(std::max(threadCount, 1)) {
    const int n = m_rowCount;
    const int axes = m_axisCount;
    m_candidateLimit = int(std::min<long long>(n, std::max<long long>(maxNeighbour, 2LL * axes)));

    // Per-axis pointers first, then for each axis its ordered rows, ranks and projections.
    const std::size_t pointerBytes = std::size_t(axes) * 3 * sizeof(void *);
    const std::size_t axisBytes = std::size_t(n) * (2 * sizeof(int) + sizeof(float));
    m_block = allocateOrStop(pointerBytes + std::size_t(axes) * axisBytes, MemoryOwner::Kernel,
                             Pages::Huge);
    m_orderedRows = static_cast<int **>(m_block);
    m_ranks = m_orderedRows + axes;
    m_projections = reinterpret_cast<float **>(m_ranks + axes);
    char *axisMemory = static_cast<char *>(m_block) + pointerBytes;
    for (int a = 0; a < axes; ++a) {
        m_orderedRows[a] = reinterpret_cast<int *>(axisMemory);
        m_ranks[a] = m_orderedRows[a] + n;
        m_projections[a] = reinterpret_cast<float *>(m_ranks[a] + n);
        axisMemory += axisBytes;
        for (int i = 0; i < n; ++i)
            m_orderedRows[a][i] = m_ranks[a][i] = i;
    }

    const std::size_t activeWords = (std::size_t(n) + 63) / 64;
    m_activeRows = static_cast<std::uint64_t *>(
        allocateOrStop(activeWords * sizeof(std::uint64_t), MemoryOwner::Kernel, Pages::Huge));
    for (std::size_t w = 0; w < activeWords; ++w) {
        const std::size_t rowsInWord = std::min<std::size_t>(64, std::size_t(n) - 64 * w);
        m_activeRows[w]
            = rowsInWord == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << rowsInWord) - 1;
    }

    const double u = genrandReal(); // drawn even for an empty index, so the sequence never shifts
    if (n == 0)
        return;
    const bool sphere = distance.kind() == DistanceKind::EarthKm;
    if (sphere)
        makeUnitVectors();
    findPointLayout();

    void *scratch = allocateOrStop(buildScratchBytes(n), MemoryOwner::Kernel, Pages::Huge);
    double *nearestPivot = static_cast<double *>(scratch);
    double *x = nearestPivot + n;
    double *key = x + n;
    void *sortArea = key + n;
    // The passes over the rows and each axis's sort are shared out; each row's values are its
    // own and the sort's order does not depend on the threads, so the index is the same for any
    // number of threads. The axes are sorted one after the other: side by side, each would want
    // its own scratch of the rows' size.
    const int threads = m_threadCount;

    const int q95 = int(0.95 * n);
    // The row at the 95 % point of key: far from the reference, yet not an outlier. The row the
    // stable sort of the keys would put there, by selection: 2 × axes full sorts were most of
    // the build.
    auto rowAt95 = [&]() { return indexAtStableRank(key, n, q95, threads); };
    const float *const *points = m_points;
    auto squared = [&](int i, int j) {
        return sphere ? squaredChord(points[i], points[j])
                      : L2SquaredDistance{}(variableCount, points[i], points[j]);
    };
    auto euclidean = [&](int i, int j) { return std::sqrt(squared(i, j)); };

    const int r0 = int(u * n);
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i)
        key[i] = squared(i, r0);
    int pivotA = rowAt95();

#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) {
        key[i] = squared(i, pivotA);
        x[i] = std::sqrt(key[i]);
        nearestPivot[i] = x[i];
    }
    int pivotB = rowAt95();
    double pivotDistance = euclidean(pivotA, pivotB);

    for (int a = 0; a < axes - 1; ++a) {
        // Every axis costs a pass over the rows and a sort: a large m must not outlast a stop.
        if (a > 0 && run && !run->running()) {
            m_axisCount = a;
            alignedFree(scratch);
            findHighestRows();
            return;
        }
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int i = 0; i < n; ++i) {
            const double e = euclidean(i, pivotB);
            if (nearestPivot[i] > e)
                nearestPivot[i] = e;
            key[i] = nearestPivot[i];
            x[i] = projectOnto(x[i], pivotDistance, e);
        }
        storeAxis(a, x, threads, sortArea);
        // The next pivots: the row at the 95 % point of the distances to the pivots so far, and
        // from it the same again.
        pivotA = rowAt95();
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int i = 0; i < n; ++i) {
            const double e = euclidean(i, pivotA);
            if (nearestPivot[i] > e)
                nearestPivot[i] = e;
            key[i] = nearestPivot[i];
            x[i] = e;
        }
        pivotB = rowAt95();
        pivotDistance = euclidean(pivotA, pivotB);
    }
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i)
        x[i] = projectOnto(x[i], pivotDistance, euclidean(i, pivotB));
    storeAxis(axes - 1, x, threads, sortArea);

    alignedFree(scratch);
    findHighestRows();
}

std::size_t NeighbourIndex::buildScratchBytes(std::size_t n) {
    // Distance to the nearest pivot so far, coordinate, keys, then the sorts' work area.
    return n * 3 * sizeof(double) + projectionSortBytes(n);
}

void NeighbourIndex::findPointLayout() {
    const int n = m_rowCount;
    // Addresses as integers: points of different blocks belong to different allocations.
    auto address = [&](int i) { return reinterpret_cast<std::uintptr_t>(m_points[i]); };
    // Fewer points a block than this: the pointers of the blocks' first points would be as
    // spread as the pointer array itself.
    constexpr int kShortestBlock = 64;
    if (n < 2 || address(1) <= address(0) || (address(1) - address(0)) % sizeof(float) != 0)
        return;
    const std::uintptr_t stride = address(1) - address(0);
    int blockRows = 2;
    while (blockRows < n && address(blockRows) == address(blockRows - 1) + stride)
        ++blockRows;
    if (blockRows < kShortestBlock && blockRows < n)
        return;
    for (int i = 0; i < n; ++i) {
        const int inBlock = i % blockRows;
        if (address(i) != address(i - inBlock) + std::uintptr_t(inBlock) * stride)
            return;
    }
    m_blockRows = blockRows;
    m_pointStride = std::ptrdiff_t(stride / sizeof(float));
}

void NeighbourIndex::findHighestRows() {
    if (m_rowCount == 0)
        return;
    const int active = m_activeCount;
    if (!m_highestRows) {
        m_wordCount = (m_rowCount + 63) / 64;
        m_highestRows = static_cast<int *>(
            allocateOrStop(std::size_t(m_axisCount) * std::size_t(m_wordCount) * sizeof(int),
                           MemoryOwner::Kernel, Pages::Huge));
    }
#pragma omp parallel for num_threads(m_threadCount) schedule(static)
    for (int a = 0; a < m_axisCount; ++a) {
        const int *ordered = m_orderedRows[a];
        int *highest = m_highestRows + std::size_t(a) * m_wordCount;
        for (int w = 0; w < m_wordCount; ++w) {
            const int end = std::min(active, 64 * w + 64);
            int top = -1;
            for (int p = 64 * w; p < end; ++p)
                top = std::max(top, ordered[p]);
            highest[w] = top;
        }
    }
    m_highestRowsValid = true;
}

int NeighbourIndex::highestActiveRow(int axis, int word) const {
    const int *ordered = m_orderedRows[axis];
    int top = -1;
    for (std::uint64_t bits = m_activePositions[axis].word(word); bits != 0; bits &= bits - 1)
        top = std::max(top, ordered[64 * word + __builtin_ctzll(bits)]);
    return top;
}

void NeighbourIndex::makeUnitVectors() {
    const int n = m_rowCount;
    m_unitVectors = RowStorage(kEarthPointFloats, n, MemoryOwner::Kernel);
    for (int i = 0; i < n; ++i) {
        const float *row = m_rows[i];
        const double latitude = double(row[0]) * kPi / 180;
        const double longitude = double(row[1]) * kPi / 180;
        float *v = m_unitVectors.appendRow();
        v[0] = float(std::cos(latitude) * std::cos(longitude));
        v[1] = float(std::cos(latitude) * std::sin(longitude));
        v[2] = float(std::sin(latitude));
        // The row's own values beside its vector: the scan weighs the distance without reading
        // the row, which lies anywhere in memory, and without one of its cosines.
        v[kEarthLatitude] = row[0];
        v[kEarthLatitude + 1] = row[1];
        const double cosine = latitudeCosine(row[0]);
        std::memcpy(v + kEarthCosine, &cosine, sizeof cosine);
        m_largestLongitude = std::max(m_largestLongitude, double(std::fabs(row[1])));
    }
    m_points = m_unitVectors.rowPointers();
    m_pointFloats = paddedFloats(kEarthPointFloats);
}

NeighbourIndex::~NeighbourIndex() {
    alignedFree(m_activeRows);
    alignedFree(m_highestRows);
    alignedFree(m_activePositions);
    alignedFree(m_pendingRemovals);
    alignedFree(m_block);
}

void NeighbourIndex::storeAxis(int axis, double *x, int threads, void *sortArea) {
    const int n = m_rowCount;
    int *ordered = m_orderedRows[axis];
    sortProjections(x, ordered, n, threads, sortArea);
    float *values = m_projections[axis];
    int *rank = m_ranks[axis];
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int p = 0; p < n; ++p) {
        values[p] = float(x[p]);
        rank[ordered[p]] = p; // the inverse permutation, as sorting the ordered rows would give
    }
}

void NeighbourIndex::keepRemovedRowsInPlace() {
    if (m_activePositions)
        return;
    // The sets first, then their words, which stay 8-byte aligned behind them.
    static_assert(sizeof(ActivePositions) % alignof(std::uint64_t) == 0);
    const int axes = m_axisCount;
    const std::size_t words = ActivePositions::wordsFor(m_activeCount);
    void *block = allocateOrStop(std::size_t(axes)
                                     * (sizeof(ActivePositions) + words * sizeof(std::uint64_t)),
                                 MemoryOwner::Kernel, Pages::Huge);
    m_activePositions = static_cast<ActivePositions *>(block);
    m_wordsPerAxis = words;
    m_pendingRemovals = static_cast<int *>(allocateOrStop(
        std::size_t(kPendingRemovals) * std::size_t(axes + 1) * sizeof(int), MemoryOwner::Kernel));
    m_positionCount = m_activeCount;
    startActivePositions();
    if (!m_highestRowsValid)
        findHighestRows();
}

void NeighbourIndex::startActivePositions() {
    auto *wordMemory = reinterpret_cast<std::uint64_t *>(m_activePositions + m_axisCount);
    for (int a = 0; a < m_axisCount; ++a)
        new (&m_activePositions[a])
            ActivePositions(m_positionCount, wordMemory + a * m_wordsPerAxis);
}

void NeighbourIndex::packActivePositions() {
    // Each axis on its own: an axis's moves and its entries in the ranks touch no other axis.
#pragma omp parallel for num_threads(m_threadCount) schedule(dynamic)
    for (int a = 0; a < m_axisCount; ++a) {
        int *ordered = m_orderedRows[a];
        float *values = m_projections[a];
        const ActivePositions &active = m_activePositions[a];
        // The axis's highest rows are found anew once packed. Meanwhile each word's entry holds
        // how many active positions come before the word.
        int *activeBefore = m_highestRows + std::size_t(a) * m_wordCount;
        int packed = 0;
        for (int w = 0; 64 * w < m_positionCount; ++w) {
            activeBefore[w] = packed;
            for (std::uint64_t bits = active.word(w); bits != 0; bits &= bits - 1) {
                const int p = 64 * w + __builtin_ctzll(bits);
                ordered[packed] = ordered[p];
                values[packed] = values[p];
                ++packed;
            }
        }
        // A row's new position is the count of active positions before its old one. The ranks
        // are set in the order of the rows, not of the positions, whose rows lie anywhere: at
        // millions of rows, each write was a miss of the cache.
        int *rank = m_ranks[a];
        for (int w = 0; w < m_wordCount; ++w) {
            for (std::uint64_t bits = m_activeRows[w]; bits != 0; bits &= bits - 1) {
                const int row = 64 * w + __builtin_ctzll(bits);
                const int p = rank[row];
                const std::uint64_t lower = (std::uint64_t(1) << (p & 63)) - 1;
                rank[row]
                    = activeBefore[p >> 6] + __builtin_popcountll(active.word(p >> 6) & lower);
            }
        }
    }
    m_positionCount = m_activeCount;
    startActivePositions();
    findHighestRows();
}

void NeighbourIndex::deactivate(int row) {
    if (!isActive(row))
        return;
    m_activeRows[row >> 6] &= ~(std::uint64_t(1) << (row & 63));
    const int oldActive = m_activeCount--;
    if (m_activePositions) {
        m_pendingRemovals[m_pendingCount++] = row;
        if (m_pendingCount == kPendingRemovals)
            applyRemovals();
        // Once a quarter of the positions are removed, the active ones move together, in their
        // order: the scan's steps stay dense in memory, at O(M) a row over all removals (each
        // pack moves three times the rows removed since the last).
        if (m_activeCount <= m_positionCount / 4 * 3) {
            applyRemovals();
            packActivePositions();
        }
        return;
    }
    m_highestRowsValid = false; // positions move: the entries no longer match their words
    for (int a = m_axisCount - 1; a >= 0; --a) {
        int *ordered = m_orderedRows[a];
        float *values = m_projections[a];
        int *rank = m_ranks[a];
        const int p = rank[row];
        rank[row] = -1;
        for (int q = p + 1; q < oldActive; ++q) {
            ordered[q - 1] = ordered[q];
            values[q - 1] = values[q];
            rank[ordered[q - 1]] = q - 1;
        }
    }
}

void NeighbourIndex::applyRemovals() const {
    const int count = m_pendingCount;
    if (count == 0)
        return;
    // The axes share no entry, so each takes in the removals on its own: on the build's threads
    // once there are enough removals to pay for starting them.
    constexpr int kRemovalsForThreads = 8;
    const int threads = count >= kRemovalsForThreads ? std::min(m_threadCount, m_axisCount) : 1;
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int a = 0; a < m_axisCount; ++a)
        applyRemovalsOnAxis(a, count);
    m_pendingCount = 0;
}

void NeighbourIndex::applyRemovalsOnAxis(int axis, int count) const {
    const int *rows = m_pendingRemovals;
    int *positions = m_pendingRemovals + kPendingRemovals * (axis + 1);
    int *rank = m_ranks[axis];
    int *highestRows = m_highestRows + std::size_t(axis) * m_wordCount;
    ActivePositions &active = m_activePositions[axis];
    // Every entry a removal reads lies anywhere in memory: all the rows' positions are loaded
    // first, then, from them, all the words that change, then the changes are made in the order
    // of the removals.
    for (int i = 0; i < count; ++i)
        __builtin_prefetch(rank + rows[i]);
    for (int i = 0; i < count; ++i) {
        positions[i] = rank[rows[i]];
        active.prefetchWordOf(positions[i]);
        __builtin_prefetch(&highestRows[positions[i] >> 6]);
    }
    for (int i = 0; i < count; ++i) {
        const int row = rows[i];
        const int position = positions[i];
        active.erase(position);
        rank[row] = -1;
        // Only the word's highest row leaving lowers its entry.
        int &highest = highestRows[position >> 6];
        if (highest == row)
            highest = highestActiveRow(axis, position >> 6);
    }
}

} // namespace neighbours
