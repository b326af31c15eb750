// SPDX-License-Identifier: LicenseRef-Koralith
// The complex search: its phase order, stop rules and stop flags, the diversification moves,
// the feasible best it keeps, and repeatability.
#include "assignment/core/candidate_list.h"
#include "assignment/core/complex_search.h"
#include "assignment/core/feasible_solution.h"
#include "assignment/core/greedy.h"
#include "assignment/core/shift_moves.h"
#include "assignment/core/simple_search.h"
#include "assignment/core/solver.h"
#include "tests/assignment/expect_feasible.h"
#include "tests/assignment/problem_builder.h"
#include "tests/support/recording_run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using namespace assignment;
using assignment::testing::expectFeasible;
using assignment::testing::ProblemData;
using test_support::RecordingRunControl;

namespace {

const std::string kMinorLine = "     Best solution after Minor Iteration ";
const std::string kMajorLine = "Best solution after Major Iteration ";

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.rfind(prefix, 0) == 0;
}

/// The number after "Minor Iteration " in a minor-iteration line.
int minorIterationOf(const std::string &line) {
    return std::atoi(line.c_str() + kMinorLine.size());
}

/// The number after the first "ER=" (blanks allowed before it).
double erOf(const std::string &line) { return std::atof(line.c_str() + line.find("ER=") + 3); }

SolverSettings complexSettings(int nAds, int highLevelIteration, bool intensification = false) {
    SolverSettings settings;
    settings.nAds = nAds;
    settings.highLevelIteration = highLevelIteration;
    settings.intensification = intensification;
    settings.stoppinCriteriaNIterWithoutImprovements = 10;
    settings.stopInnerLoop = 40;
    return settings;
}

/// 80 customers, 6 products with room for every customer's X = 2: feasible within a few minor
/// iterations.
struct LooseInstance : ProblemData {
    LooseInstance()
        : ProblemData(assignment::testing::randomRevenues(80, 6, 3), {40, 30, 35, 25, 30, 20}) {}
};

/// The log lines that structure the complex search: its first line, phase titles and the
/// major-iteration results, each cut to its first 30 characters.
std::vector<std::string> phaseOutline(const RecordingRunControl &run) {
    std::vector<std::string> outline;
    bool started = false;
    for (const std::string &text : run.textsAt(3)) {
        started = started || startsWith(text, "Starting complex");
        if (started && !startsWith(text, kMinorLine) && !startsWith(text, "Free-up"))
            outline.push_back(text.substr(0, 30));
    }
    return outline;
}

struct Phase {
    std::string title;
    std::vector<int> minorIterations;
};

/// The phases of the complex search in the order they ran, with their minor-iteration numbers.
std::vector<Phase> phasesOf(const std::vector<std::string> &texts) {
    std::vector<Phase> phases;
    for (const std::string &text : texts) {
        if (startsWith(text, "  ") && text.back() == ':' && !startsWith(text, "  Tabu-swap"))
            phases.push_back(Phase{text, {}});
        else if (startsWith(text, kMinorLine) && !phases.empty())
            phases.back().minorIterations.push_back(minorIterationOf(text));
    }
    return phases;
}

/// The highest ER among the feasible minor iterations (no violation, no shortfall) of the
/// improving phases past their warm-up of 3·nIter minor iterations, up to line `end`: each of
/// them was a phase best candidate, so the run's best must be at least as good.
double bestFeasibleMinorER(const std::vector<std::pair<int, std::string>> &lines, int nIter,
                           std::size_t end) {
    double best = 0.0;
    bool improving = false;
    for (std::size_t i = 0; i < std::min(end, lines.size()); ++i) {
        const std::string &text = lines[i].second;
        if (startsWith(text, "  Normal") || startsWith(text, "  Intensification"))
            improving = true;
        else if (startsWith(text, "  Diversification"))
            improving = false;
        else if (improving && startsWith(text, kMinorLine) && minorIterationOf(text) > 3 * nIter
                 && text.find("nViolations=0 ") != std::string::npos)
            best = std::max(best, erOf(text));
    }
    return best;
}

