// SPDX-License-Identifier: LicenseRef-Koralith
// The plots of an AssignmentSolver run: per product, the quantity given against its maximum;
// and, when the Lagrangian start ran, the expected revenue against the upper bound it gave.
#pragma once

#include "host/studio/plots/plot_types.h"

#include <QVector>

struct RunRecord;

/// The charts of the run; false with *why when its output or its product table (pin 1) lacks
/// what they need.
bool assignmentCharts(const RunRecord &run, QVector<BarChart> *charts, QString *why);

/// Takes what a log line of the solver says of the Lagrangian bound into run: the upper bound
/// ("..., upper bound 1234.57, ...") and the written solution's gap to it ("... is within 0.4905
/// % of the upper bound 1234.57"); false for a line that says nothing of them.
bool noteBoundLine(const QString &line, RunRecord *run);
