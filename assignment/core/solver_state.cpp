// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/solver_state.h"

#include "plugin/contract/sorting/sorting.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <cmath>

namespace assignment {

namespace {

// Prepares what the search phases share and answers their common questions: how good a solution
// is, in which order to visit customers and where rho starts. Construction sizes the current
// solution and scratch arrays and ranks the customers of every product. The tabu memory comes
// later, from allocateSearchMemory, which must run before rhoStart or the tabu and residence
// tests. Sums and totals use long long, so adding many int quantities does not overflow.
long long sumOf(const int *values, int n) {
    long long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum;
}

} // namespace

SolverState::SolverState(const Problem &problem, const SolverSettings &solverSettings,
                         RunControl &runControl, StopFlags flags)
    : nProducts(problem.nProducts), nCustomers(problem.nCustomers), nAds(solverSettings.nAds),
      revenue(problem.revenue), maxQuantities(problem.maxQuantities), settings(solverSettings),
      tabuTenure(std::clamp(solverSettings.tabuListSize, 0, kMaxTabuTenure)), run(runControl),
      stopFlags(flags),
      targetAssignments(std::min(sumOf(problem.maxQuantities, problem.nProducts),
                                 (long long)problem.nCustomers * solverSettings.nAds)) {
    current.reset(nCustomers, nProducts, nAds, maxQuantities);
    m_orderCustomers.allocate(std::size_t(nCustomers));
    m_orderKeys.allocate(std::size_t(nCustomers));
    scratch.keys.allocate(std::size_t(nProducts));
    scratch.values.allocate(std::size_t(nProducts));
    // Rounds bytes up to whole doubles: with 8-byte doubles, 20 bytes need (20 + 7) / 8 = 3.
    scratch.work.allocate((sortFloatIntWorkAreaBytes(nProducts) + sizeof(double) - 1)
                          / sizeof(double));
    buildRankings();
}

void SolverState::buildRankings() {
    const int C = nCustomers;
    const std::size_t rowLength = std::size_t(C) + 1;
    m_productRanking.allocate(std::size_t(nProducts) * rowLength);
    CheckedArray<float> keys{std::size_t(C)};
    for (int p = 0; p < nProducts; ++p) {
        int *row = m_productRanking.data() + std::size_t(p) * rowLength;
        for (int c = 0; c < C; ++c) {
            keys[std::size_t(c)] = -revenueOf(c, p);
            row[c] = c;
        }
        sortFloatInt(keys.data(), row, 0, C);
        // The dummy customer is added after the sort, which covers positions 0 to C-1, so it stays
        // last whatever its revenue.
        row[C] = C;
    }
}

Evaluation SolverState::evaluate(const Solution &solution) const {
    Evaluation result;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const int n = solution.count(c);
        result.assignments += n;
        // With nAds = 3, counts 0 and 3 pass while 1 and 2 are violations.
        if (n != 0 && n != nAds)
            ++result.violations;
        const int *list = solution.products(c);
        for (int j = 0; j < n; ++j)
            result.expectedRevenue += double(revenueOf(c, list[j]));
    }
    // Each stored revenue summed above includes the offset, so it comes off once per assigned
    // pair.
    result.expectedRevenue -= double(result.assignments) * kRevenueOffset;
    return result;
}

const int *SolverState::visitOrder(int mode) {
    const int P = nProducts;
    // With P = 2, m = 0, 1 select decreasing revenue, 2, 3 increasing and 4, 5 random keys. The
    // remainder is taken for any mode, so P must be at least 1; a call with mode > 0 also advances
    // the counter.
    const int m = m_visitCounter % (3 * P);
    ++m_visitCounter;
    const int sel = mode > 0 ? 3 * P : m;
    for (int c = nCustomers - 1; c >= 0; --c) {
        m_orderCustomers[std::size_t(c)] = c;
        // Keys are sorted ascending but read from the end, so plain revenues give the decreasing
        // order and negated ones the increasing.
        if (sel < P)
            m_orderKeys[std::size_t(c)] = revenueOf(c, sel);
        else if (sel < 2 * P)
            m_orderKeys[std::size_t(c)] = -revenueOf(c, sel - P);
        else
            m_orderKeys[std::size_t(c)] = float(genrandInt32());
    }
    sortFloatInt(m_orderKeys.data(), m_orderCustomers.data(), 0, nCustomers);
    return m_orderCustomers.data();
}

float SolverState::rhoStart(int limit) const {
    // Sized for every assigned pair; the residence limit may leave only the first k entries
    // filled.
    CheckedArray<float> values(std::size_t(current.totalAssignments()));
    int k = 0;
    for (int c = 0; c < nCustomers; ++c) {
        const int *list = current.products(c);
        for (int j = 0; j < current.count(c); ++j)
            if (memory.residenceCount[pair(c, list[j])] < limit)
                values[std::size_t(k++)] = revenueOf(c, list[j]);
    }
    if (k == 0) {
        const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
        if (pairs == 0)
            return 1.0f;
        // The range covers C·P entries and so leaves out the dummy customer's row.
        return *std::max_element(revenue, revenue + pairs);
    }
    sortFloat(values.data(), 0, k);
    // A fraction outside [0, 1] (the element is loaded as written) stays inside the values.
    const double position = std::trunc(double(k) * settings.rhoStartPercentile);
    // Clamping before the cast keeps the index valid: for k = 4, fraction 0.5 gives index 2, while
    // 1.0 gives 4, cut to 3.
    const int index = int(std::clamp(position, 0.0, double(k - 1)));
    return values[std::size_t(index)];
}

void SolverState::allocateSearchMemory() {
    const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
    memory.tabuUntil.assign(pairs, 0);
    memory.residenceCount.assign(pairs, 0);
    memory.cursors.allocate(std::size_t(nProducts));
    for (int p = 0; p < nProducts; ++p) {
        RankingCursor &cursor = memory.cursors[std::size_t(p)];
        cursor.ranking = ranking(p);
        // Position C-1 is the worst real customer; the dummy at position C lies beyond the start.
        cursor.savedStart = nCustomers - 1;
        cursor.cursor = nCustomers - 1;
        cursor.product = p;
        cursor.save = true;
    }
}

} // namespace assignment
