// SPDX-License-Identifier: LicenseRef-Koralith
// The Earth distance from many rows to one, vectorised where the processor allows it.
#pragma once

namespace neighbours {

/// out[i] = distanceEarthKm(2, rows[i], b) for i below count, computed four at a time with SIMD
/// sine, cosine and arcsine (3.5-ulp versions) when the processor has AVX2 and FMA, else by
/// distanceEarthKm itself.
/// The vectorised values agree with distanceEarthKm to within 1e-12 relative, except within about
/// a kilometre of antipodal pairs, where the arcsine of the formula amplifies the last bit of its
/// argument (there the agreement is 1e-7 relative). Callers that need the exact value of a
/// distance recompute it with distanceEarthKm.
void distanceEarthKmBatch(const float *const *rows, int count, const float *b, double *out);

/// True when distanceEarthKmBatch runs vectorised on this machine.
bool earthDistanceBatchIsVectorised();

namespace detail {
#if defined(KORALITH_HAVE_EARTH_AVX2)
void distanceEarthKmBatchAvx2(const float *const *rows, int count, const float *b, double *out);
#endif
} // namespace detail

} // namespace neighbours
