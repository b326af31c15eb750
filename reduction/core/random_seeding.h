// SPDX-License-Identifier: LicenseRef-Koralith
// Seeding with distinct rows taken in a random order.
#pragma once

namespace reduction {

struct ClusteringWork;

/// Makes rows the centres: one 32-bit draw per row, from the last row to the first, gives each row
/// a key; the rows sorted by key (as signed integers, equal keys in row order) give centre c the
/// row at place c, for every c below work.capacity. Sets work.count to work.capacity; distances and
/// segments are left for k-means to set.
void seedWithRandomRows(ClusteringWork &work);

} // namespace reduction
