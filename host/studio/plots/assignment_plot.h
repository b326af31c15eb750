// SPDX-License-Identifier: LicenseRef-Koralith
// The plots of an AssignmentSolver run: per product, the quantity given against its maximum;
// and, when the Lagrangian start ran, the expected revenue against the upper bound it gave.
#pragma once

#include "host/lib/run_headline.h"
#include "host/studio/plots/plot_types.h"

#include <QVector>

struct RunRecord;

/// The charts of the run; false with *why when its output or its product table (pin 1) lacks
/// what they need.
bool assignmentCharts(const RunRecord &run, QVector<BarChart> *charts, QString *why);

/// Takes what the run's headline says of the Lagrangian bound into run: the written solution's
/// gap and the upper bound ("gap" "0.4905%", "upper bound" "1234.57"), or that it is proved
/// optimal ("optimal"); false for a headline that says neither.
bool noteBoundHeadline(const RunHeadline &headline, RunRecord *run);
