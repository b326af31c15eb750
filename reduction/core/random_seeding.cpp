// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/random_seeding.h"
#include "plugin/support/checked_vector.h"

#include "plugin/support/random.h"
#include "reduction/core/clustering_work.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace reduction {

void seedWithRandomRows(ClusteringWork &work) {
    const int n = work.rows.count;
    CheckedVector<std::pair<int, int>> keyed(static_cast<std::size_t>(n)); // (key, row)
    for (int i = n - 1; i >= 0; --i)
        keyed[i] = {static_cast<std::int32_t>(genrandInt32()), i};
    // Stable, so that equal keys keep their rows in ascending order whatever the library's sort.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (int c = work.capacity - 1; c >= 0; --c)
        work.centres.setRow(c, work.rows.rows[keyed[c].second]);
    work.count = work.capacity;
}

} // namespace reduction
