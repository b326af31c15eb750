// SPDX-License-Identifier: LicenseRef-Koralith
// The Lagrangian relaxation against brute force, its exact coordinate steps, the feasible fill,
// and the bound's stops, thread independence and log texts.
#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/lagrangian_coordinate_sweep.h"
#include "assignment/core/lagrangian_fill.h"
#include "assignment/core/lagrangian_relaxation.h"
#include "tests/assignment/expect_feasible.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

using namespace assignment;
using assignment::testing::expectFeasible;
using assignment::testing::ProblemData;
using test_support::RecordingRunControl;

namespace {

/// A seeded instance; capacities of share·C·X/P each, and product `withoutCapacity` (when not
/// -1) at 0.
struct RandomInstance {
    // quantities() is static because it runs in the initialiser list, before the object is
    // complete.
    RandomInstance(int C, int P, int X, double share, std::uint32_t seed, int withoutCapacity = -1)
        : data(assignment::testing::randomRevenues(C, P, seed),
               quantities(C, P, X, share, withoutCapacity)) {}

    static std::vector<int> quantities(int C, int P, int X, double share, int withoutCapacity) {
        // The product is computed in double and truncated once at the end: C=80, P=5, X=3, share
        // 0.05 gives 2.4, so 2. Where truncation would give 0, as for C=7, P=4, X=1, share 0.5
        // (0.875), the minimum of 1 keeps the product usable.
        std::vector<int> q(static_cast<std::size_t>(P), std::max(1, int(share * C * X / P)));
        // Set after the minimum of 1 has been applied, which would otherwise turn this 0 back into
        // 1.
        if (withoutCapacity >= 0)
            q[std::size_t(withoutCapacity)] = 0;
        return q;
    }

    ProblemData data;
};

/// The multipliers used by the brute-force checks: 0, small and large ones.
std::vector<double> someMultipliers(int P, std::uint32_t seed) {
    // The values are multiples of 0.75 from 0 to 6. Seed 1 gives product 1 the value (13 + 7) % 9
    // × 0.75 = 1.5. P must be at least 1, since entry 0 is overwritten afterwards.
    std::vector<double> lambda(static_cast<std::size_t>(P));
    for (int p = 0; p < P; ++p)
        lambda[std::size_t(p)] = double((seed * 13 + std::uint32_t(p) * 7) % 9) * 0.75;
    lambda[0] = 0.0;
    return lambda;
}

/// Σp λ·Q + Σc max(0, best sum over every set of X products with capacity), by enumeration.
double bruteForceBound(const Problem &problem, int X, const std::vector<double> &lambda,
                       std::vector<int> &demand) {
    // With the multipliers fixed, the capacities no longer tie customers together, so each one's
    // best set can be found alone and the results added. Net values 2, -1 and 0.5 with X = 2 give
    // the pairs 1, 2.5 and -0.5: the customer adds 2.5 and raises the demand of products 0 and 2.
    const int P = problem.nProducts;
    double bound = 0.0;
    for (int p = 0; p < P; ++p)
        if (problem.maxQuantities[p] > 0)
            bound += lambda[std::size_t(p)] * problem.maxQuantities[p];
    demand.assign(std::size_t(P), 0);
    for (int c = 0; c < problem.nCustomers; ++c) {
        // Starting from 0 with an empty mask stands for serving the customer nothing. Since a set
        // must be strictly better to replace it, a set worth exactly 0 adds no demand, and among
        // equal sets the lowest mask stays.
        double best = 0.0;
        int bestMask = 0;
        for (int mask = 1; mask < (1 << P); ++mask) {
            if (__builtin_popcount(unsigned(mask)) != X)
                continue;
            double sum = 0.0;
            bool usable = true;
            for (int p = 0; p < P; ++p) {
                if (!(mask & (1 << p)))
                    continue;
                // One product without capacity rules out the whole set, however much its revenue
                // would bring.
                usable = usable && problem.maxQuantities[p] > 0;
                sum += double(problem.revenue[std::size_t(c) * P + p]) - kRevenueOffset
                       - lambda[std::size_t(p)];
            }
            if (usable && sum > best) {
                best = sum;
                bestMask = mask;
            }
        }
        bound += best;
        for (int p = 0; p < P; ++p)
            if (bestMask & (1 << p))
                ++demand[std::size_t(p)];
    }
    return bound;
}

/// A run control whose stop (the host's, or one of the dialog's flags) comes at the n-th poll
/// of running().
class StoppingRunControl : public RecordingRunControl {
public:
    enum class Stop { Host, All, Minor };

