// SPDX-License-Identifier: LicenseRef-Koralith
// The size a table cell may have as a stored row's float.
#pragma once

namespace neighbours {

/// The largest size a stored value may have in rows of variableCount variables: the difference of
/// two such values, squared and summed over the variables in single precision as "L2" and the
/// index's projections sum them, stays finite. Beyond it a distance would be an infinity and the
/// projections NaN, which no search can order.
double largestStoredValue(int variableCount);

} // namespace neighbours
