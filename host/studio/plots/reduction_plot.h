// SPDX-License-Identifier: LicenseRef-Koralith
// The plot of a DatasetReduction run: its rows on two axes, coloured by segment, with the
// segments' centres sized by weight (for the clustering algorithms).
#pragma once

#include "host/studio/plots/input_rows.h"
#include "host/studio/plots/plot_types.h"

#include <QVector>

#include <vector>

class PlotAxes;
struct RunRecord;

struct SegmentCentre {
    int segment = 0;
    int weight = 0;
    std::vector<float> at; // one coordinate per variable
};

struct ReductionResult {
    InputRows rows;        // the input rows, in the order of the output's
    QVector<int> segments; // the segment of each row
    /// Each segment's colour rank: its place among the segments, in increasing order.
    QVector<int> segmentRanks;
    int segmentCount = 0;
    QVector<SegmentCentre> centres; // by rank; empty for the N-by-N groups
    QString method;                 // how the segments were made, for the title
};

/// Rows drawn at most; the title says when there are more.
constexpr int kReductionRowsDrawn = 10000;
/// Centres drawn at most, the heaviest first.
constexpr int kReductionCentresDrawn = 2000;

/// Joins the run's output with its input rows (by row order); false with *why when the output
/// lacks a column it needs or the input no longer matches it.
bool readReductionResult(const RunRecord &run, ReductionResult *result, QString *why);

/// The rows on axes x and y of axes (built from result.rows).
ScatterPlot reductionScatter(const ReductionResult &result, const PlotAxes &axes, int x, int y);
