// SPDX-License-Identifier: LicenseRef-Koralith
// A scatter plot drawn as it stands: its groups and markers as scatter series, its links and
// labels drawn over the plot area.
#pragma once

#include "host/studio/plots/plot_types.h"

#include <QChart>

class QValueAxis;

class ScatterChart : public QChart {
    Q_OBJECT
public:
    explicit ScatterChart(const ScatterPlot &plot);

    QValueAxis *xAxis() const { return m_x; }
    QValueAxis *yAxis() const { return m_y; }
    /// Where a point of the plot's coordinates lies in the chart.
    QPointF positionOf(const QPointF &value) const;

private:
    void addGroups(const ScatterPlot &plot);
    /// The centres' entry in the legend (the overlay draws them).
    void addMarkerLegend(const ScatterPlot &plot);
    /// A map keeps a degree of longitude at its length against one of latitude: the axis with
    /// room to spare is widened about its centre.
    void keepMapProportions();

    QValueAxis *m_x;
    QValueAxis *m_y;
    QRectF m_bounds;
    double m_xUnitInYUnits;
    bool m_fitting = false;
};