    StoppingRunControl(Stop stop, int polls) : m_stop(stop), m_polls(polls) {}

    // The flags point into this object, so it has to outlive the run that polls them.
    StopFlags flags() { return StopFlags{&continueAll, &continueMinor}; }

    // The method is const, so the counter and both flags are mutable. The counter is decremented
    // before the test: polls = 1 acts on the very first call. A flag stop is stored once, at that
    // poll, while running() itself goes on returning true.
    bool running() const override {
        if (--m_polls == 0) {
            if (m_stop == Stop::All)
                continueAll.store(0);
            else if (m_stop == Stop::Minor)
                continueMinor.store(0);
        }
        // The counter keeps falling below zero, so a host stop stays in force on every later poll.
        return !(m_polls <= 0 && m_stop == Stop::Host);
    }

    mutable std::atomic<unsigned char> continueAll{1};
    mutable std::atomic<unsigned char> continueMinor{1};

private:
    Stop m_stop;
    mutable int m_polls;
};

} // namespace

TEST(LagrangianRelaxation, MatchesBruteForceAndLeavesProductsWithoutCapacityOut) {
    struct Case {
        int C, P, X;
        int withoutCapacity;
    };
    // The last case needs three products per customer but has only two with capacity. No set is
    // usable, so the bound is just the sum of multiplier times capacity and all demand is 0.
    const Case cases[] = {{7, 4, 1, -1}, {9, 5, 2, 1}, {6, 6, 3, 5}, {5, 3, 3, -1}, {4, 3, 3, 0}};
    for (const Case &k : cases) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(::testing::Message()
                         << "C=" << k.C << " P=" << k.P << " X=" << k.X << " seed " << seed);
            RandomInstance instance(k.C, k.P, k.X, 0.5, seed, k.withoutCapacity);
            const Problem &problem = instance.data.problem;
            LagrangianRelaxation relaxation(problem, k.X, 1);
            const std::vector<double> lambda = someMultipliers(k.P, seed);
            std::vector<int> demand;
            const double expected = bruteForceBound(problem, k.X, lambda, demand);
            const LagrangianRelaxation::Value value = relaxation.evaluate(lambda.data());
            EXPECT_NEAR(value.bound, expected, 1e-9);
            // Compared without a tolerance, unlike the plain bound above: safeBound() must not
            // fall below the enumerated value even by a rounding error.
            EXPECT_GE(value.safeBound(), expected);
            for (int p = 0; p < k.P; ++p)
                EXPECT_EQ(relaxation.demand()[p], demand[std::size_t(p)]) << "product " << p;
        }
    }
}

