// SPDX-License-Identifier: LicenseRef-Koralith
#include "earth_distance_batch.h"

#include "distance.h"

namespace neighbours {

namespace {

bool detectVectorised() {
#if defined(KORALITH_HAVE_EARTH_AVX2)
    // The AVX2 file is compiled for AVX2 and FMA; it must only run where both exist.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

} // namespace

bool earthDistanceBatchIsVectorised() {
    static const bool vectorised = detectVectorised();
    return vectorised;
}

void distanceEarthKmBatch(const float *const *rows, int count, const float *b, double *out) {
#if defined(KORALITH_HAVE_EARTH_AVX2)
    if (earthDistanceBatchIsVectorised()) {
        detail::distanceEarthKmBatchAvx2(rows, count, b, out);
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        out[i] = distanceEarthKm(2, rows[i], b);
}

} // namespace neighbours
