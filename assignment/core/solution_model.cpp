// SPDX-License-Identifier: LicenseRef-Koralith
#include "solution_model.h"

#include "random.h"
#include "run_control.h"
#include "sorting.h"

#include <algorithm>
#include <cmath>

namespace assignment {

namespace {

// Builds and maintains the data one solver run shares. The constructor sizes the state, starts
// with empty lists and full stock, and ranks the customers of each product; allocateSearchMemory
// must follow before tabu tests, cursors or rhoStart are used. Moves edit the current solution,
// and resortCustomer then restores its order, while evaluate recounts everything from the lists
// instead of relying on running totals. The sorts are ascending, so keys are negated where
// decreasing revenue is wanted.
long long sumOf(const int *values, int n)
{
    long long sum = 0;
    for (int i = 0; i < n; ++i)
        sum += values[i];
    return sum;
}

} // namespace

// Removes the first match only and closes the gap; a product that is not listed changes nothing.
void ProductList::remove(int product)
{
    for (int i = 0; i < m_size; ++i) {
        if (m_items[std::size_t(i)] == product) {
            std::copy(m_items.data() + i + 1, m_items.data() + m_size, m_items.data() + i);
            --m_size;
            return;
        }
    }
}

bool ProductList::contains(int product) const
{
    for (int i = 0; i < m_size; ++i)
        if (m_items[std::size_t(i)] == product)
            return true;
    return false;
}

SolverState::SolverState(const Problem &problem, const SolverSettings &solverSettings,
                         RunControl &runControl, StopFlags flags)
    : nProducts(problem.nProducts)
    , nCustomers(problem.nCustomers)
    , nAds(solverSettings.nAds)
    , revenue(problem.revenue)
    , maxQuantities(problem.maxQuantities)
    , settings(solverSettings)
    , tabuTenure(std::clamp(solverSettings.tabuListSize, 0, kMaxTabuTenure))
    , run(runControl)
    , stopFlags(flags)
    , targetAssignments(std::min(sumOf(problem.maxQuantities, problem.nProducts),
                                 (long long)problem.nCustomers * solverSettings.nAds))
{
    const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
    current.reset(nCustomers, nAds);
    assignedFlags.assign(pairs, 0);
    remainingQuantity.allocate(std::size_t(nProducts));
    std::copy(maxQuantities, maxQuantities + nProducts, remainingQuantity.data());
    orderCustomers.allocate(std::size_t(nCustomers));
    orderKeys.allocate(std::size_t(nCustomers));
    sortKeys.allocate(std::size_t(nProducts));
    sortValues.allocate(std::size_t(nProducts));
    // Rounds the byte count up to whole doubles: 20 bytes become (20 + 7) / 8 = 3 elements.
    sortWork.allocate((sortFloatIntWorkAreaBytes(nProducts) + sizeof(double) - 1) / sizeof(double));
    openProducts.reserve(nProducts);
    buildRankings();
}

void SolverState::buildRankings()
{
    const int C = nCustomers;
    const std::size_t rowLength = std::size_t(C) + 1;
    productRanking.allocate(std::size_t(nProducts) * rowLength);
    CheckedArray<float> keys{std::size_t(C)};
    for (int p = 0; p < nProducts; ++p) {
        int *row = productRanking.data() + std::size_t(p) * rowLength;
        for (int c = 0; c < C; ++c) {
            keys[std::size_t(c)] = -revenueOf(c, p);
            row[c] = c;
        }
        sortFloatInt(keys.data(), row, 0, C);
        // The dummy customer is placed after the sort, so it stays last whatever its revenues are.
        row[C] = C;
    }
}

Evaluation SolverState::evaluate(const Solution &solution) const
{
    Evaluation result;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const int n = solution.count(c);
        result.assignments += n;
        // A customer without products is allowed, so only partly filled or overfull lists count as
        // violations.
        if (n != 0 && n != nAds)
            ++result.violations;
        const int *list = solution.products(c);
        for (int j = 0; j < n; ++j)
            result.expectedRevenue += double(revenueOf(c, list[j]));
    }
    // Stored revenues include kRevenueOffset once per pair, so it is taken off once per
    // assignment.
    result.expectedRevenue -= double(result.assignments) * kRevenueOffset;
    return result;
}

