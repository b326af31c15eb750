// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/scatter_bounds.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Gathers the extent of the points added one by one, widens it by a margin, and picks tick
// distances and point sizes to suit. A range of a single value is widened around it, since the
// chart divides by the range: 40 gives 38 to 42, and 0 gives -1 to 1.
std::pair<double, double> paddedRange(double low, double high) {
    const double span = high - low;
    if (span > 0)
        return {low - 0.05 * span, high + 0.05 * span};
    const double half = low != 0 ? 0.05 * std::fabs(low) : 1.0;
    return {low - half, high + half};
}

} // namespace

void ScatterBounds::add(const QPointF &point) {
    // The first point replaces the initial zeros, which would otherwise stretch the extent to the
    // origin.
    if (m_empty) {
        m_left = m_right = point.x();
        m_bottom = m_top = point.y();
        m_empty = false;
        return;
    }
    m_left = std::min(m_left, point.x());
    m_right = std::max(m_right, point.x());
    m_bottom = std::min(m_bottom, point.y());
    m_top = std::max(m_top, point.y());
}

QRectF ScatterBounds::padded() const {
    if (m_empty)
        return QRectF(-1, -1, 2, 2);
    const auto [left, right] = paddedRange(m_left, m_right);
    const auto [bottom, top] = paddedRange(m_bottom, m_top);
    // The low y becomes the rectangle's top(), which the chart reads as the axis minimum.
    return QRectF(QPointF(left, bottom), QPointF(right, top));
}

double tickStep(double span) {
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    // A span of 30 gives power 1; steps 1 and 2 make 30 and 15 intervals, so 5 is chosen, with 6.
    const double power = std::pow(10.0, std::floor(std::log10(span / 4)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (span / (factor * power) <= 10)
            return factor * power;
    }
    return 10 * power;
}

double pointDiameterFor(int points) { return points <= 2000 ? 6 : 4; }
