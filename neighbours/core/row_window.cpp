// SPDX-License-Identifier: LicenseRef-Koralith
// The query's row windows: the points of the rows around the last queries' places, in projection
// order, and with several axes the rows' positions on the other axes.
#include "neighbours/core/neighbour_query.h"

#include "neighbours/core/scan_runs.h"
#include "neighbours/core/weighed_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace neighbours {

using detail::kRun;

namespace {

// A shorter stretch than this would sweep axis 1 too often to pay.
constexpr int kShortestStretch = 64;

// The slots of each axis's window: the visited list's 4 × n bytes, shared among the axes, each
// slot a point and the row's positions on the other axes.
long long windowCapacity(const NeighbourIndex &index) {
    const long long axes = index.axisCount();
    return index.rowCount() / (axes * (index.pointFloats() + axes - 1));
}

} // namespace

int NeighbourQuery::rowWindowStretch(const NeighbourIndex &index) {
    const long long axes = index.axisCount();
    if (axes < 2 || index.pointFloats() < 1)
        return 0;
    // Queries go through a stretch of axis 0 by their positions on axis 1: axis 0's window holds
    // the stretch with a query's scan on either side, about its share of the limit and a run each
    // way; axis 1's holds a query's scan as it moves up the axis.
    const long long stretch = std::min<long long>(
        kLongestRowWindowStretch, windowCapacity(index) - index.candidateLimit() / axes - 2 * kRun);
    return stretch < kShortestStretch ? 0 : int(stretch);
}

bool NeighbourQuery::keepRowWindow() {
    const int pointFloats = m_index.pointFloats();
    const long long axes = m_index.axisCount();
    if (pointFloats < 1)
        return false;
    const long long capacity = windowCapacity(m_index);
    if (axes == 1) {
        // The window pays only when it holds the points of two queries' scans (at most the
        // candidate limit plus a run on either side each, without excluded rows); smaller, it
        // would be refilled all the time.
        if (capacity < 2 * (m_index.candidateLimit() + 2 * kRun))
            return false;
    } else {
        m_windowStretch = rowWindowStretch(m_index);
        if (m_windowStretch == 0)
            return false;
    }
    m_window = reinterpret_cast<float *>(m_visited);
    m_windowCapacity = int(capacity);
    m_windowAxisFloats = std::size_t(capacity) * std::size_t(pointFloats + axes - 1);
    for (int a = 0; a < axes; ++a)
        m_windowLow[a] = m_windowHigh[a] = 0;
    return true;
}

void NeighbourQuery::orderForRowWindow(int first, int count, int *rows) const {
    const int *byFirstAxis = m_index.orderedRows(0) + first;
    if (m_windowStretch == 0) {
        std::copy(byFirstAxis, byFirstAxis + count, rows);
        return;
    }
    const int *secondRanks = m_index.ranks(1);
    const int *bySecondAxis = m_index.orderedRows(1);
    for (int begin = 0; begin < count; begin += m_windowStretch) {
        const int end = std::min(count, begin + m_windowStretch);
        for (int i = begin; i < end; ++i)
            rows[i] = secondRanks[byFirstAxis[i]];
        std::sort(rows + begin, rows + end);
        for (int i = begin; i < end; ++i)
            rows[i] = bySecondAxis[rows[i]];
    }
}

void NeighbourQuery::coverWindow(int axis, int low, int high) {
    int &windowLow = m_windowLow[axis];
    int &windowHigh = m_windowHigh[axis];
    if (low >= windowLow && high <= windowHigh)
        return;
    const int capacity = m_windowCapacity;
    const bool empty = windowHigh <= windowLow;
    const int gap = high < windowLow ? windowLow - high : low > windowHigh ? low - windowHigh : 0;
    // Within a stretch, queries jump about axis 0 and move up axis 1 by gaps whose positions the
    // next queries scan: filled once, they serve all of them. Elsewhere a query's place is new.
    const int growOver = axis < 2 && m_windowStretch > 0 ? m_windowStretch : kRun;
    if (empty || gap > growOver) {
        fillWindow(axis, low, high);
        windowLow = low;
        windowHigh = high;
        return;
    }
    // Grow over the gap, if any (the query's own position, between its two fronts), and let the
    // farthest positions on the other side make room.
    if (high > windowHigh) {
        fillWindow(axis, windowHigh, high);
        windowHigh = high;
        windowLow = std::max(windowLow, high - capacity);
    }
    if (low < windowLow) {
        fillWindow(axis, low, windowLow);
        windowLow = low;
        windowHigh = std::min(windowHigh, low + capacity);
    }
}

