// SPDX-License-Identifier: LicenseRef-Koralith
// The transport flow against exhaustive search on tiny instances, from any multipliers; its
// rollback; and the flow start: what it claims (optimal, the bound), its stops, and the same
// result on any number of threads.
#include "assignment/core/flow_start.h"
#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/lagrangian_relaxation.h"
#include "assignment/core/solver.h"
#include "assignment/core/transport_flow.h"
#include "tests/assignment/exhaustive_optimum.h"
#include "tests/assignment/expect_feasible.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace assignment;
using assignment::testing::exhaustiveOptimum;
using assignment::testing::expectFeasible;
using assignment::testing::ProblemData;
using assignment::testing::tinyProblem;
using test_support::RecordingRunControl;

namespace {

// Handed to solve() and balance() as their callback. It answers true at every call, so the
// outcomes these tests expect, Balanced or Infeasible, come from the instance and not from a
// change in the answer.
bool always() { return true; }

/// Multipliers that the flow must move a long way: a few products far too dear, others free.
std::vector<double> wildMultipliers(int P, std::uint32_t seed) {
    std::vector<double> lambda(static_cast<std::size_t>(P));
    // The values are 0, 2, 4, 6 or 8. For seed 1 the products get 4, 0, 6, 2, 8: p = 0 gives 7 % 5
    // = 2, doubled to 4. Stepping by 3 modulo 5 repeats a value only after five products, so
    // within a tiny shape, which has at most five, no two are equal.
    for (int p = 0; p < P; ++p)
        lambda[std::size_t(p)] = double((seed * 7 + std::uint32_t(p) * 3) % 5) * 2.0;
    return lambda;
}

/// The flow's multipliers, as the bound they give.
double boundAtFlowMultipliers(const Problem &problem, int X, const TransportFlow &flow) {
    // Sized before the call, because multipliers() gets a bare pointer and cannot grow the vector.
    std::vector<double> lambda(static_cast<std::size_t>(problem.nProducts));
    flow.multipliers(lambda.data());
    // A new relaxation works the bound out from the multipliers alone, so it checks the flow's
    // prices independently of the revenue the flow reports.
    LagrangianRelaxation relaxation(problem, X, 1);
    return relaxation.evaluate(lambda.data()).safeBound();
}

FlowSettings oneThread() {
    FlowSettings settings;
    settings.threadCount = 1;
    return settings;
}

struct Shape {
    int C, P;
};

/// Tiny shapes the exhaustive search handles, seed by seed.
Shape tinyShape(std::uint32_t seed, int X) {
    // C runs from 3 to 7 and P from 2 to 5, but P is never below X, so a customer can have X
    // different products. Seed 4 with X = 3 gives C = 7 and P = max(3, 2) = 3.
    return {3 + int(seed % 5), std::max(X, 2 + int(seed % 4))};
}

} // namespace

TEST(TransportFlow, OneProductEachReachesTheOptimumFromAnyMultipliers) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const Shape shape = tinyShape(seed, 1);
        // Not const, because a quantity may be set to zero below. Index 1 exists for every seed,
        // as tinyShape() gives at least two products.
        ProblemData data = tinyProblem(seed, shape.C, shape.P, 3, 5);
        // Some instances with a product that takes no part.
        if (seed % 3 == 0)
            data.quantities[1] = 0;
        // Taken after the quantity may have been zeroed, so that the search, the bound and the
        // flow all answer for the same instance.
        const double optimum = exhaustiveOptimum(data.problem, 1);
        RecordingRunControl run;
        const CheckedVector<double> multipliers
            = minimiseLagrangianBound(data.problem, 1, {}, run).multipliers;
        // Copied into a plain vector so that it can stand in one initializer list with the other
        // two starts.
        const std::vector<double> bound(multipliers.begin(), multipliers.end());
        // Three starts per instance: all zero, the multipliers the bound ended with, and the wild
        // ones. The optimum must not depend on which was used.
        for (const std::vector<double> &lambda : {std::vector<double>(std::size_t(shape.P), 0.0),
                                                  bound, wildMultipliers(shape.P, seed)}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " C=" << shape.C
                                              << " P=" << shape.P << " lambda[0]=" << lambda[0]);
            // A new flow for each start, so that nothing the previous one settled can help this
            // one.
            TransportFlow flow(data.problem, 1, oneThread());
            flow.startEveryCustomer(lambda.data());
            ASSERT_EQ(flow.solve(always), FlowOutcome::Balanced);
            Solution solution;
            flow.writeSolution(solution);
            // The revenue is checked twice: as expectFeasible() returns it for the written
            // solution, and as the flow reports it. A flow whose own figure drifted from its
            // placements would fail one of the two.
            EXPECT_NEAR(expectFeasible(data.problem, solution, 1), optimum, 1e-9);
            EXPECT_NEAR(flow.expectedRevenue(), optimum, 1e-9);
            // Its multipliers prove it: the bound they give meets the optimum.
            EXPECT_NEAR(boundAtFlowMultipliers(data.problem, 1, flow), optimum, 1e-9);
        }
    }
}