/// A run control that plays the dialog's stop buttons or the host's stop: once a line starting
/// with `trigger` has been logged `occurrence` times, the `delay`-th following poll of running()
/// performs the stop. The flags it owns are the run's stop flags.
class ScriptedRunControl : public RecordingRunControl {
public:
    enum class Stop { Minor, All, Host };

    ScriptedRunControl(Stop stop, std::string trigger, int occurrence, int delay)
        : m_stop(stop), m_trigger(std::move(trigger)), m_occurrence(occurrence), m_delay(delay) {}

    StopFlags flags() { return StopFlags{&continueAll, &continueMinor}; }

    bool running() const override {
        if (m_armed && !m_fired && --m_delay <= 0) {
            m_fired = true;
            if (m_stop == Stop::Minor)
                continueMinor.store(0);
            else if (m_stop == Stop::All)
                continueAll.store(0);
            stopLine = int(lines.size());
        }
        return !(m_fired && m_stop == Stop::Host);
    }
    void log(LogLevel level, const std::string &text) override {
        RecordingRunControl::log(level, text);
        if (startsWith(text, m_trigger) && --m_occurrence == 0)
            m_armed = true;
    }

    mutable std::atomic<unsigned char> continueAll{1};
    mutable std::atomic<unsigned char> continueMinor{1};
    /// The number of lines logged when the stop happened; -1 before.
    mutable int stopLine = -1;

private:
    Stop m_stop;
    std::string m_trigger;
    int m_occurrence;
    mutable int m_delay;
    bool m_armed = false;
    mutable bool m_fired = false;
};

} // namespace

TEST(ComplexSearch, PhaseOrderFollowsHighLevelIterationAndIntensification) {
    const std::string start = "Starting complex tabu-search a";
    const std::string normal = "  Normal Combinatorial Optimiz";
    const std::string intensify = "  Intensification Phase:";
    const std::string diversify = "  Diversification Phase:";
    const std::string at0 = "Best solution at    Major Iter";
    const std::string after0 = "Best solution after Major Iter";
    struct Case {
        int highLevelIteration;
        bool intensification;
        std::vector<std::string> outline;
    };
    const Case cases[] = {
        {0, false, {}},
        {1, false, {start, normal, at0, after0, diversify, normal, at0, after0}},
        {1,
         true,
         {start, normal, intensify, at0, after0, diversify, normal, intensify, at0, after0}},
        {2,
         false,
         {start, normal, at0, after0, diversify, normal, at0, after0, diversify, normal, at0,
          after0}},
    };
    LooseInstance data;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "H=" << c.highLevelIteration << " intensification=" << c.intensification);
        RecordingRunControl run;
        solveAssignment(data.problem, complexSettings(2, c.highLevelIteration, c.intensification),
                        run);
        EXPECT_EQ(phaseOutline(run), c.outline);
        const auto texts = run.textsAt(3);
        EXPECT_EQ(texts.back(), "Free-up Tabu temporary working memory space");
        if (c.highLevelIteration == 0) {
            EXPECT_TRUE(startsWith(texts[texts.size() - 2], "  Tabu-swap round "));
            continue;
        }
        // The major-iteration results are numbered 0, 1, ...
        int major = 0;
        for (const std::string &text : texts) {
            if (startsWith(text, kMajorLine)) {
                EXPECT_TRUE(startsWith(text, kMajorLine + std::to_string(major) + ":"));
                ++major;
            }
        }
        EXPECT_EQ(major, c.highLevelIteration + 1);
        // A diversification phase makes exactly nIterDiversification (1) minor iterations.
        for (const Phase &phase : phasesOf(texts)) {
            if (phase.title == "  Diversification Phase:") {
                EXPECT_EQ(phase.minorIterations, std::vector<int>{1});
            }
        }
    }
}

