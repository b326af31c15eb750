// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_matrix.h"

#include "neighbours/core/distance.h"
#include "neighbours/core/exact_lanes.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace neighbours {

namespace {

constexpr double kFloatUnit = 0x1p-24;  // the rounding unit of single precision
constexpr double kDoubleUnit = 0x1p-53; // and of double precision

// What the margin needs to know of a query or candidate: its squared length and length.
void measure(const float *row, int n, double &squaredLength, double &length) {
    double sum = 0;
    for (int j = 0; j < n; ++j)
        sum += double(row[j]) * double(row[j]);
    squaredLength = sum;
    length = std::sqrt(sum);
}

// The bounds of the rounding, for rows of n variables, each with room to spare:
// - the product in single precision, in any order of its n terms, with or without fused
//   multiply-add, is within gamma × Σ|x_j y_j| <= gamma × |x| |y| of x·y (Cauchy-Schwarz),
//   gamma = (n + 2) u / (1 - (n + 2) u);
// - the lengths and the sum |x|² + |y|² − 2 x·y in double precision round by a few units of
//   |x|² + |y|² + 2 |x| |y|;
// - the distance function rounds each difference, its square and the sum of n squares in single
//   precision: it is within (n + 3) u of the true squared distance, taken twice;
// - underflow adds at most 2^-149 a term to each sum.
struct RoundingMargin {
    explicit RoundingMargin(int n) {
        const double terms = double(n) + 2;
        const double gamma = terms * kFloatUnit / (1 - terms * kFloatUnit);
        lengthShare = double(n + 16) * 2 * kDoubleUnit;
        crossShare = 1.125 * (2 * gamma + 2 * lengthShare);
        functionShare = 2 * (double(n) + 4) * kFloatUnit;
        underflow = 4 * (double(n) + 1) * 0x1p-149;
    }
    double lengthShare;   // of |x|² + |y|²
    double crossShare;    // of |x| |y|
    double functionShare; // of the true squared distance, the function's rounding
    double underflow;
};

} // namespace

MatrixCandidates::MatrixCandidates(const float *const *rows, int variableCount,
                                   const int *candidates, int count, int threadCount)
    : m_count(count), m_variableCount(variableCount), m_rows(candidates),
      m_values(std::size_t(count) * std::size_t(variableCount)),
      m_squaredLengths(std::size_t(count)), m_lengths(std::size_t(count)) {
#pragma omp parallel for num_threads(std::max(threadCount, 1)) schedule(static)
    for (int c = 0; c < count; ++c) {
        const float *row = rows[candidates[c]];
        std::copy_n(row, variableCount, m_values.data() + std::size_t(c) * variableCount);
        measure(row, variableCount, m_squaredLengths[std::size_t(c)], m_lengths[std::size_t(c)]);
    }
}

double MatrixCandidates::bytes(double count, int variableCount) {
    return count * (4.0 * variableCount + 16);
}

double matrixScratchBytes(int queryCount) {
    return double(queryCount) * kMatrixChunk * (4 + 8) + 8.0 * kMatrixChunk;
}

void searchMatrixProduct(const ExactJob &job, const MatrixCandidates &candidates,
                         ExactQueries &out) {
    const int n = candidates.variableCount();
    const int count = out.count;
    const RoundingMargin margin(n);
    Rules rules{job};

    CheckedVector<float> queryValues(std::size_t(std::max(count, 1)) * std::size_t(n));
    CheckedVector<Query> queries;
    queries.reserve(std::size_t(count));
    // Per query the terms of the lower bound that do not depend on the candidate.
    CheckedVector<double> base(static_cast<std::size_t>(count));
    CheckedVector<double> cross(static_cast<std::size_t>(count));
    for (int q = 0; q < count; ++q) {
        const int r = out.rows[q];
        queries.emplace_back(r, job.rows[r], job.rows[r], job.k,
                             out.distances + std::size_t(q) * job.k,
                             out.found + std::size_t(q) * job.k);
        std::copy_n(job.rows[r], n, queryValues.data() + std::size_t(q) * n);
        double squaredLength = 0;
        double length = 0;
        measure(job.rows[r], n, squaredLength, length);
        base[std::size_t(q)] = squaredLength * (1 - margin.lengthShare) - margin.underflow;
        cross[std::size_t(q)] = margin.crossShare * length;
    }

    CheckedVector<float> products(std::size_t(std::max(count, 1)) * kMatrixChunk);
    CheckedVector<double> lower(kMatrixChunk);
    CheckedVector<double> candidateBase(kMatrixChunk);
    const double limitShare = (1 + 0x1p-40) / (1 - margin.functionShare);
    for (int first = 0; first < candidates.count(); first += kMatrixChunk) {
        const int m = std::min(kMatrixChunk, candidates.count() - first);
        const double *squared = candidates.squaredLengths() + first;
        const double *lengths = candidates.lengths() + first;
        const int *rows = candidates.rows() + first;
        for (int j = 0; j < m; ++j)
            candidateBase[std::size_t(j)] = squared[j] * (1 - margin.lengthShare);
        if (count > 0 && n > 0)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, m, n, 1.0f,
                        queryValues.data(), n, candidates.values() + std::size_t(first) * n, n,
                        0.0f, products.data(), m);
        else
            std::fill(products.begin(), products.end(), 0.0f);
        for (int q = 0; q < count; ++q) {
            const float *product = products.data() + std::size_t(q) * m;
            const double queryBase = base[std::size_t(q)];
            const double queryCross = cross[std::size_t(q)];
            // A lower bound of the true squared distance to each candidate of the chunk.
            for (int j = 0; j < m; ++j)
                lower[std::size_t(j)] = queryBase + candidateBase[std::size_t(j)]
                                        - 2 * double(product[j]) - queryCross * lengths[j];
            Query &query = queries[std::size_t(q)];
            // A candidate whose lower bound, less the function's rounding, lies above the k-th
            // distance held cannot enter; the others are weighed with the function itself. The
            // limit may lag behind the slots within the chunk: it only lets more through.
            double limit = (query.slots.bound() + margin.underflow) * limitShare;
            for (int j = 0; j < m; ++j) {
                if (lower[std::size_t(j)] > limit)
                    continue;
                const int x = rows[j];
                rules.offer(query, x, distanceL2Squared(n, job.rows[x], query.values));
                limit = (query.slots.bound() + margin.underflow) * limitShare;
            }
        }
    }
    for (int q = 0; q < count; ++q)
        out.counts[q] = queries[std::size_t(q)].slots.count();
    out.distanceEvaluations += (long long)(count)*candidates.count();
}

} // namespace neighbours