void NeighbourQuery::fillWindow(int axis, int low, int high) {
    const int *ordered = m_index.orderedRows(axis);
    const int pointFloats = m_index.pointFloats();
    const std::size_t bytes = sizeof(float) * std::size_t(pointFloats);
    const int axes = m_index.axisCount();
    float *part = m_window + std::size_t(axis) * m_windowAxisFloats;
    int *positions = reinterpret_cast<int *>(part + std::size_t(m_windowCapacity) * pointFloats);
    // The rows lie anywhere in the matrix, and so do their entries in the other axes' ranks; the
    // slots they go to were last written a sweep ago. All of them are asked for this many
    // positions before they are needed.
    constexpr int kAhead = 16;
    int slot = windowSlot(low);
    for (int p = low; p < high; ++p) {
        if (p + kAhead < high) {
            const int ahead = ordered[p + kAhead];
            const float *from = m_index.point(ahead);
            __builtin_prefetch(from);
            __builtin_prefetch(from + pointFloats - 1);
            const int aheadSlot = windowSlot(p + kAhead);
            __builtin_prefetch(part + std::size_t(aheadSlot) * pointFloats, 1);
            for (int other = 0; other < axes; ++other) {
                if (other != axis)
                    __builtin_prefetch(m_index.ranks(other) + ahead);
            }
        }
        const int x = ordered[p];
        float *to = part + std::size_t(slot) * pointFloats;
        const float *from = m_index.point(x);
        if (pointFloats == 2) { // the common cases, without a call
            to[0] = from[0];
            to[1] = from[1];
        } else if (pointFloats == 8) { // (the Earth distance's points)
            std::memcpy(to, from, 8 * sizeof(float));
        } else if (pointFloats == 16) {
            std::memcpy(to, from, 16 * sizeof(float));
        } else {
            std::memcpy(to, from, bytes);
        }
        // The row's positions on the other axes, each axis's in its own part.
        int *otherPositions = positions;
        for (int other = 0; other < axes; ++other) {
            if (other == axis)
                continue;
            otherPositions[slot] = m_index.ranks(other)[x];
            otherPositions += m_windowCapacity;
        }
        if (++slot == m_windowCapacity)
            slot = 0;
    }
}

