// SPDX-License-Identifier: LicenseRef-Koralith
// The nearest of many centres for many rows, several centres at once.
#pragma once

#include "neighbours/core/distance.h"
#include "plugin/support/checked_vector.h"
#include "reduction/core/centre_matrix.h"

namespace reduction {

/// The centres of one assignment pass, laid out for the search of each row's nearest centre: in
/// blocks of four centres (eight where the processor has AVX2), variable by variable, so that one
/// row's distances to a whole block come out of the same vector operations. Every lane performs
/// the definition's own operations in its own order (single precision for "L2"; the
/// differences in single and the sums in double precision for "L1" and the mixtures), so each
/// distance is the definition's value bit for bit; the Earth distance is called centre by centre.
/// Rows go in tiles and the blocks in chunks that stay in the first-level cache.
///
/// A search only reads the rows and the blocks: any number of threads may search at once.
class NearestCentreSearch {
public:
    /// Widest: eight centres a block when the processor allows it; Four: always four (for tests
    /// that compare the two).
    enum class Width { Widest, Four };

    /// Room for capacity centres of variableCount floats; a failed allocation is the fatal stop.
    NearestCentreSearch(const neighbours::Distance &distance, int variableCount, int capacity,
                        Width width = Width::Widest);

    /// Centres per block.
    int width() const { return m_width; }

    /// Copies centres 0 to count - 1 (count at most the capacity) for the searches that follow.
    /// centres must stay unchanged until then (distances that are called read them there).
    void setCentres(const CentreMatrix &centres, int count);

    /// For each of the count rows, the centre at the smallest distance into nearest[i] and that
    /// distance into distances[i]: among equal distances the highest-numbered centre (as a search
    /// from the last centre to the first with a strict comparison finds it). When no distance is
    /// finite (all NaN or infinite) nearest[i] is -1 and distances[i] is left as it is.
    void search(const float *const *rows, int count, int *nearest, double *distances) const;

private:
    void searchCalled(const float *const *rows, int count, int *nearest, double *distances) const;

    neighbours::Distance m_distance;
    bool m_called; // a distance without lanes of its own
    int m_variableCount;
    int m_width;
    int m_count = 0;
    int m_blockCount = 0;
    const CentreMatrix *m_centres = nullptr;
    CheckedVector<float> m_blocks; // block b, variable j: m_width floats at (b × nVars + j) × width
};

} // namespace reduction