TEST(TransportFlow, ServedCustomersGetTheirBestPlacementOrNoneWhenNoneFits) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const int X = 2 + int(seed % 2);
        const Shape shape = tinyShape(seed, X);
        const ProblemData data = tinyProblem(seed, shape.C, shape.P, 5, 3);
        // The same choice is held in two forms: the search takes a vector<bool>, which has no
        // array of bools to point into, while the flow reads one byte per customer through a
        // pointer.
        std::vector<bool> served(static_cast<std::size_t>(shape.C));
        std::vector<unsigned char> flags(served.size());
        for (int c = 0; c < shape.C; ++c) {
            // Shifting the seed gives each customer another residue, repeating after five
            // customers. Seed 6 has four customers with 6, 3, 1 and 0 after the shift, so only
            // customer 2 is served; seed 48 serves nobody.
            served[std::size_t(c)] = (seed >> (c % 5)) % 3 != 0;
            flags[std::size_t(c)] = served[std::size_t(c)] ? 1 : 0;
        }
        const double optimum = exhaustiveOptimum(data.problem, X, &served);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " C=" << shape.C << " P=" << shape.P << " X=" << X);
        const std::vector<double> lambda = wildMultipliers(shape.P, seed);
        TransportFlow flow(data.problem, X, oneThread());
        flow.startServed(lambda.data(), flags.data());
        const FlowOutcome outcome = flow.solve(always);
        // A negative optimum stands for no feasible placement of exactly these customers. The flow
        // must then say Infeasible, and the seed ends here because there is no solution to
        // compare.
        if (optimum < 0.0) {
            EXPECT_EQ(outcome, FlowOutcome::Infeasible);
            continue;
        }
        ASSERT_EQ(outcome, FlowOutcome::Balanced);
        Solution solution;
        flow.writeSolution(solution);
        EXPECT_NEAR(expectFeasible(data.problem, solution, X), optimum, 1e-9);
        // Service is all or nothing: a served customer has exactly X products and the others none.
        // Equal revenue alone would not show a customer left with only part of its X.
        for (int c = 0; c < shape.C; ++c)
            EXPECT_EQ(solution.count(c), served[std::size_t(c)] ? X : 0) << "customer " << c;
    }
}