namespace {

// values[i] becomes marker where bit i of lanes is set, i from 0 to 3.
template <class Value> void markLanes(Value *values, int lanes, Value marker) {
#if defined(__SSE2__)
    // The lanes' masks, all ones or zeros, for each of the 16 patterns.
    alignas(16) static constexpr int kMasks[16][4]
        = {{0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},
           {0, 0, -1, 0},  {-1, 0, -1, 0},  {0, -1, -1, 0},  {-1, -1, -1, 0},
           {0, 0, 0, -1},  {-1, 0, 0, -1},  {0, -1, 0, -1},  {-1, -1, 0, -1},
           {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i *>(kMasks[lanes]));
    if constexpr (std::is_same_v<Value, float>) {
        const __m128 m = _mm_castsi128_ps(mask);
        const __m128 kept = _mm_andnot_ps(m, _mm_loadu_ps(values));
        _mm_storeu_ps(values, _mm_or_ps(kept, _mm_and_ps(m, _mm_set1_ps(marker))));
    } else {
        const __m128d markers = _mm_set1_pd(marker);
        for (int half = 0; half < 2; ++half) {
            const __m128d m = _mm_castsi128_pd(half == 0 ? _mm_unpacklo_epi32(mask, mask)
                                                         : _mm_unpackhi_epi32(mask, mask));
            const __m128d kept = _mm_andnot_pd(m, _mm_loadu_pd(values + 2 * half));
            _mm_storeu_pd(values + 2 * half, _mm_or_pd(kept, _mm_and_pd(m, markers)));
        }
    }
#else
    for (int l = 0; l < 4; ++l)
        if ((lanes >> l) & 1)
            values[l] = marker;
#endif
}

} // namespace

template <class Value>
int NeighbourQuery::markMetOnOtherAxes(int axis, int first, int count, Value *values, Value marker,
                                       std::uint64_t *met) const {
    int marked = 0;
    for (int done = 0; done < count; done += 64) {
        const int width = std::min(64, count - done);
        const std::uint64_t word = metOnOtherAxes(axis, first + done, width);
        met[done / 64] = word;
        if (word == 0)
            continue;
        marked += detail::countBits(word);
        for (int i = 0; i < width; i += 4) {
            const int lanes = int((word >> i) & 15);
            if (lanes == 0)
                continue;
            if (i + 4 <= width)
                markLanes(values + done + i, lanes, marker);
            else
                for (int l = 0; i + l < width; ++l)
                    if ((lanes >> l) & 1)
                        values[done + i + l] = marker;
        }
    }
    return marked;
}

template int NeighbourQuery::markMetOnOtherAxes(int, int, int, float *, float,
                                                std::uint64_t *) const;
template int NeighbourQuery::markMetOnOtherAxes(int, int, int, double *, double,
                                                std::uint64_t *) const;

std::uint64_t NeighbourQuery::metOnOtherAxes(int axis, int first, int count) const {
    const int *positions = reinterpret_cast<const int *>(
        windowPoint(axis, 0) + std::size_t(m_windowCapacity) * m_index.pointFloats());
    const int slot = windowSlot(first);
    // The slots in two parts where the window's end falls among them.
    const int inFirstPart = std::min(count, m_windowCapacity - slot);
    std::uint64_t met = 0;
    for (int other = 0; other < m_index.axisCount(); ++other) {
        if (other == axis)
            continue;
        const int low = m_scannedLow[other];
        const int high = m_scannedHigh[other];
        auto within = [&](const int *from, int n, int shift) {
            std::uint64_t bits = 0;
            int i = 0;
#if defined(__SSE2__)
            // One comparison a position: p - low, read as unsigned, is at most high - low just for
            // the positions inside, and with the sign bits of both flipped a signed comparison
            // tells it. Sixteen outcomes are packed into one mask, a byte each.
            const __m128i bias = _mm_set1_epi32(int(0x80000000u - unsigned(low)));
            const __m128i outsideAbove
                = _mm_set1_epi32(int((unsigned(high) - unsigned(low)) ^ 0x80000000u));
            auto outside = [&](int at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at));
                return _mm_cmpgt_epi32(_mm_add_epi32(v, bias), outsideAbove);
            };
            for (; i + 16 <= n; i += 16) {
                const __m128i low8 = _mm_packs_epi32(outside(i), outside(i + 4));
                const __m128i high8 = _mm_packs_epi32(outside(i + 8), outside(i + 12));
                const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low8, high8)));
                bits |= std::uint64_t(~mask & 0xffffu) << i;
            }
            for (; i + 4 <= n; i += 4) {
                const unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(outside(i))));
                bits |= std::uint64_t(~mask & 0xfu) << i;
            }
#endif
            for (; i < n; ++i)
                bits |= std::uint64_t(from[i] >= low && from[i] <= high) << i;
            return bits << shift;
        };
        met |= within(positions + slot, inFirstPart, 0);
        if (inFirstPart < count)
            met |= within(positions, count - inFirstPart, inFirstPart);
        positions += m_windowCapacity;
    }
    return met;
}

} // namespace neighbours
