// SPDX-License-Identifier: LicenseRef-Koralith
// What the plot panel shows of a finished run, by operator: charts, rows to draw on two axes of
// the user's choice, or one line saying why there is nothing to draw.
#pragma once

#include "host/studio/plots/plot_axes.h"
#include "host/studio/plots/plot_types.h"

#include <functional>
#include <memory>

struct RunRecord;

struct RunPlot {
    QString unavailable; // why there is no plot; empty when there is one
    QVector<BarChart> charts;
    /// The axes rows can be drawn on, and the drawing on two of them; null without rows.
    std::shared_ptr<const PlotAxes> axes;
    std::function<ScatterPlot(int x, int y)> scatter;
    /// The rows lie on a map: their axes are not the user's to choose.
    bool fixedAxes = false;

    bool drawable() const { return unavailable.isEmpty(); }
};

/// Reads again what the run's plot needs beside its output (its input tables) and builds it.
RunPlot plotOfRun(const RunRecord &run);
