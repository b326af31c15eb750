// SPDX-License-Identifier: LicenseRef-Koralith
// The plot of a KNN run: its rows on two axes with the links to their nearest neighbours; for the
// Earth distance, the rows on a map of latitude and longitude.
#pragma once

#include "host/studio/plots/input_rows.h"
#include "host/studio/plots/plot_types.h"

#include <QVector>

class PlotAxes;
struct RunRecord;

struct NeighbourResult {
    InputRows rows; // the rows the search kept, numbered as This_Idx numbers them
    int k = 0;
    QVector<int> neighbours; // row r's i-th neighbour at r * k + i; -1 for none
    bool earth = false;      // variables 0 and 1 are latitude and longitude in degrees
    QString distanceName;
};

/// Rows drawn at most, each with its links; the title says when there are more.
constexpr int kNeighbourRowsDrawn = 5000;
/// Up to so many drawn rows carry their keys.
constexpr int kLabelledRows = 60;

/// Joins the run's output with the input rows it kept (by This_Idx); false with *why when the
/// output lacks a column it needs or the input no longer matches it.
bool readNeighbourResult(const RunRecord &run, NeighbourResult *result, QString *why);

/// The rows on axes x and y of axes (built from result.rows); on the Earth, longitude across and
/// latitude up whatever x and y are.
ScatterPlot neighbourScatter(const NeighbourResult &result, const PlotAxes &axes, int x, int y);
