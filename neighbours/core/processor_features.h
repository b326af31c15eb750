// SPDX-License-Identifier: LicenseRef-Koralith
// What the processor the run is on can do, asked once: the searches over blocks of points are
// built for AVX2 beside a portable form and take the AVX2 one only where it runs.
#pragma once

namespace neighbours {

inline bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

} // namespace neighbours