TEST(ComplexSearch, ImprovingPhasesStopOnlyAfterTheWarmUp) {
    struct Case {
        int nIter;
        int withoutImprovement;
        int stopInnerLoop;
        bool exact; // the phase ends right after the warm-up
    };
    // stopInnerLoop 1 ends a phase at the first minor iteration past 3·nIter; with the
    // improvement rule alone (0 iterations without a new best) the phase may not end earlier.
    const Case cases[]
        = {{3, 10, 1, true}, {4, 10, 1, true}, {3, 0, 1000, false}, {4, 0, 1000, false}};
    LooseInstance data;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "nIter=" << c.nIter << " stopInnerLoop=" << c.stopInnerLoop);
        SolverSettings settings = complexSettings(2, 1);
        settings.nIter = c.nIter;
        settings.stoppinCriteriaNIterWithoutImprovements = c.withoutImprovement;
        settings.stopInnerLoop = c.stopInnerLoop;
        RecordingRunControl run;
        solveAssignment(data.problem, settings, run);
        const auto phases = phasesOf(run.textsAt(3));
        ASSERT_EQ(phases.size(), 3u);
        for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
            ASSERT_FALSE(phases[i].minorIterations.empty());
            const int last = phases[i].minorIterations.back();
            if (c.exact) {
                EXPECT_EQ(last, 3 * c.nIter + 1) << "phase " << i;
            }
            EXPECT_GT(last, 3 * c.nIter) << "phase " << i;
            EXPECT_LT(last, 1000) << "phase " << i;
        }
    }
}

TEST(ComplexSearch, NIterBelowOneRunsAsOne) {
    LooseInstance data;
    SolverSettings settings = complexSettings(2, 1);
    settings.nIter = 0;
    RecordingRunControl run;
    const Solution best = solveAssignment(data.problem, settings, run).solution;
    expectFeasible(data.problem, best, 2);
    EXPECT_EQ(run.textsAt(3).back(), "Free-up Tabu temporary working memory space");
}

TEST(ShiftMoves, DiversificationCapsItsMovesAndNeverDrops) {
    const int C = 1000;
    ProblemData data(assignment::testing::randomRevenues(C, 8, 11),
                     {500, 400, 450, 300, 350, 400, 300, 500});
    RecordingRunControl run;
    SolverState state(data.problem, complexSettings(3, 1), run);
    const Evaluation start = buildGreedySolution(state);
    state.allocateSearchMemory();
    BestSolutions best;
    runSimpleSearch(state, start.expectedRevenue, best);
    // Long-held pairs: every customer would rather give its products away.
    for (int c = 0; c < C; ++c)
        for (int j = 0; j < state.current.count(c); ++j)
            state.memory.residenceCount[state.pair(c, state.current.product(c, j))] = 50;
    state.memory.tabuUntil.fill(0);

    ShiftMoves shifts(state);
    shifts.rebuildLists(1.0f, true);
    MoveRules rules;
    rules.diversify = true;
    rules.target = state.targetAssignments;
    rules.tabuClock = state.tabuTenure + 1;
    const long long before = state.current.totalAssignments();
    long long assignments = before;
    double er = state.evaluate().expectedRevenue;
    const int moves = shifts.makeMoves(state.visitOrder(1), rules, er, assignments);

    EXPECT_EQ(moves, 201); // the first move count above 0.2·C
    EXPECT_EQ(assignments, before);
    EXPECT_EQ(state.current.totalAssignments(), before);
    EXPECT_NEAR(er, state.evaluate().expectedRevenue, 1e-6 * er);
    // The shifts kept every flag, quantity and list entry in step with the solution: each list
    // still yields exactly the customers that may receive the product (neither holding it nor
    // having just given it away), in order of their keys for their new counts.
    CandidateLists &lists = shifts.lists();
    for (int p = 0; p < 8; ++p) {
        auto keyOf = [&](int c) { return lists.keyOf(c, p, state.current.count(c)); };
        std::vector<int> expected;
        for (int c = 0; c < C; ++c)
            if (!state.holds(c, p) && state.tabuFree(c, p, rules.tabuClock))
                expected.push_back(c);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return keyOf(a) < keyOf(b); });
        std::vector<int> scanned;
        lists.beginScan(p);
        float key = 0.0f;
        for (int c = lists.nextCandidate(p, key); c >= 0; c = lists.nextCandidate(p, key)) {
            EXPECT_EQ(key, keyOf(c));
            scanned.push_back(c);
        }
        ASSERT_EQ(scanned.size(), expected.size()) << "product " << p;
        for (std::size_t i = 0; i < scanned.size(); ++i)
            EXPECT_EQ(keyOf(scanned[i]), keyOf(expected[i])) << "product " << p << " at " << i;
        std::sort(scanned.begin(), scanned.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(scanned, expected) << "product " << p;
        int holders = 0;
        for (int c = 0; c < C; ++c)
            holders += state.holds(c, p) ? 1 : 0;
        EXPECT_EQ(state.current.remaining(p), data.quantities[std::size_t(p)] - holders);
    }
}

