// SPDX-License-Identifier: LicenseRef-Koralith
// The solver and the Lagrangian bound against exhaustive search on tiny instances, the greedy
// start, and repeatability.
#include "assignment/core/greedy.h"
#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/solver.h"
#include "tests/assignment/exhaustive_optimum.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace assignment;
using assignment::testing::exhaustiveOptimum;
using assignment::testing::ProblemData;
using assignment::testing::tinyProblem;
using test_support::RecordingRunControl;

namespace {

struct Checked {
    Evaluation evaluation;
    // Covers only the rule of none or X products. Products held twice and exceeded capacities are
    // reported by the expectations inside check() and leave this flag true.
    bool feasible = true;
};

/// Evaluates a solution and checks it against the problem independently of the solver state.
Checked check(const ProblemData &data, const Solution &solution, int X) {
    const Problem &problem = data.problem;
    Checked result;
    std::vector<int> holders(std::size_t(problem.nProducts), 0);
    for (int c = 0; c < problem.nCustomers; ++c) {
        const int n = solution.count(c);
        result.evaluation.assignments += n;
        if (n != 0 && n != X) {
            // Counts customers, not missing products: one holding 1 of 3 adds a single violation.
            ++result.evaluation.violations;
            result.feasible = false;
        }
        for (int j = 0; j < n; ++j) {
            const int p = solution.product(c, j);
            // For a product listed twice, indexOf() can return only one of the two positions, so
            // the check fails at the other.
            EXPECT_EQ(solution.indexOf(c, p), j) << "customer " << c << " holds " << p << " twice";
            ++holders[std::size_t(p)];
            // Computed from the stored float and the same offset as in exhaustiveOptimum(), so the
            // two results differ by no more than summation rounding.
            result.evaluation.expectedRevenue
                += double(problem.revenue[std::size_t(c) * problem.nProducts + p]) - kRevenueOffset;
        }
    }
    for (int p = 0; p < problem.nProducts; ++p)
        EXPECT_LE(holders[std::size_t(p)], problem.maxQuantities[p]) << "product " << p;
    return result;
}

} // namespace

TEST(Solver, NeverWorseThanItsGreedyStartNorBetterThanTheOptimum) {
    int cases = 0;
    int optimal = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        // The three sizes repeat every 12 seeds, so 60 seeds meet each combination five times.
        // Seed 1 gives C=4, P=3, X=2 with quantities 4, 3 and 2: 9 units for 8 places. X never
        // exceeds P here, so no seed has to be skipped.
        const int C = 3 + int(seed % 4); // 3..6
        const int P = 2 + int(seed % 3); // 2..4
        const int X = 1 + int(seed % 2); // 1..2
        const ProblemData data = tinyProblem(seed, C, P, 7, 3);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " C=" << C << " P=" << P << " X=" << X);
        SolverSettings settings;
        settings.nAds = X;
        settings.seed = int(seed);

        RecordingRunControl greedyRun;
        // The greedy start is rebuilt in a state of its own, from the same problem and settings,
        // because solveAssignment() returns only the final solution.
        SolverState greedyState(data.problem, settings, greedyRun);
        const Evaluation greedy = buildGreedySolution(greedyState);

        RecordingRunControl run;
        const Solution best = solveAssignment(data.problem, settings, run).solution;
        const Checked result = check(data, best, X);
        // Only a feasible start is a fair comparison: customers left with some but not X
        // products count in its ER and may have to go.
        if (greedy.violations == 0) {
            EXPECT_GE(result.evaluation.expectedRevenue, greedy.expectedRevenue - 1e-9);
        }
        // The exhaustive search knows only customers with none or X products, so a solution with
        // partly filled customers cannot be compared with its optimum. Such seeds count in neither
        // total, and the minimum of 40 cases below keeps them from emptying the test.
        if (!result.feasible)
            continue;
        ++cases;
        // The search visits up to (1 + number of sets)^C assignments. The largest case here, C=6,
        // P=4, X=2, has 7^6 = 117649, which is why the instances stay this small.
        const double optimum = exhaustiveOptimum(data.problem, X);
        EXPECT_LE(result.evaluation.expectedRevenue, optimum + 1e-9);
        if (result.evaluation.expectedRevenue >= optimum - 1e-9)
            ++optimal;
    }
    // A heuristic, but on instances this small it should almost always find the optimum.
    EXPECT_GE(cases, 40);
    // At least 80 percent, written in integers to avoid a division: 40 cases need 32 optimal ones.
    EXPECT_GE(optimal * 10, cases * 8) << optimal << " of " << cases << " optimal";
}