TEST(TransportFlow, RollbackUndoesEveryMoveSinceTheMark) {
    // The quantities sum to 140. Of the 80 customers 53 are served, which takes 106 placements at
    // X = 2; the changes below bring that to 52 customers and 104 placements.
    const ProblemData data(assignment::testing::randomRevenues(80, 6, 7), {20, 30, 25, 15, 30, 20});
    std::vector<unsigned char> served(80);
    for (int c = 0; c < 80; ++c)
        served[std::size_t(c)] = c % 3 != 0 ? 1 : 0;
    const std::vector<double> lambda(6, 0.5);
    TransportFlow flow(data.problem, 2, oneThread());
    flow.startServed(lambda.data(), served.data());
    ASSERT_EQ(flow.solve(always), FlowOutcome::Balanced);
    Solution before;
    flow.writeSolution(before);
    const double er = flow.expectedRevenue();

    // The mark has to come before the first change, since rollback() returns to this state.
    // Customer 0 is not served yet (0 % 3 == 0), while 1 and 2 are, so each call below really
    // changes something.
    flow.mark();
    flow.addCustomer(0);
    flow.removeCustomer(1);
    flow.removeCustomer(2);
    ASSERT_EQ(flow.balance(always), FlowOutcome::Balanced);
    // Guards the test itself: if the changes left the revenue as it was, the comparison after
    // rollback() would prove nothing.
    EXPECT_NE(flow.expectedRevenue(), er);
    flow.rollback();
    // Compared exactly, without a tolerance: the revenue must come back to the same double, not to
    // one that is merely close after adding and subtracting.
    EXPECT_EQ(flow.expectedRevenue(), er);
    // Restored, and still balanced and priced: nothing moves.
    ASSERT_EQ(flow.solve(always), FlowOutcome::Balanced);
    Solution after;
    flow.writeSolution(after);
    for (int c = 0; c < 80; ++c) {
        ASSERT_EQ(after.count(c), before.count(c)) << c;
        // Compared position by position, so a customer's products must also come back in the same
        // order.
        for (int j = 0; j < after.count(c); ++j)
            EXPECT_EQ(after.product(c, j), before.product(c, j)) << c;
    }
}

TEST(FlowStart, OptimalOnlyWhenItIsAndTheBoundNeverBelowTheOptimum) {
    for (std::uint32_t seed = 1; seed <= 90; ++seed) {
        const int X = 1 + int(seed % 3);
        const Shape shape = tinyShape(seed, X);
        const ProblemData data = tinyProblem(seed, shape.C, shape.P, 7, 3);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " C=" << shape.C << " P=" << shape.P << " X=" << X);
        const double optimum = exhaustiveOptimum(data.problem, X);
        RecordingRunControl run;
        const FlowStart start = startFromFlow(data.problem, X, run, {}, 1);
        EXPECT_FALSE(start.stopped);
        const double er = expectFeasible(data.problem, start.solution, X);
        EXPECT_NEAR(start.er, er, 1e-9);
        // Together with the next check this puts the optimum between the start's revenue and its
        // upper bound, with 1e-9 allowed for rounding.
        EXPECT_LE(er, optimum + 1e-9);
        EXPECT_GE(start.upperBound, optimum - 1e-9);
        // With one product each the start must claim optimality. For larger X it may leave the
        // claim out, but the check below holds it to any claim it makes.
        if (X == 1) {
            EXPECT_TRUE(start.optimal);
        }
        if (start.optimal) {
            EXPECT_GE(er, optimum - 1e-9);
        }
        // Never below the bound's fill, where the start used to end.
        RecordingRunControl boundRun;
        EXPECT_GE(er, minimiseLagrangianBound(data.problem, X, {}, boundRun).fillER - 1e-9);
        // The start logs its result exactly once. The bound above ran with its own run control, so
        // its lines cannot enter this count.
        ASSERT_EQ(run.linesStartingWith("Transport flow: ER=").size(), 1u);
    }
}

TEST(FlowStart, LargeProblemsStartFromASampleAndGiveTheSameResultOnAnyNumberOfThreads) {
    struct Case {
        int X;
        double share;
    };
    // The share is the sum of the quantities relative to the C * X placements that would serve
    // everyone. At 0.6 not all customers can be served; at 2.0 there is about twice what they
    // need.
    for (const Case k : {Case{1, 0.6}, Case{3, 0.6}, Case{2, 2.0}}) {
        SCOPED_TRACE(::testing::Message() << "X=" << k.X << " share " << k.share);
        // A sample of 4375 customers, and two threads in the sweeps' steps.
        const int C = 70000;
        const int P = 6;
        std::vector<int> quantities(static_cast<std::size_t>(P));
        // For X = 1 and share 0.6 this gives 42000 / 6 = 7000 for the first product, then 7037,
        // 7074 and so on. The added 37 * p keeps the quantities from being equal.
        for (int p = 0; p < P; ++p)
            quantities[std::size_t(p)] = int(k.share * C * k.X / P) + 37 * p;
        const ProblemData data(assignment::testing::randomRevenues(C, P, 11), quantities);
        std::vector<FlowStart> starts;
        for (int threads : {1, 2, 5}) {
            RecordingRunControl run;
            starts.push_back(startFromFlow(data.problem, k.X, run, {}, threads));
        }
        const FlowStart &first = starts.front();
        expectFeasible(data.problem, first.solution, k.X);
        if (k.X == 1) {
            EXPECT_TRUE(first.optimal);
        }
        EXPECT_LT(first.upperBound - first.er, 1e-5 * first.upperBound);
        for (const FlowStart &other : starts) {
            // Exact equality is intended. Floating-point sums depend on the order of addition, so
            // a total gathered in an order that varies with the threads could fail here.
            EXPECT_EQ(other.er, first.er);
            EXPECT_EQ(other.upperBound, first.upperBound);
            for (int c = 0; c < C; ++c) {
                ASSERT_EQ(other.solution.count(c), first.solution.count(c)) << c;
                for (int j = 0; j < first.solution.count(c); ++j)
                    ASSERT_EQ(other.solution.product(c, j), first.solution.product(c, j)) << c;
            }
        }
    }
}

