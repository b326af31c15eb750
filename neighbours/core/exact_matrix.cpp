// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_matrix.h"

#include "neighbours/core/distance.h"
#include "neighbours/core/exact_lanes.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace neighbours {

namespace {

constexpr double kFloatUnit = 0x1p-24; // the rounding unit of single precision
constexpr double kDoubleUnit = 0x1p-53;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

double squaredLength(const float *row, int n) {
    double sum = 0;
    for (int j = 0; j < n; ++j)
        sum += double(row[j]) * double(row[j]);
    return sum;
}

// Each product is r = |y|² − 2 x·y in single precision: the query's row is (−2x, 1), the
// candidate's (y, |y|²), so that |x − y|² = |x|² + r and a chunk's candidates are passed over by
// one float comparison each. The bounds of the rounding, each with room to spare:
// - the product's n + 1 terms in any order, with or without fused multiply-add, are within
//   gamma × (2 Σ|x_j y_j| + |y|²) of their sum, gamma = (n + 3) u / (1 − (n + 3) u), and
//   2 Σ|x_j y_j| <= 2 |x| |y| <= |x|² + |y|² (Cauchy-Schwarz, then the two squares);
// - |y|² rounded to single precision, and both squared lengths summed in double precision;
// - the distance function rounds each difference, its square and the sum of n squares in single
//   precision: within (n + 3) u of the true squared distance, taken twice;
// - underflow adds at most 2^-149 a term to each sum.
struct RoundingMargin {
    explicit RoundingMargin(int n) {
        const double terms = double(n) + 3;
        gamma = 1.125 * terms * kFloatUnit / (1 - terms * kFloatUnit);
        lengthShare = double(n + 16) * 2 * kDoubleUnit;
        functionShare = 2 * (double(n) + 4) * kFloatUnit;
        underflow = 8 * (double(n) + 2) * 0x1p-149;
    }
    // The least float r may take for a row at function distance at most bound from a query of
    // squared length queryLength, among candidates of squared lengths up to candidateLength:
    // a product above it shows the row farther than bound.
    float limit(double bound, double queryLength, double candidateLength) const {
        const double rounding = gamma * (queryLength + 2 * candidateLength)
                                + 1.125 * kFloatUnit * candidateLength
                                + lengthShare * (queryLength + candidateLength) + underflow;
        const double most = (bound + underflow) / (1 - functionShare) - queryLength + rounding;
        // The sums above round too: a few units of their largest term, upwards.
        const double slack = 8 * kDoubleUnit * (bound + queryLength + rounding);
        const double limit = most + slack;
        return limit < double(std::numeric_limits<float>::max())
                   ? std::nextafter(float(limit), kInfinity)
                   : kInfinity;
    }
    double gamma;
    double lengthShare;
    double functionShare;
    double underflow;
};

// Squared lengths past this would overflow single precision in the product, or bring its
// rounding near the distances of everything: such rows go to the vector blocks.
constexpr double kLargestSquaredLength = 1e30;

// Products a chunk's row holds, rounded up to whole vectors; the tail is +inf, which no limit
// lets through.
int paddedChunk(int m) { return (m + 3) / 4 * 4; }

} // namespace

MatrixCandidates::MatrixCandidates(const float *const *rows, int variableCount,
                                   const int *candidates, int count, int threadCount)
    : m_count(count), m_variableCount(variableCount), m_rows(candidates),
      m_values(std::size_t(count) * std::size_t(variableCount + 1)),
      m_chunkLengths(std::size_t((count + kMatrixChunk - 1) / kMatrixChunk)) {
    const int stride = variableCount + 1;
#pragma omp parallel for num_threads(std::max(threadCount, 1)) schedule(static)
    for (int c = 0; c < count; ++c) {
        const float *row = rows[candidates[c]];
        float *packed = m_values.data() + std::size_t(c) * stride;
        std::copy_n(row, variableCount, packed);
        packed[variableCount] = float(squaredLength(row, variableCount));
    }
    m_fits = true;
    for (std::size_t chunk = 0; chunk < m_chunkLengths.size(); ++chunk) {
        double largest = 0;
        const int first = int(chunk) * kMatrixChunk;
        for (int c = first; c < std::min(count, first + kMatrixChunk); ++c)
            largest = std::max(largest, squaredLength(rows[candidates[c]], variableCount));
        m_chunkLengths[chunk] = largest;
        m_fits = m_fits && largest <= kLargestSquaredLength; // false for NaN too
    }
}

