// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/random_seeding.h"
#include "plugin/support/checked_vector.h"

#include "plugin/support/random.h"
#include "reduction/core/clustering_work.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace reduction {

namespace {

// Across ranks: each rank has the centres whose rows it holds; every rank gets them all.
void shareCentres(ClusteringWork &work, const CheckedVector<std::pair<int, int>> &keyed) {
    const int nVariables = work.rows.variableCount;
    const std::size_t entry = sizeof(int) + std::size_t(nVariables) * sizeof(float);
    std::vector<char> mine;
    for (int c = 0; c < work.capacity; ++c) {
        const int row = keyed[std::size_t(c)].second;
        if (!work.holds(row))
            continue;
        const std::size_t at = mine.size();
        mine.resize(at + entry);
        std::memcpy(mine.data() + at, &c, sizeof c);
        std::memcpy(mine.data() + at + sizeof c, work.rows.rows[row - work.settings.part.firstRow],
                    std::size_t(nVariables) * sizeof(float));
    }
    std::vector<char> all;
    std::vector<std::size_t> offsets;
    work.ranks.allGather(mine.data(), mine.size(), all, offsets);
    for (std::size_t at = 0; at + entry <= all.size(); at += entry) {
        int c = 0;
        std::memcpy(&c, all.data() + at, sizeof c);
        work.centres.setRow(c, reinterpret_cast<const float *>(all.data() + at + sizeof c));
    }
}

} // namespace

void seedWithRandomRows(ClusteringWork &work) {
    // Every rank draws the keys of every row of the table, so each takes the same centres.
    const int n = work.totalRows;
    CheckedVector<std::pair<int, int>> keyed(static_cast<std::size_t>(n)); // (key, row)
    for (int i = n - 1; i >= 0; --i)
        keyed[i] = {static_cast<std::int32_t>(genrandInt32()), i};
    // The first capacity pairs in (key, row) order: those of a stable sort by key, which keeps
    // equal keys in row order, whatever the library's sort; only they are needed in order.
    const auto before = [](const auto &a, const auto &b) { return a < b; };
    const auto kept = keyed.begin() + work.capacity;
    std::nth_element(keyed.begin(), kept - 1, keyed.end(), before);
    std::sort(keyed.begin(), kept, before);
    if (work.ranks.distributed()) {
        shareCentres(work, keyed);
    } else {
        for (int c = work.capacity - 1; c >= 0; --c)
            work.centres.setRow(c, work.rows.rows[keyed[c].second]);
    }
    work.count = work.capacity;
}

} // namespace reduction
