// SPDX-License-Identifier: LicenseRef-Koralith
#include "stable_rank.h"

#include <algorithm>
#include <cmath>

namespace neighbours {

int indexAtStableRank(const double *keys, int n, int position, double *scratch) {
    const auto before
        = [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
    std::copy(keys, keys + n, scratch);
    std::nth_element(scratch, scratch + position, scratch + n, before);
    const double key = scratch[position];
    int smaller = 0;
    for (int i = 0; i < n; ++i)
        smaller += before(keys[i], key);
    int turn = position - smaller; // equal keys keep their index order
    for (int i = 0; i < n; ++i) {
        if (!before(keys[i], key) && !before(key, keys[i]) && turn-- == 0)
            return i;
    }
    return -1; // not reached: the key at position has position - smaller equals before it
}

} // namespace neighbours