// Each run has its own recorder, so the logs can be compared as well. Equal logs mean the runs
// took the same reported steps, and they require log lines free of anything that varies between
// runs, such as elapsed times.
TEST(Solver, SameSeedSameSolution) {
    ProblemData data(assignment::testing::randomRevenues(300, 8, 21),
                     {60, 90, 40, 120, 30, 75, 50, 80});
    SolverSettings settings;
    settings.nAds = 3;
    settings.seed = 17;
    RecordingRunControl first, second;
    const Solution a = solveAssignment(data.problem, settings, first).solution;
    const Solution b = solveAssignment(data.problem, settings, second).solution;
    ASSERT_EQ(a.customerCount(), b.customerCount());
    for (int c = 0; c < a.customerCount(); ++c) {
        ASSERT_EQ(a.count(c), b.count(c)) << c;
        for (int j = 0; j < a.count(c); ++j)
            ASSERT_EQ(a.product(c, j), b.product(c, j)) << c;
    }
    EXPECT_EQ(first.lines, second.lines);
}

TEST(LagrangianBound, NeverBelowTheOptimumAndEqualToItWhereTheRelaxationIsIntegral) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const int C = 3 + int(seed % 4); // 3..6
        const int P = 2 + int(seed % 4); // 2..5
        const int X = 1 + int(seed % 3); // 1..3
        // With P=2 and X=3 there is no set of X products to give. This drops every twelfth seed, 5
        // of the 60.
        if (P < X)
            continue;
        const ProblemData data = tinyProblem(seed, C, P, 7, 3);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " C=" << C << " P=" << P << " X=" << X);
        RecordingRunControl run;
        const LagrangianBound bound = minimiseLagrangianBound(data.problem, X, {}, run);
        const double optimum = exhaustiveOptimum(data.problem, X);
        // Checked without tolerance: the reported bound must already allow for its own rounding.
        EXPECT_GE(bound.upperBound, optimum);
        // With one product each the relaxation is a transportation problem, whose linear
        // relaxation has an integral optimum: the bound is the optimum itself.
        if (X == 1) {
            // The tolerance grows with the optimum, 1e-7 at 99, and the added 1 keeps it above
            // zero when the optimum is 0.
            EXPECT_LE(bound.upperBound, optimum + 1e-9 * (1.0 + optimum));
        }
        const Checked fill = check(data, bound.bestFill, X);
        EXPECT_TRUE(fill.feasible);
        EXPECT_NEAR(fill.evaluation.expectedRevenue, bound.fillER, 1e-9);
        EXPECT_LE(bound.fillER, optimum + 1e-9);
    }
}

TEST(Solver, LagrangianStartReachesTheOptimumAndNeverOverstatesItsSolution) {
    int cases = 0;
    int optimal = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const int C = 3 + int(seed % 4); // 3..6
        const int P = 2 + int(seed % 4); // 2..5
        const int X = 1 + int(seed % 3); // 1..3
        if (P < X)
            continue;
        const ProblemData data = tinyProblem(seed, C, P, 5, 7);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " C=" << C << " P=" << P << " X=" << X);
        SolverSettings settings;
        settings.nAds = X;
        settings.lagrangianStart = true;
        // Alternates between 0 and 1, so both values are tried with the Lagrangian start.
        settings.highLevelIteration = int(seed % 2);
        RecordingRunControl run;
        const SolvedAssignment solved = solveAssignment(data.problem, settings, run);
        const Checked result = check(data, solved.solution, X);
        EXPECT_TRUE(result.feasible);
        const double optimum = exhaustiveOptimum(data.problem, X);
        EXPECT_LE(result.evaluation.expectedRevenue, optimum + 1e-9);

        // What the run says of its solution, as values and as its line: the gap never below the
        // true one, optimal only when it is.
        ASSERT_TRUE(solved.bound);
        const BoundReport &bound = *solved.bound;
        EXPECT_NEAR(bound.er, result.evaluation.expectedRevenue, 1e-9);
        EXPECT_GE(bound.upperBound, optimum - 1e-9);
        if (bound.optimal) {
            EXPECT_GE(result.evaluation.expectedRevenue, optimum - 1e-9);
        }
        const std::vector<std::string> optimalLines
            = run.linesStartingWith("the solution is optimal (ER=");
        const std::vector<std::string> gapLines = run.linesStartingWith("Best solution ER=");
        // Exactly one of the two closing lines must appear, and the next check ties the choice to
        // the optimal flag.
        ASSERT_EQ(optimalLines.size() + gapLines.size(), 1u);
        EXPECT_EQ(optimalLines.size() == 1, bound.optimal);
        if (!gapLines.empty()) {
            const std::string &line = gapLines.front();
            // The 11 skips the length of " is within ", and strtod stops at the first character
            // after the number.
            const double loggedGap
                = std::strtod(line.c_str() + line.find(" is within ") + 11, nullptr);
            // The run can measure its gap only against its upper bound U, as 1 - ER/U. That grows
            // with U, so a bound at or above the optimum gives a gap no smaller than the true one.
            EXPECT_GE(loggedGap, 100.0 * (optimum - result.evaluation.expectedRevenue) / optimum)
                << line;
        }
        // All 55 seeds that pass the size filter are counted, so the 95 percent required below
        // allows two misses at most.
        ++cases;
        if (result.evaluation.expectedRevenue >= optimum - 1e-9)
            ++optimal;
    }
    // The relaxation is integral or nearly so on most of them, and its fill then optimal.
    EXPECT_GE(optimal * 20, cases * 19) << optimal << " of " << cases << " optimal";
}