// Along one multiplier the bound is convex, being a sum of maxima of linear functions. A point no
// worse than its neighbours on both sides is therefore a minimum over the whole line, and a few
// shifts are enough to test it.
TEST(CoordinateSweep, EachStepMinimisesTheBoundAlongItsProduct) {
    for (int X = 1; X <= 3; ++X) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            // The first step works on freshly built lists, later ones on lists kept up to date
            // through the steps before.
            for (int steps : {1, 2, 9, 14}) {
                SCOPED_TRACE(::testing::Message()
                             << "X=" << X << " seed " << seed << " steps " << steps);
                // Odd seeds take the capacity from product 2, leaving four eligible products, and
                // even seeds keep all five. The same step count thus ends on different products.
                RandomInstance instance(60, 5, X, 0.4, seed, seed % 2 ? 2 : -1);
                const Problem &problem = instance.data.problem;
                LagrangianRelaxation relaxation(problem, X, 1);
                std::vector<double> lambda = someMultipliers(5, seed);
                lambda[2] = 0.0; // the product without capacity, when there is one
                CoordinateSweep sweep(relaxation);
                sweep.reset(lambda.data());
                int made = 0;
                // The callback refuses to go on at its steps-th call, which ends the sweep and,
                // through its return value, this loop. The work is all in the condition.
                while (sweep.sweep(lambda.data(), [&] { return ++made < steps; })) {
                }
                // Steps go through the eligible products in turn, so this is the product of the
                // last step. Nine steps end on index 0 with four eligible products and on index 3
                // with five. Only this product is tested, because later steps can shift the
                // minimum of earlier ones.
                const int p = relaxation.eligible()[(steps - 1) % relaxation.eligibleCount()];
                const double at = relaxation.evaluate(lambda.data()).bound;
                for (double delta : {-1.0, -0.1, -1e-3, 1e-3, 0.1, 1.0}) {
                    std::vector<double> moved = lambda;
                    // Multipliers may not be negative. For one already at 0 the downward shifts
                    // test the same point again, and only the upward ones say anything.
                    moved[std::size_t(p)] = std::max(0.0, lambda[std::size_t(p)] + delta);
                    EXPECT_GE(relaxation.evaluate(moved.data()).bound, at - 1e-9) << delta;
                }
            }
        }
    }
}

TEST(LagrangianFill, IsFeasibleAndItsERIsExact) {
    struct Case {
        int C, P, X;
        double share;
        int withoutCapacity;
    };
    // The cases range from scarce to ample stock. With share 2.0 seven products of 75 units cover
    // more than the 300 places, with share 0.05 four products of 2 units can serve two customers
    // at most, and with P = X = 4 a served customer holds everything.
    const Case cases[] = {{200, 6, 1, 0.5, -1},
                          {200, 6, 3, 0.5, 4},
                          {150, 8, 2, 2.0, 0},
                          {100, 4, 4, 0.7, -1},
                          {80, 5, 3, 0.05, 1}};
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << "C=" << k.C << " P=" << k.P << " X=" << k.X);
        RandomInstance instance(k.C, k.P, k.X, k.share, 11, k.withoutCapacity);
        const Problem &problem = instance.data.problem;
        LagrangianRelaxation relaxation(problem, k.X, 1);
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const std::vector<double> lambda = someMultipliers(k.P, seed);
            // Evaluated at the same multipliers that are passed to the fill, so that the
            // relaxation and lambda agree when the fill uses both.
            relaxation.evaluate(lambda.data());
            Solution solution;
            const double er = fillFromMultipliers(relaxation, lambda.data(), solution);
            EXPECT_NEAR(expectFeasible(problem, solution, k.X), er, 1e-9);
            // The second condition skips the loop when every product has capacity, as there is
            // then no product to look for.
            for (int c = 0; c < k.C && k.withoutCapacity >= 0; ++c) {
                EXPECT_EQ(solution.indexOf(c, k.withoutCapacity), -1);
            }
        }
        RecordingRunControl run;
        const LagrangianBound bound = minimiseLagrangianBound(problem, k.X, {}, run);
        EXPECT_NEAR(expectFeasible(problem, bound.bestFill, k.X), bound.fillER, 1e-9);
        // No tolerance is needed between the two: the fill is one feasible assignment, and the
        // bound lies above all of them.
        EXPECT_GE(bound.upperBound, bound.fillER);
    }
}

// The doubles are compared for exact equality, so the way customers are split among threads must
// not change even the rounding of a sum.
TEST(LagrangianBound, SameResultForAnyThreadCount) {
    // Enough customers for four threads, and two in the sweeps' steps.
    RandomInstance instance(70000, 6, 2, 0.6, 5, 3);
    LagrangianSettings settings;
    settings.threadCount = 1;
    RecordingRunControl oneRun, fourRun;
    const LagrangianBound one = minimiseLagrangianBound(instance.data.problem, 2, settings, oneRun);
    settings.threadCount = 4;
    const LagrangianBound four
        = minimiseLagrangianBound(instance.data.problem, 2, settings, fourRun);
    EXPECT_EQ(one.multipliers, four.multipliers);
    EXPECT_EQ(one.upperBound, four.upperBound);
    EXPECT_EQ(one.fillER, four.fillER);
    EXPECT_EQ(one.iterations, four.iterations);
    for (int c = 0; c < instance.data.problem.nCustomers; ++c) {
        // A fatal check, because the inner loop indexes both lists by this count, and because one
        // difference should end the test rather than be reported for thousands of customers.
        ASSERT_EQ(one.bestFill.count(c), four.bestFill.count(c)) << c;
        for (int j = 0; j < one.bestFill.count(c); ++j)
            ASSERT_EQ(one.bestFill.product(c, j), four.bestFill.product(c, j)) << c;
    }
}