TEST(ComplexPhase, ASwapImprovementAtItsStartIsKeptWithItsSolution) {
    // Each customer holds the product the other one values more: one swap gains 8.
    ProblemData data({{1.0, 5.0}, {5.0, 1.0}}, {1, 1});
    RecordingRunControl run(1); // one swap pass, then the host stops the run
    SolverState state(data.problem, complexSettings(1, 1), run);
    state.allocateSearchMemory();
    state.current.give(0, 0);
    state.current.give(1, 1);
    SolutionSnapshot phaseBest;
    state.current.save(phaseBest);

    ComplexSearch search(state);
    complexPhase(state, search, phaseBest, 1.0f, kAnyResidence, PhaseKind::Improve, 0);
    EXPECT_NEAR(state.evaluate(phaseBest.solution).expectedRevenue, 10.0, 1e-4);
    EXPECT_EQ(phaseBest.solution.product(0, 0), 1);
    EXPECT_EQ(phaseBest.solution.product(1, 0), 0);
}

TEST(ComplexSearch, StopMinorEndsOnlyTheCurrentPhase) {
    LooseInstance data;
    // Mid-way through the customers of the normal phase's second minor iteration.
    ScriptedRunControl run(ScriptedRunControl::Stop::Minor, kMinorLine, 1, 20);
    const Solution best
        = solveAssignment(data.problem, complexSettings(2, 1, true), run, run.flags()).solution;
    ASSERT_GE(run.stopLine, 0);
    ASSERT_LT(std::size_t(run.stopLine), run.lines.size());
    // The phase ends within its minor iteration, without another line of it.
    EXPECT_EQ(run.lines[std::size_t(run.stopLine)].second, "  Intensification Phase:");
    const auto phases = phasesOf(run.textsAt(3));
    ASSERT_EQ(phases.size(),
              5u); // normal, intensification, diversification, normal, intensification
    EXPECT_EQ(phases[0].minorIterations.size(), 1u);
    EXPECT_GT(phases[1].minorIterations.size(), 1u);
    EXPECT_GT(phases[3].minorIterations.size(), 1u); // the next phase has its flag set again
    expectFeasible(data.problem, best, 2);
}

