// SPDX-License-Identifier: LicenseRef-Koralith
// The exact brute force of "L2" as a matrix product: |x|² + |y|² − 2 x·y for a block of queries
// against every candidate at once, a margin that bounds the product's rounding, and the rows the
// margin keeps ranked by the distance function itself.
#pragma once

#include "neighbours/core/exact_blocks.h"
#include "plugin/support/checked_vector.h"

namespace neighbours {

/// The candidates packed for the product: each row's variableCount floats and its squared
/// length, one row after the other, and the largest squared length of each chunk of kMatrixChunk.
class MatrixCandidates {
public:
    MatrixCandidates(const float *const *rows, int variableCount, const int *candidates, int count,
                     int threadCount);
    int count() const { return m_count; }
    int variableCount() const { return m_variableCount; }
    const float *values() const { return m_values.data(); }
    const int *rows() const { return m_rows; }
    double chunkLength(int chunk) const { return m_chunkLengths[std::size_t(chunk)]; }
    /// Whether every candidate is small enough for the product in single precision (and no
    /// value is missing): else the search needs the vector blocks.
    bool fits() const { return m_fits; }
    /// Bytes the packed candidates of count rows take.
    static double bytes(double count, int variableCount);

private:
    int m_count;
    int m_variableCount;
    const int *m_rows;
    CheckedVector<float> m_values;
    CheckedVector<double> m_chunkLengths;
    bool m_fits = true;
};

/// Candidates a product takes at once: the block of queries' products then stay in cache.
constexpr int kMatrixChunk = 512;

/// Bytes one thread's products take for blocks of queryCount queries.
double matrixScratchBytes(int queryCount, int variableCount);

/// The exact k nearest candidates of each query (with the job's rules: self excluded, the
/// higher-index rule, the minimum distance), as searchExactBlocks finds them: the same rows and
/// the distance function's own values, ties broken by row number. Single-threaded: it runs
/// inside the caller's threads.
void searchMatrixProduct(const ExactJob &job, const MatrixCandidates &candidates,
                         ExactQueries &out);

} // namespace neighbours
