// SPDX-License-Identifier: LicenseRef-Koralith
// A table cell as a stored row's float, and the log line for a cell that cannot be one.
#pragma once

#include <string>

namespace neighbours {

/// What became of a cell meant for a stored row.
enum class CellValue { Stored, NotANumber, OutOfRange };

/// The largest size a stored value may have in rows of variableCount variables: the difference of
/// two such values, squared and summed over the variables in single precision as "L2" and the
/// index's projections sum them, stays finite. Beyond it a distance would be an infinity and the
/// projections NaN, which no search can order.
double largestStoredValue(int variableCount);

/// Stores value, the cell's number (isNumber false: the cell holds none), as the float a row
/// keeps, when its size is at most limit (largestStoredValue). stored is written only for Stored.
CellValue storeCellValue(bool isNumber, double value, double limit, float &stored);

/// The error line for a refused cell of variable holding text:
/// "\nERROR var <variable> is not a number: '<text>'" or
/// "\nERROR var <variable> is out of range: '<text>'; with <n> variables, values must lie between
/// -<limit> and <limit> for distances to stay finite".
std::string refusedCellLine(CellValue refusal, const std::string &variable, const std::string &text,
                            int variableCount, double limit);

} // namespace neighbours
