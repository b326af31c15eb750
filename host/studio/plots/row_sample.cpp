// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/plots/row_sample.h"

#include <random>

QVector<int> sampleRows(int count, int limit) {
    QVector<int> rows;
    if (count <= limit) {
        rows.resize(count);
        for (int r = 0; r < count; ++r)
            rows[r] = r;
        return rows;
    }
    rows.reserve(limit);
    // Selection sampling: each row is taken with the chance that the rows still wanted have among
    // the rows still to come, which gives limit rows, in order, in one pass.
    std::mt19937_64 random(0x5eed);
    int wanted = limit;
    for (int r = 0; r < count && wanted > 0; ++r) {
        const double u = double(random() >> 11) * 0x1.0p-53;
        if (u * double(count - r) < double(wanted)) {
            rows.append(r);
            --wanted;
        }
    }
    return rows;
}
