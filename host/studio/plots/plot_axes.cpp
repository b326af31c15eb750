// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/plot_axes.h"

#include "host/studio/plots/row_sample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The covariance of so many rows gives the principal axes as a plot needs them.
constexpr int kCovarianceRows = 10000;
// Upper limit on the sweeps, for a matrix that does not meet the off-diagonal threshold sooner.
constexpr int kJacobiSweeps = 60;

/// A square matrix of doubles, row after row.
class Square {
public:
    explicit Square(std::size_t n) : m_n(n), m_values(n * n, 0.0) {}
    std::size_t size() const { return m_n; }
    // With n = 3, element (1, 2) is at 1 * 3 + 2 = 5.
    double &operator()(std::size_t r, std::size_t c) { return m_values[r * m_n + c]; }
    double operator()(std::size_t r, std::size_t c) const { return m_values[r * m_n + c]; }

private:
    std::size_t m_n;
    std::vector<double> m_values;
};

/// Turns the symmetric matrix a into its eigenvalues (its diagonal) and returns the eigenvectors
/// (the columns), by cyclic Jacobi rotations: simple, and exact enough for the few dozen
/// variables of a table.
Square symmetricEigen(Square &a) {
    const std::size_t n = a.size();
    Square vectors(n);
    // Starts from the identity; each rotation applied to the matrix is also applied here, so the
    // columns end as the eigenvectors.
    for (std::size_t i = 0; i < n; ++i)
        vectors(i, i) = 1.0;
    for (int sweep = 0; sweep < kJacobiSweeps; ++sweep) {
        double offDiagonal = 0;
        double diagonal = 0;
        for (std::size_t p = 0; p < n; ++p) {
            diagonal += a(p, p) * a(p, p);
            for (std::size_t q = p + 1; q < n; ++q)
                offDiagonal += a(p, q) * a(p, q);
        }
        // Both sums are of squares, so the threshold is about 1e-11 in relative size whatever the
        // units of the variables. An all-zero matrix, from rows that are all equal, stops here at
        // once.
        if (offDiagonal <= 1e-22 * diagonal)
            break;
        for (std::size_t p = 0; p < n; ++p) {
            for (std::size_t q = p + 1; q < n; ++q) {
                // Already zero, and theta below would divide by it.
                if (a(p, q) == 0)
                    continue;
                // The rotation of rows and columns p and q that makes a(p, q) zero.
                const double theta = (a(q, q) - a(p, p)) / (2 * a(p, q));
                // The smaller of the two possible tangents, which keeps the rotation within 45
                // degrees. For diagonal values 2 and 2 with 1 between them, theta is 0, t is 1 and
                // c = s = 0.7071; the diagonal becomes 1 and 3.
                const double t
                    = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1);
                const double s = t * c;
                auto rotate = [c, s](double &x, double &y) {
                    // Kept because y needs the value x had before the line below changes it.
                    const double oldX = x;
                    x = c * oldX - s * y;
                    y = s * oldX + c * y;
                };
                // Columns first, then rows: both passes are needed to keep the matrix symmetric
                // and its eigenvalues unchanged. The eigenvectors take the column pass only.
                for (std::size_t k = 0; k < n; ++k)
                    rotate(a(k, p), a(k, q));
                for (std::size_t k = 0; k < n; ++k)
                    rotate(a(p, k), a(q, k));
                for (std::size_t k = 0; k < n; ++k)
                    rotate(vectors(k, p), vectors(k, q));
            }
        }
    }
    return vectors;
}

} // namespace

// Centres a sample of the rows, sums their products into a covariance matrix and keeps the two
// eigenvectors of largest eigenvalue. The sums are not divided by the row count, as that would
// change neither the directions nor the shares of the variance.
PlotAxes::PlotAxes(const InputRows &rows) : m_variables(rows.variables) {
    const std::size_t n = std::size_t(variableCount());
    // Leaves m_directions empty, which is how names() knows that there are no principal axes to
    // offer.
    if (n < 2 || rows.count() == 0)
        return;
    const QVector<int> sample = sampleRows(rows.count(), kCovarianceRows);
    m_mean.assign(n, 0.0);
    for (const int r : sample) {
        const float *row = rows.row(r);
        for (std::size_t v = 0; v < n; ++v)
            m_mean[v] += row[v];
    }
    for (double &mean : m_mean)
        mean /= double(sample.size());
    Square covariance(n);
    std::vector<double> centred(n);
    for (const int r : sample) {
        const float *row = rows.row(r);
        for (std::size_t v = 0; v < n; ++v)
            centred[v] = row[v] - m_mean[v];
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i; j < n; ++j)
                covariance(i, j) += centred[i] * centred[j];
        }
    }
    // Only the upper half was summed; the rotations work on whole rows and columns, so the lower
    // half is filled in.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j)
            covariance(i, j) = covariance(j, i);
    }
    // Overwrites covariance: from here its diagonal holds the eigenvalues, in no particular order.
    const Square vectors = symmetricEigen(covariance);

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorts column numbers, not the matrix: eigenvalues 2, 5, 3 give the order 1, 2, 0, so the
    // axes take columns 1 and 2. Ties keep their column order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return covariance(a, a) > covariance(b, b);
    });
    double total = 0;
    // Rounding can leave an eigenvalue slightly below zero, which must not reduce the total.
    for (std::size_t i = 0; i < n; ++i)
        total += std::max(0.0, covariance(i, i));
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const std::size_t column = order[axis];
        std::vector<double> &direction = m_directions[axis];
        direction.resize(n);
        for (std::size_t v = 0; v < n; ++v)
            direction[v] = vectors(v, column);
        // An eigenvector's sign is arbitrary: its largest component is made positive, so that the
        // same rows always give the same picture.
        const double largest
            = *std::max_element(direction.begin(), direction.end(),
                                [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        if (largest < 0) {
            for (double &d : direction)
                d = -d;
        }
        // Eigenvalues 6, 3 and 1 give shares of 0.6 and 0.3; rows without any spread give 0
        // instead of a division by zero.
        m_varianceShare[axis] = total > 0 ? std::max(0.0, covariance(column, column)) / total : 0;
    }
}

QStringList PlotAxes::names() const {
    QStringList names = m_variables;
    if (!m_directions[0].empty())
        names << QStringLiteral("Principal axis 1") << QStringLiteral("Principal axis 2");
    return names;
}

// Axis numbers follow names(): with three variables, 0 to 2 are variables, and 3 and 4 are the
// principal axes.
QString PlotAxes::title(int axis) const {
    if (axis < variableCount())
        return m_variables[axis];
    const int principal = axis - variableCount();
    return QStringLiteral("Principal axis %1 (%2 %)")
        .arg(principal + 1)
        .arg(std::lround(100 * m_varianceShare[std::size_t(principal)]));
}

// A principal axis gives the centred row's projection on its direction: values (2, 4), mean (1, 2)
// and direction (0.6, 0.8) give 0.6 + 1.6 = 2.2.
double PlotAxes::valueOf(int axis, const float *values) const {
    if (axis < variableCount())
        return values[axis];
    const std::vector<double> &direction = m_directions[std::size_t(axis - variableCount())];
    double value = 0;
    for (int v = 0; v < variableCount(); ++v)
        value += (values[v] - m_mean[std::size_t(v)]) * direction[std::size_t(v)];
    return value;
}

// Three variables start on axes 3 and 4, the principal ones; two start on 0 and 1.
int PlotAxes::firstX() const { return variableCount() > 2 ? variableCount() : 0; }

int PlotAxes::firstY() const { return variableCount() > 2 ? variableCount() + 1 : 1; }
