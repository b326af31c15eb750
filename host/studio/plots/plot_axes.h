// SPDX-License-Identifier: LicenseRef-Koralith
// The axes a scatter of a run's rows can take: any of its variables, or the rows' first two
// principal axes, which show the most of their spread that two axes can.
#pragma once

#include "host/studio/plots/input_rows.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class PlotAxes {
public:
    /// The principal axes are those of the rows' covariance, from a sample of them when there are
    /// many; with fewer than two variables there are none.
    explicit PlotAxes(const InputRows &rows);

    /// The variables, then "Principal axis 1" and "Principal axis 2".
    QStringList names() const;
    int count() const { return int(names().size()); }
    /// An axis's title: its variable's name, or the principal axis with its share of the rows'
    /// variance ("Principal axis 1 (63 %)").
    QString title(int axis) const;
    /// The value on that axis of a row of the variables' values.
    double valueOf(int axis, const float *values) const;

    /// The axes shown first: both variables of two, the principal axes of more.
    int firstX() const;
    int firstY() const;

private:
    int variableCount() const { return int(m_variables.size()); }

    QStringList m_variables;
    std::vector<double> m_mean;
    std::array<std::vector<double>, 2> m_directions;
    std::array<double, 2> m_varianceShare{};
};
