// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/cell_value.h"

#include "plugin/support/run_control.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace neighbours {

double largestStoredValue(int variableCount) {
    // (2 L)^2 per variable sums to FLT_MAX; the factor leaves room for the rounding of the
    // single-precision differences, squares and sums.
    return 0.999 * std::sqrt(double(FLT_MAX) / std::max(1, variableCount)) / 2;
}

CellValue storeCellValue(bool isNumber, double value, double limit, float &stored) {
    if (!isNumber)
        return CellValue::NotANumber;
    if (!(std::fabs(value) <= limit))
        return CellValue::OutOfRange;
    stored = static_cast<float>(value);
    return CellValue::Stored;
}

std::string refusedCellLine(CellValue refusal, const std::string &variable, const std::string &text,
                            int variableCount, double limit) {
    if (refusal == CellValue::NotANumber)
        return "\nERROR var " + variable + " is not a number: '" + text + "'";
    return "\nERROR var " + variable + " is out of range: '" + text + "'; with "
           + std::to_string(variableCount) + " variables, values must lie between -"
           + logNumber(limit) + " and " + logNumber(limit) + " for distances to stay finite";
}

} // namespace neighbours
