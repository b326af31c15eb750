// SPDX-License-Identifier: LicenseRef-Koralith
// Order statistics and sorts of large arrays on several threads, with the answer of one thread.
#pragma once

#include "plugin/support/checked_vector.h"

#include <cstddef>
#include <utility>

namespace assignment {

/// The k-th and (k+1)-th largest (k from 1) of the positive values among values[0 .. n-1], of
/// which there are `positives`, more than k. A sample of the values brackets the two; one
/// parallel pass counts the values above the bracket and gathers those inside, and the two are
/// selected among those (or, when the bracket missed them, among all the positive values). Exact
/// order statistics: the same values on any number of threads.
std::pair<double, double> largestAt(const double *values, std::size_t n, std::size_t positives,
                                    std::size_t k, int threads);

/// The same two order statistics when `above` of the values lie above every one of `inside`,
/// which holds the values of a bracket; false when the bracket does not hold both. Reorders
/// inside.
bool largestAtWithin(CheckedVector<double> &inside, std::size_t above, std::size_t k,
                     std::pair<double, double> &result);

/// Sorts (value, customer) pairs by decreasing value, the lower customer first among equal
/// values: blocks sorted in parallel, then merged. The order is total, so the result is the same
/// on any number of threads.
void sortByDecreasingValue(std::pair<double, int> *pairs, std::size_t n, int threads);

} // namespace assignment
