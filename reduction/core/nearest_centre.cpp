// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/nearest_centre.h"

#include "neighbours/core/processor_features.h"
#include "reduction/core/nearest_centre_blocks.h"

#include <limits>

namespace reduction {

namespace {

// Must be false in a build without the eight-centre search: blocks laid out eight wide would
// otherwise reach searchBlocksOfFour, which steps through them four lanes at a time.
bool hasAvx2() {
#if defined(KORALITH_HAVE_CENTRES_AVX2)
    return neighbours::processorHasAvx2();
#else
    return false;
#endif
}

} // namespace

// m_width is declared before m_blocks and so is set first, as the block size depends on it. The
// capacity is rounded up to whole blocks: 10 centres at width 8 take 2 blocks, 16 lanes per
// variable.
NearestCentreSearch::NearestCentreSearch(const neighbours::Distance &distance, int variableCount,
                                         int capacity, Width width)
    : m_distance(distance), m_called(distance.kind() == neighbours::DistanceKind::EarthKm),
      m_variableCount(variableCount), m_width(width == Width::Widest && hasAvx2() ? 8 : 4),
      m_blocks(std::size_t((capacity + m_width - 1) / m_width) * variableCount * m_width) {}

void NearestCentreSearch::setCentres(const CentreMatrix &centres, int count) {
    m_centres = &centres;
    m_count = count;
    m_blockCount = (count + m_width - 1) / m_width;
    // searchCalled reads the centres through m_centres, so no blocks are filled for it.
    if (m_called)
        return;
    const int n = m_variableCount;
    for (int c = 0; c < m_blockCount * m_width; ++c) {
        // At width 4 with 3 variables, centre 5 is lane 1 of block 1: it starts at float 1 × 3 × 4
        // + 1 = 13 and its variables lie at 13, 17 and 21.
        float *lane = m_blocks.data() + std::size_t(c / m_width) * n * m_width + c % m_width;
        // The lanes past the last centre are NaN, which is never nearest.
        for (int j = 0; j < n; ++j)
            lane[j * m_width]
                = c < count ? centres.row(c)[j] : std::numeric_limits<float>::quiet_NaN();
    }
}

void NearestCentreSearch::search(const float *const *rows, int count, int *nearest,
                                 double *distances) const {
    if (m_called) {
        searchCalled(rows, count, nearest, distances);
        return;
    }
    // Filled by position, so the order must follow BlockSearch's fields; swapping the two weights
    // would still compile.
    const BlockSearch job{m_distance.kind(),
                          m_distance.weightMean(),
                          m_distance.weightLargest(),
                          m_variableCount,
                          m_blocks.data(),
                          m_blockCount,
                          rows,
                          count,
                          nearest,
                          distances};
#if defined(KORALITH_HAVE_CENTRES_AVX2)
    // The width chosen in the constructor also fixed the block layout, so it alone selects the
    // build.
    if (m_width == 8) {
        searchBlocksOfEight(job);
        return;
    }
#endif
    searchBlocksOfFour(job);
}

void NearestCentreSearch::searchCalled(const float *const *rows, int count, int *nearest,
                                       double *distances) const {
    for (int i = 0; i < count; ++i) {
        // Downwards with a strict comparison: among equal distances the highest centre wins.
        double best = 1e300;
        // Stays -1 when there are no centres or every distance is NaN.
        int bestCentre = -1;
        for (int c = m_count - 1; c >= 0; --c) {
            const double d = m_distance(m_variableCount, rows[i], m_centres->row(c));
            if (d < best) {
                best = d;
                bestCentre = c;
            }
        }
        nearest[i] = bestCentre;
        if (bestCentre >= 0)
            distances[i] = best;
    }
}

} // namespace reduction
