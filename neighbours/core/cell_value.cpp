// SPDX-License-Identifier: LicenseRef-Koralith
#include "cell_value.h"

#include <cfloat>
#include <cmath>

namespace neighbours {

CellValue storeCellValue(bool isNumber, double value, float &stored) {
    if (!isNumber)
        return CellValue::NotANumber;
    if (std::fabs(value) > FLT_MAX)
        return CellValue::OutOfFloatRange;
    stored = static_cast<float>(value);
    return CellValue::Stored;
}

std::string refusedCellLine(CellValue refusal, const std::string &variable,
                            const std::string &text) {
    const char *what = refusal == CellValue::NotANumber ? " is not a number: '"
                                                        : " is out of the float range: '";
    return "\nERROR var " + variable + what + text + "'";
}

} // namespace neighbours
