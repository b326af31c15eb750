// SPDX-License-Identifier: LicenseRef-Koralith
// A bar chart drawn as it stands, each bar labelled with its value.
#pragma once

#include "host/studio/plots/plot_types.h"

class QChart;

/// A new chart of chart's sets over its categories; the caller owns it.
QChart *barChart(const BarChart &chart);