TEST(LagrangianBound, StopsKeepAFeasibleFillAndAValidBound) {
    RandomInstance instance(400, 7, 2, 0.5, 3);
    const Problem &problem = instance.data.problem;
    RecordingRunControl fullRun;
    const LagrangianBound full = minimiseLagrangianBound(problem, 2, {}, fullRun);
    // The stopped runs are measured against this one's bound and iteration count, which only makes
    // sense if it ran to its end.
    ASSERT_EQ(full.outcome, BoundOutcome::Converged);

    struct Case {
        StoppingRunControl::Stop stop;
        int polls;
        BoundOutcome outcome;
    };
    // Polls 1..30 fall into the subgradient steps, later ones into the sweeps (one per product).
    const Case cases[] = {{StoppingRunControl::Stop::Host, 1, BoundOutcome::Stopped},
                          {StoppingRunControl::Stop::All, 5, BoundOutcome::Stopped},
                          {StoppingRunControl::Stop::Host, 40, BoundOutcome::Stopped},
                          {StoppingRunControl::Stop::Minor, 12, BoundOutcome::PhaseEnded},
                          {StoppingRunControl::Stop::Minor, 35, BoundOutcome::PhaseEnded}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.polls);
        // Each case needs a new control, since the poll counter and the flags are used up by a
        // run.
        StoppingRunControl run(k.stop, k.polls);
        const LagrangianBound bound = minimiseLagrangianBound(problem, 2, {}, run, run.flags());
        EXPECT_EQ(bound.outcome, k.outcome);
        EXPECT_LT(bound.iterations, full.iterations);
        EXPECT_NEAR(expectFeasible(problem, bound.bestFill, 2), bound.fillER, 1e-9);
        // Any multipliers give a bound: a stopped one is only weaker.
        EXPECT_GE(bound.upperBound, full.upperBound);
        // The fill of a stopped run is still a feasible assignment, so it must lie below the bound
        // of the complete run too.
        EXPECT_LE(bound.fillER, full.upperBound);
        // The last line reports where the bound stood.
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back().second.rfind("Lagrangian bound: iteration ", 0), 0u);
    }
}

// Bounds are rounded up, 12.344 to 12.35, while revenues are not: 167308.125 is exact in binary, a
// true tie, and becomes .12. A bound of 0 must give a gap of 0 and not a division by zero.
TEST(LagrangianBound, LogTextsNeverUnderstateTheBoundOrTheGap) {
    EXPECT_EQ(upperBoundText(1726804.2000001), "1726804.21");
    EXPECT_EQ(upperBoundText(12.344), "12.35");
    EXPECT_EQ(revenueText(167308.125), "167308.12");
    EXPECT_EQ(gapText(99.95, 100.0), "0.0500");
    EXPECT_EQ(gapText(0.0, 0.0), "0.0000");
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        // The unsigned product wraps around, which is well defined and scatters the bounds between
        // 1 and about 14.3 million. The revenue below is 0 to 9.6 percent under the bound, with
        // equality at every multiple of 97.
        const double bound = 1.0 + double(seed * 2654435761u % 100000000u) / 7.0;
        const double er = bound * (1.0 - double(seed % 97) / 1000.0);
        // The text is parsed back and compared without tolerance, so rounding to nearest would
        // fail here.
        EXPECT_GE(std::strtod(upperBoundText(bound).c_str(), nullptr), bound) << bound;
        EXPECT_GE(std::strtod(gapText(er, bound).c_str(), nullptr), 100.0 * (bound - er) / bound)
            << er << " " << bound;
    }
}
