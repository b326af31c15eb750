// SPDX-License-Identifier: LicenseRef-Koralith
// A table cell as a stored row's float, and the log line for a cell that cannot be one.
#pragma once

#include <string>

namespace neighbours {

/// What became of a cell meant for a stored row.
enum class CellValue { Stored, NotANumber, OutOfFloatRange };

/// Stores value, the cell's number (isNumber false: the cell holds none), as the float a row
/// keeps. A number beyond the float range is refused too: as a float it would become an infinity
/// and quietly spoil every distance to its row. stored is written only for Stored.
CellValue storeCellValue(bool isNumber, double value, float &stored);

/// The error line for a refused cell of variable holding text:
/// "\nERROR var <variable> is not a number: '<text>'" or
/// "\nERROR var <variable> is out of the float range: '<text>'".
std::string refusedCellLine(CellValue refusal, const std::string &variable,
                            const std::string &text);

} // namespace neighbours