TEST(FlowStart, AStoppedRunKeepsAFeasibleAssignment) {
    // The quantities sum to 505, which is above the 400 placements of X = 1 and below the 1200 of
    // X = 3, so a stop is tried with room to spare and with too little.
    const ProblemData data(assignment::testing::randomRevenues(400, 8, 5),
                           {40, 90, 60, 30, 120, 50, 70, 45});
    for (int X : {1, 3}) {
        // The budgets go from no polls at all, where even the first stage may be cut off, to 400.
        // Whether a run was cut short is not assumed: the last check compares the start's flag
        // with the run control.
        for (long long polls : {0LL, 3LL, 40LL, 400LL}) {
            SCOPED_TRACE(::testing::Message() << "X=" << X << " polls " << polls);
            RecordingRunControl run(polls);
            const FlowStart start = startFromFlow(data.problem, X, run, {}, 1);
            EXPECT_NEAR(expectFeasible(data.problem, start.solution, X), start.er, 1e-9);
            EXPECT_GE(start.upperBound, start.er);
            EXPECT_EQ(start.stopped, !run.running());
        }
    }
}

TEST(Solver, LagrangianStartGivesTheSameSolutionAndLogOnAnyNumberOfThreads) {
    const int C = 40000;
    // The quantities sum to 42000: more than the 40000 placements of X = 1, fewer than the 80000
    // of X = 2.
    const ProblemData data(assignment::testing::randomRevenues(C, 5, 13),
                           {9000, 6000, 12000, 7000, 8000});
    for (int X : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "X=" << X);
        std::vector<Solution> solutions;
        std::vector<std::vector<std::string>> logs;
        for (int threads : {1, 3, 6}) {
            SolverSettings settings;
            settings.nAds = X;
            settings.lagrangianStart = true;
            settings.threadCount = threads;
            RecordingRunControl run;
            solutions.push_back(solveAssignment(data.problem, settings, run).solution);
            // The bound's progress lines come with the clock; its last line comes always.
            std::vector<std::string> lines = run.textsAt(kLogInformation);
            const std::vector<std::string> bound = run.linesStartingWith("Lagrangian bound:");
            // How many progress lines appear depends on timing, so all bound lines are taken out.
            // rfind() with position 0 matches only at the start of a line, so a line that mentions
            // the bound further on stays.
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const std::string &line) {
                                           return line.rfind("Lagrangian bound:", 0) == 0;
                                       }),
                        lines.end());
            // The last bound line goes to the end of the list, so its text is compared but not its
            // place in the log. At least one such line must exist, as back() on an empty vector is
            // undefined.
            lines.push_back(bound.back());
            logs.push_back(lines);
        }
        expectFeasible(data.problem, solutions[0], X);
        for (std::size_t i = 1; i < solutions.size(); ++i) {
            EXPECT_EQ(logs[i], logs[0]);
            for (int c = 0; c < C; ++c) {
                ASSERT_EQ(solutions[i].count(c), solutions[0].count(c)) << c;
                for (int j = 0; j < solutions[0].count(c); ++j)
                    ASSERT_EQ(solutions[i].product(c, j), solutions[0].product(c, j)) << c;
            }
        }
    }
}