double MatrixCandidates::bytes(double count, int variableCount) {
    return count * 4.0 * (variableCount + 1) + 8.0 * count / kMatrixChunk;
}

double matrixScratchBytes(int queryCount, int variableCount) {
    return double(queryCount) * (4.0 * paddedChunk(kMatrixChunk) + 4.0 * (variableCount + 1) + 8);
}

void searchMatrixProduct(const ExactJob &job, const MatrixCandidates &candidates,
                         ExactQueries &out) {
    const int n = candidates.variableCount();
    const int stride = n + 1;
    const int count = out.count;
    const RoundingMargin margin(n);
    Rules rules{job};

    CheckedVector<float> queryValues(std::size_t(std::max(count, 1)) * std::size_t(stride));
    CheckedVector<Query> queries;
    queries.reserve(std::size_t(count));
    CheckedVector<double> lengths(static_cast<std::size_t>(count));
    for (int q = 0; q < count; ++q) {
        const int r = out.rows[q];
        queries.emplace_back(r, job.rows[r], job.rows[r], job.k,
                             out.distances + std::size_t(q) * job.k,
                             out.found + std::size_t(q) * job.k);
        float *packed = queryValues.data() + std::size_t(q) * stride;
        for (int j = 0; j < n; ++j)
            packed[j] = -2 * job.rows[r][j];
        packed[n] = 1;
        lengths[std::size_t(q)] = squaredLength(job.rows[r], n);
    }

    const int width = paddedChunk(kMatrixChunk);
    CheckedVector<float> products(std::size_t(std::max(count, 1)) * width, kInfinity);
    for (int first = 0; first < candidates.count(); first += kMatrixChunk) {
        const int m = std::min(kMatrixChunk, candidates.count() - first);
        const int *rows = candidates.rows() + first;
        const double candidateLength = candidates.chunkLength(first / kMatrixChunk);
        if (m < kMatrixChunk) // the last chunk: its tail would hold the previous products
            std::fill(products.begin(), products.end(), kInfinity);
        if (count > 0)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, m, stride, 1.0f,
                        queryValues.data(), stride,
                        candidates.values() + std::size_t(first) * stride, stride, 0.0f,
                        products.data(), width);
        for (int q = 0; q < count; ++q) {
            const float *product = products.data() + std::size_t(q) * width;
            Query &query = queries[std::size_t(q)];
            const double queryLength = lengths[std::size_t(q)];
            if (!(queryLength <= kLargestSquaredLength)) {
                // Its products may overflow: every candidate is weighed.
                for (int j = 0; j < m; ++j)
                    rules.offer(query, rows[j],
                                distanceL2Squared(n, job.rows[rows[j]], query.values));
                continue;
            }
            // The limit may lag behind the slots within a vector: it then only lets more through.
            Floats4 limit
                = Floats4{} + margin.limit(query.slots.bound(), queryLength, candidateLength);
            for (int j = 0; j < m; j += 4) {
                unsigned bits = laneBits<Ints4, 4>(load<Floats4>(product + j) <= limit);
                if (!bits)
                    continue;
                while (bits) {
                    const int l = __builtin_ctz(bits);
                    bits &= bits - 1;
                    const int x = rows[j + l];
                    rules.offer(query, x, distanceL2Squared(n, job.rows[x], query.values));
                }
                limit = Floats4{} + margin.limit(query.slots.bound(), queryLength, candidateLength);
            }
        }
    }
    for (int q = 0; q < count; ++q)
        out.counts[q] = queries[std::size_t(q)].slots.count();
    out.distanceEvaluations += (long long)(count)*candidates.count();
}

} // namespace neighbours
