// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/flow_start.h"

#include "assignment/core/lagrangian_bound.h"
#include "assignment/core/lagrangian_relaxation.h"
#include "assignment/core/sampled_problem.h"
#include "assignment/core/served_set_search.h"
#include "assignment/core/transport_flow.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <string>

namespace assignment {

namespace {

/// Problems above this many customers start from the multipliers of a sample. With X = 1 the
/// flow makes any multipliers exact, and a sample's cost fewer paths than the bound's own steps;
/// with more, the sample decides the served set the flow starts from, and must be large.
constexpr int kSampleAboveOneProduct = 4096;
constexpr int kSampleAbove = 32768;
constexpr int kSampleStride = 16;
/// Sweeps from the sample's multipliers: one brings the bound within a few millionths.
constexpr int kSweepsFromSample = 1;
/// Passes of the served set search: the third gains about a ten-billionth of the ER.
constexpr int kServedSetPasses = 3;

/// The run as the sample's solve sees it: it may be stopped, but its lines would only confuse
/// the log of the whole problem.
class QuietRun : public RunControl {
public:
    explicit QuietRun(RunControl &run) : m_run(run) {}
    bool running() const override { return m_run.running(); }
    void log(LogLevel, const std::string &) override {}

private:
    RunControl &m_run;
};

class FlowStarter {
public:
    FlowStarter(int nAds, int threadCount, RunControl &run, StopFlags stopFlags)
        : m_nAds(nAds), m_threads(threadCount), m_run(run), m_quiet(run), m_flags(stopFlags) {}

    FlowStart start(const Problem &problem) {
        FlowStart result;
        LagrangianBound bound = minimiseBound(problem, m_run);
        result.solution = std::move(bound.bestFill);
        result.er = solutionER(problem, result.solution);
        result.upperBound = bound.upperBound;
        if (bound.outcome == BoundOutcome::Stopped) {
            result.stopped = true;
            return result;
        }
        m_flags.armMinor();
        TransportFlow flow(problem, m_nAds, flowSettings());
        ServedSetCounts served;
        if (!place(problem, bound.multipliers.data(), result.solution, flow, served)) {
            result.stopped = !m_run.running() || !m_flags.allMayContinue();
            return result;
        }
        Solution placed;
        flow.writeSolution(placed);
        const double er = solutionER(problem, placed);
        // The flow is at least as good as the fill it starts from; kept only when it is.
        if (er >= result.er) {
            result.solution = std::move(placed);
            result.er = er;
        }
        certify(problem, flow, result);
        logFlow(flow, served, result.er);
        result.stopped = !m_run.running() || !m_flags.allMayContinue();
        return result;
    }

    /// The bound of problem: from 0 as the bound always starts when it is small, else from a
    /// sample's multipliers.
    LagrangianBound minimiseBound(const Problem &problem, RunControl &run) {
        LagrangianSettings settings;
        settings.threadCount = m_threads;
        CheckedVector<double> sampled;
        if (problem.nCustomers > (m_nAds == 1 ? kSampleAboveOneProduct : kSampleAbove)) {
            const SampledProblem sample(problem, kSampleStride, m_threads);
            sampled = sampleMultipliers(sample.problem());
            settings.start = sampled.data();
            settings.subgradientSteps = 0;
            settings.maxSweeps = m_nAds == 1 ? 0 : kSweepsFromSample;
        }
        return minimiseLagrangianBound(problem, m_nAds, settings, run, m_flags);
    }

private:
    bool mayGoOn() const {
        return m_run.running() && m_flags.allMayContinue() && m_flags.minorMayContinue();
    }

    FlowSettings flowSettings() const {
        FlowSettings settings;
        settings.threadCount = m_threads;
        return settings;
    }