TEST(ComplexSearch, StopDuringAPhaseKeepsTheBestFeasibleSolution) {
    LooseInstance data;
    const SolverSettings settings = complexSettings(2, 2, true);
    RecordingRunControl simpleRun;
    SolverSettings simpleOnly = settings;
    simpleOnly.highLevelIteration = 0;
    const double simpleER = expectFeasible(
        data.problem, solveAssignment(data.problem, simpleOnly, simpleRun).solution, 2);

    struct Case {
        ScriptedRunControl::Stop stop;
        const char *trigger;
        int occurrence;
        int delay;
    };
    const Case cases[] = {
        {ScriptedRunControl::Stop::All, "  Normal Combinatorial", 1, 30},
        {ScriptedRunControl::Stop::Host, "  Normal Combinatorial", 1, 30},
        {ScriptedRunControl::Stop::All, "  Intensification Phase:", 1, 60},
        {ScriptedRunControl::Stop::Host, "  Diversification Phase:", 1, 10},
        {ScriptedRunControl::Stop::All, "  Normal Combinatorial", 2, 200},
        {ScriptedRunControl::Stop::Host, "  Intensification Phase:", 2, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.trigger << " #" << c.occurrence << " +" << c.delay
                                          << " stop " << int(c.stop));
        ScriptedRunControl run(c.stop, c.trigger, c.occurrence, c.delay);
        const Solution best = solveAssignment(data.problem, settings, run, run.flags()).solution;
        ASSERT_GE(run.stopLine, 0);
        const double er = expectFeasible(data.problem, best, 2);
        EXPECT_GE(er, simpleER - 1e-6);
        // After the stop at most the minor iteration under way ends, no phase starts, and the
        // best logged last is what comes back.
        double bestLogged = simpleER;
        int minorLinesAfterStop = 0;
        for (std::size_t i = 0; i < run.lines.size(); ++i) {
            const std::string &text = run.lines[i].second;
            if (startsWith(text, kMajorLine))
                bestLogged = erOf(text);
            if (int(i) < run.stopLine)
                continue;
            if (startsWith(text, kMinorLine))
                ++minorLinesAfterStop;
            else
                EXPECT_FALSE(startsWith(text, "  ")) << text;
        }
        EXPECT_LE(minorLinesAfterStop, 1);
        EXPECT_NEAR(er, bestLogged, 1e-5 * er);
        EXPECT_GE(er,
                  bestFeasibleMinorER(run.lines, settings.nIter, run.lines.size()) * (1 - 1e-5));
        EXPECT_EQ(run.lines.back().second, "Free-up Tabu temporary working memory space");
        // The result line logged last gives what comes back: a major iteration's best or, after
        // a stop in a diversification phase, the written solution's own line.
        const std::string &last = run.lines[run.lines.size() - 2].second;
        EXPECT_TRUE(startsWith(last, kMajorLine) || startsWith(last, "Written solution: ")) << last;
        EXPECT_NEAR(erOf(last), er, 1e-5 * er);
    }
}

TEST(ComplexSearch, FinalSolutionIsAlwaysFeasible) {
    int improved = 0;
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        const int C = 20 + int(seed * 37 % 150);
        const int P = 3 + int(seed % 6);
        const int X = 1 + int(seed % 3);
        std::vector<int> quantities(static_cast<std::size_t>(P));
        // Alternately tight and loose, with capacities that rarely add up to a multiple of X.
        const double share = seed % 2 ? 0.55 : 1.6;
        for (int p = 0; p < P; ++p)
            quantities[std::size_t(p)]
                = std::max(1, int(share * C * X / P * (0.5 + 0.1 * ((seed + p) % 10))));
        ProblemData data(assignment::testing::randomRevenues(C, P, seed), quantities);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " C=" << C << " P=" << P
                                          << " X=" << X << " share " << share);
        SolverSettings settings = complexSettings(X, 1 + int(seed % 2), seed % 3 == 0);
        settings.seed = int(seed);
        RecordingRunControl simpleRun;
        SolverSettings simpleOnly = settings;
        simpleOnly.highLevelIteration = 0;
        const double simpleER = expectFeasible(
            data.problem, solveAssignment(data.problem, simpleOnly, simpleRun).solution, X);

        RecordingRunControl run;
        const double er = expectFeasible(data.problem,
                                         solveAssignment(data.problem, settings, run).solution, X);
        EXPECT_GE(er, simpleER - 1e-6);
        improved += er > simpleER + 1e-6 ? 1 : 0;
        const auto texts = run.textsAt(3);
        const auto last = std::find_if(texts.rbegin(), texts.rend(), [](const std::string &t) {
            return startsWith(t, kMajorLine);
        });
        ASSERT_NE(last, texts.rend());
        EXPECT_NEAR(er, erOf(*last), 1e-5 * std::max(1.0, er));
        EXPECT_GE(er,
                  bestFeasibleMinorER(run.lines, settings.nIter, run.lines.size()) * (1 - 1e-5));
    }
    EXPECT_GT(improved, 0);
}

