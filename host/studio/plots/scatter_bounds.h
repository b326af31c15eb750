// SPDX-License-Identifier: LicenseRef-Koralith
// The area a scatter's axes show: every drawn point, with a margin so none sits on an axis.
#pragma once

#include <QPointF>
#include <QRectF>

class ScatterBounds {
public:
    void add(const QPointF &point);
    /// The points' extent grown by 5 % on each side; an axis over one value spans that value
    /// plus and minus 1 (or 5 % of it), so that it still has a range.
    QRectF padded() const;

private:
    bool m_empty = true;
    double m_left = 0, m_right = 0, m_bottom = 0, m_top = 0;
};

/// A round distance between the ticks of an axis over span (1, 2 or 5 times a power of ten), so
/// that it carries four to ten of them.
double tickStep(double span);

/// The diameter in pixels of the points of a scatter of that many: smaller when there are many,
/// so that they cover less of one another.
double pointDiameterFor(int points);