    /// The multipliers a sample hands to the problem it was drawn from: with X = 1 the exact
    /// ones of its flow, else those of its bound.
    CheckedVector<double> sampleMultipliers(const Problem &sample) {
        LagrangianBound bound = minimiseBound(sample, m_quiet);
        if (m_nAds > 1 || bound.outcome == BoundOutcome::Stopped)
            return std::move(bound.multipliers);
        TransportFlow flow(sample, 1, flowSettings());
        flow.startEveryCustomer(bound.multipliers.data());
        if (flow.solve([this] { return mayGoOn(); }) == FlowOutcome::Balanced)
            flow.multipliers(bound.multipliers.data());
        return std::move(bound.multipliers);
    }

    /// Balances the flow from the bound's multipliers (X >= 2: for the customers the bound's
    /// fill serves, then with the served set improved). False when it could not end balanced.
    bool place(const Problem &problem, const double *lambda, const Solution &fill,
               TransportFlow &flow, ServedSetCounts &served) {
        auto poll = [this] { return mayGoOn(); };
        if (m_nAds == 1) {
            flow.startEveryCustomer(lambda);
            return flow.solve(poll) == FlowOutcome::Balanced;
        }
        CheckedVector<unsigned char> serves(static_cast<std::size_t>(problem.nCustomers));
        for (int c = 0; c < problem.nCustomers; ++c)
            serves[std::size_t(c)] = fill.count(c) > 0 ? 1 : 0;
        flow.startServed(lambda, serves.data());
        if (flow.solve(poll) != FlowOutcome::Balanced)
            return false;
        // Stopped half-way, the served set search still leaves a balanced flow.
        improveServedSet(flow, kServedSetPasses, served, poll);
        return true;
    }

    /// The bound at the flow's multipliers: with X = 1 it meets the optimum, which the flow
    /// then holds; with X >= 2 it may be lower than the bound's own.
    void certify(const Problem &problem, const TransportFlow &flow, FlowStart &result) {
        CheckedVector<double> lambda(static_cast<std::size_t>(problem.nProducts));
        flow.multipliers(lambda.data());
        LagrangianRelaxation relaxation(problem, m_nAds, m_threads);
        const LagrangianRelaxation::Value value = relaxation.evaluate(lambda.data());
        result.upperBound = std::min(result.upperBound, value.safeBound());
        result.optimal = value.safeBound() - result.er <= 2.0 * value.margin;
    }

    void logFlow(const TransportFlow &flow, const ServedSetCounts &served, double er) {
        const TransportFlow::Counts &counts = flow.counts();
        std::string line = "Transport flow: ER=" + revenueText(er) + ", "
                           + std::to_string(counts.paths) + " paths, "
                           + std::to_string(counts.pricingRounds) + " pricing passes";
        if (m_nAds > 1)
            line += ", " + std::to_string(served.joined) + " customers joined and "
                    + std::to_string(served.left) + " left the served set";
        m_run.log(kLogInformation, line);
    }

    const int m_nAds;
    const int m_threads;
    RunControl &m_run;
    QuietRun m_quiet;
    const StopFlags m_flags;
};

} // namespace

FlowStart startFromFlow(const Problem &problem, int nAds, RunControl &run, StopFlags stopFlags,
                        int threadCount) {
    return FlowStarter(nAds, threadCount, run, stopFlags).start(problem);
}

LagrangianBound flowStartBound(const Problem &problem, int nAds, RunControl &run,
                               StopFlags stopFlags, int threadCount) {
    return FlowStarter(nAds, threadCount, run, stopFlags).minimiseBound(problem, run);
}

double solutionER(const Problem &problem, const Solution &solution) {
    double er = 0.0;
    long long assignments = 0;
    for (int c = 0; c < solution.customerCount(); ++c) {
        const float *row = problem.revenue + std::size_t(c) * std::size_t(problem.nProducts);
        for (int j = 0; j < solution.count(c); ++j)
            er += double(row[solution.product(c, j)]);
        assignments += solution.count(c);
    }
    return er - double(assignments) * kRevenueOffset;
}

} // namespace assignment