void SolverState::resortCustomer(int customer)
{
    const int n = current.count(customer);
    if (n <= 1)
        return;
    int *list = current.products(customer);
    for (int j = 0; j < n; ++j)
        sortKeys[std::size_t(j)] = -revenueOf(customer, list[j]);
    // Sorting -revenue in ascending order puts the weakest product last, where Solution::last
    // expects it. The scratch arrays hold P entries, which is enough because a list holds distinct
    // products.
    sortFloatIntNoAllocation(sortKeys.data(), list, 0, n, sortWork.data());
}

const int *SolverState::visitOrder(int mode)
{
    const int P = nProducts;
    // With P = 4, m = 1 selects decreasing revenue of product 1, m = 5 increasing revenue of
    // product 1, and 8 to 11 random orders. The counter also advances when mode asks for a random
    // order.
    const int m = visitCounter % (3 * P);
    ++visitCounter;
    const int sel = mode > 0 ? 3 * P : m;
    for (int c = nCustomers - 1; c >= 0; --c) {
        orderCustomers[std::size_t(c)] = c;
        if (sel < P)
            orderKeys[std::size_t(c)] = revenueOf(c, sel);
        else if (sel < 2 * P)
            orderKeys[std::size_t(c)] = -revenueOf(c, sel - P);
        else
            orderKeys[std::size_t(c)] = float(genrandInt32());
    }
    // Callers read the result from the end, so plain revenue keys give the best customer first and
    // negated keys the worst. The returned array is overwritten by the next call.
    sortFloatInt(orderKeys.data(), orderCustomers.data(), 0, nCustomers);
    return orderCustomers.data();
}

float SolverState::rhoStart(int limit) const
{
    // The number of assignments is an upper bound for k, since the residence limit can only leave
    // pairs out.
    CheckedArray<float> values(std::size_t(current.totalAssignments()));
    int k = 0;
    for (int c = 0; c < nCustomers; ++c) {
        const int *list = current.products(c);
        for (int j = 0; j < current.count(c); ++j)
            if (residenceCount[pair(c, list[j])] < limit)
                values[std::size_t(k++)] = revenueOf(c, list[j]);
    }
    if (k == 0) {
        const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
        // An empty range has no maximum to dereference, hence the separate answer.
        if (pairs == 0)
            return 1.0f;
        return *std::max_element(revenue, revenue + pairs);
    }
    sortFloat(values.data(), 0, k);
    // A fraction outside [0, 1] (the element is loaded as written) stays inside the values.
    const double position = std::trunc(double(k) * settings.rhoStartPercentile);
    // With k = 10, a fraction of 0.25 gives trunc(2.5) = 2, the third smallest value; 1.0 gives
    // 10, which is cut to 9.
    const int index = int(std::clamp(position, 0.0, double(k - 1)));
    return values[std::size_t(index)];
}

void SolverState::allocateSearchMemory()
{
    const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
    // tabuFree needs tabuUntil < clock, so zeroed entries block nothing once the clock is at least
    // 1.
    tabuUntil.assign(pairs, 0);
    residenceCount.assign(pairs, 0);
    cursors.allocate(std::size_t(nProducts));
    const std::size_t rowLength = std::size_t(nCustomers) + 1;
    for (int p = 0; p < nProducts; ++p) {
        RankingCursor &cursor = cursors[std::size_t(p)];
        // The cursor points into productRanking without owning it, so the ranking must stay
        // allocated while cursors are in use.
        cursor.ranking = productRanking.data() + std::size_t(p) * rowLength;
        cursor.savedStart = nCustomers - 1;
        cursor.cursor = nCustomers - 1;
        cursor.product = p;
        cursor.save = true;
    }
    violationHistory.clear();
}

// evaluate(bestSolution) still works afterwards, because it reads only that solution and the
// problem's revenue matrix.
void SolverState::releaseWorkingMemory()
{
    assignedFlags.release();
    cursors.release();
    orderCustomers.release();
    orderKeys.release();
    tabuUntil.release();
    residenceCount.release();
    productRanking.release();
    current.release();
    remainingQuantity.release();
    phaseBestSolution.release();
    phaseBestRemaining.release();
    // clear() would keep the vector's capacity; assigning an empty vector gives it up.
    violationHistory = std::vector<int>();
    openProducts.release();
    sortKeys.release();
    sortValues.release();
    sortWork.release();
}

void SolverState::rebuildAssignedFlags()
{
    // The loop below only writes ones, so flags of products no longer held must be cleared first.
    assignedFlags.fill(0);
    for (int c = 0; c < nCustomers; ++c) {
        const int *list = current.products(c);
        for (int j = 0; j < current.count(c); ++j)
            assignedFlags[pair(c, list[j])] = 1;
    }
}

} // namespace assignment
