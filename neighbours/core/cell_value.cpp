// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/cell_value.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace neighbours {

double largestStoredValue(int variableCount) {
    // (2 L)^2 per variable sums to FLT_MAX; the factor leaves room for the rounding of the
    // single-precision differences, squares and sums.
    return 0.999 * std::sqrt(double(FLT_MAX) / std::max(1, variableCount)) / 2;
}

} // namespace neighbours
