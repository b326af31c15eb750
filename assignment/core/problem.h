// SPDX-License-Identifier: LicenseRef-Koralith
// The dense assignment problem a solver run works on, and the settings it runs with.
#pragma once

#include <atomic>
#include <cstddef>

namespace assignment {

/// Added to every stored revenue so that a pair with zero expected revenue still ranks above the
/// dummy customer; removed again wherever a revenue is reported.
constexpr double kRevenueOffset = 0.00001;

/// The stored value for a probability cell and a product margin. The probability is first
/// rounded to float, as it is kept in 32 bits everywhere else.
inline float storedRevenue(double probability, double margin) {
    return float(double(float(probability)) * margin + kRevenueOffset);
}

/// P products, C customers. The solver only reads these arrays.
struct Problem {
    int nProducts = 0;  ///< P
    int nCustomers = 0; ///< C
    /// (C+1)·P floats, row-major: entry c·P+p is storedRevenue for customer c and product p. Row C
    /// is all zeros, a dummy customer that ends every ranking.
    const float *revenue = nullptr;
    /// P maximum quantities, each at least 1 (products without capacity take no part).
    const int *maxQuantities = nullptr;
};

/// The operator's algorithmic parameters as the solver uses them.
struct SolverSettings {
    int nAds = 3; ///< X: every served customer receives exactly X different products
    int nIter = 3;
    int nIterDiversification = 1;
    int stoppinCriteriaNIterWithoutImprovements = 30;
    int highLevelIteration = 0;
    int tabuListSize = 80;
    int seed = 5;
    int stopInnerLoop = 1000;
    double rhoStartPercentile = 0.5;
    bool intensification = false;
    /// Start from the Lagrangian bound's multipliers and the exact flow (flow_start.h) instead
    /// of the greedy start, and report the result against the bound.
    bool lagrangianStart = false;
    /// The threads of the Lagrangian start, a limit as runThreadCount takes it (below 1: the
    /// OpenMP maximum); the searches run on one. The result does not depend on it.
    int threadCount = 0;
};

/// The operator's two stop flags, written by its dialog on the UI thread. Null pointers read as
/// set (nothing asks the run to stop).
struct StopFlags {
    std::atomic<unsigned char> *continueAll = nullptr;
    std::atomic<unsigned char> *continueMinor = nullptr;

    bool allMayContinue() const {
        return !continueAll || continueAll->load(std::memory_order_relaxed) != 0;
    }
    bool minorMayContinue() const {
        return !continueMinor || continueMinor->load(std::memory_order_relaxed) != 0;
    }
    void armMinor() const {
        if (continueMinor)
            continueMinor->store(1, std::memory_order_relaxed);
    }
};

} // namespace assignment