TEST(ComplexSearch, ShortfallCountsAgainstWholeCustomers) {
    // 31 units cannot all go to customers holding 3 products: 30 can, and a search that asked for
    // 31 would never see a feasible minor iteration.
    ProblemData data(assignment::testing::randomRevenues(40, 4, 5), {9, 8, 7, 7});
    RecordingRunControl run;
    const Solution best = solveAssignment(data.problem, complexSettings(3, 1), run).solution;
    expectFeasible(data.problem, best, 3);
    const auto texts = run.textsAt(3);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string &t) {
        return startsWith(t, kMinorLine) && t.find("nViolations=0 ") != std::string::npos;
    }));
}

TEST(ComplexSearch, PhaseThatCanNeverBeFeasibleEndsAtStopInnerLoop) {
    // Three products for X = 3, but two of them only once: no more than one customer can ever be
    // served, far from the 21 assignments the capacity suggests.
    ProblemData data(assignment::testing::randomRevenues(20, 3, 9), {20, 1, 1});
    RecordingRunControl run;
    SolverSettings settings = complexSettings(3, 1, true);
    settings.stopInnerLoop = 25;
    const Solution best = solveAssignment(data.problem, settings, run).solution;
    expectFeasible(data.problem, best, 3);
    const auto phases = phasesOf(run.textsAt(3));
    ASSERT_EQ(phases.size(), 5u);
    for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(4)})
        EXPECT_EQ(phases[i].minorIterations.back(), 25) << "phase " << i;
}

TEST(ComplexSearch, SameSeedSameOutput) {
    ProblemData data(assignment::testing::randomRevenues(300, 8, 21),
                     {60, 90, 40, 120, 30, 75, 50, 80});
    SolverSettings settings = complexSettings(3, 2, true);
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
    EXPECT_GT(std::count_if(first.lines.begin(), first.lines.end(),
                            [](const auto &line) { return startsWith(line.second, kMinorLine); }),
              10);
}

TEST(MakeFeasible, EmptiesIncompleteCustomersAndRefillsWholeOnes) {
    // X = 2. Customer 0 holds one product and customer 1 three; 2 and 3 hold nothing.
    ProblemData data({{4, 3, 1}, {5, 1, 2}, {3, 3, 1}, {1, 1, 9}}, {2, 2, 2});
    RecordingRunControl run;
    SolverState state(data.problem, complexSettings(2, 0), run);
    Solution solution;
    solution.reset(4, 2);
    solution.append(0, 0);
    solution.append(1, 0);
    solution.append(1, 1);
    solution.append(1, 2);
    const Evaluation result = makeFeasible(state, solution);
    EXPECT_EQ(result.violations, 0);
    expectFeasible(data.problem, solution, 2);
    // Customer 1 keeps its best two (products 0 and 2); customer 0 loses its product; the free
    // units (products 0, 1, 1, 2) go to whole customers, the most valuable first: customer 3
    // (9 + 1 from products 2 and 1) then customer 0 (4 + 3 from products 0 and 1).
    ASSERT_EQ(solution.count(1), 2);
    EXPECT_EQ(solution.product(1, 0), 0);
    EXPECT_EQ(solution.product(1, 1), 2);
    ASSERT_EQ(solution.count(3), 2);
    EXPECT_EQ(solution.product(3, 0), 2);
    EXPECT_EQ(solution.product(3, 1), 1);
    ASSERT_EQ(solution.count(0), 2);
    EXPECT_EQ(solution.product(0, 0), 0);
    EXPECT_EQ(solution.product(0, 1), 1);
    EXPECT_EQ(solution.count(2), 0);
    EXPECT_NEAR(result.expectedRevenue, 5 + 2 + 9 + 1 + 4 + 3, 1e-4);

    // A feasible solution stays as it is, whatever capacity is left.
    Solution feasible;
    feasible.reset(4, 2);
    feasible.append(2, 1);
    feasible.append(2, 0);
    makeFeasible(state, feasible);
    EXPECT_EQ(feasible.totalAssignments(), 2);
    EXPECT_EQ(feasible.product(2, 0), 1);
}
