// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/lagrangian_bound.h"

#include "assignment/core/lagrangian_coordinate_sweep.h"
#include "assignment/core/lagrangian_fill.h"
#include "assignment/core/lagrangian_relaxation.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace assignment {

namespace {

/// Subgradient steps without a lower bound before the step length is halved.
constexpr int kPatience = 5;

/// to_chars, as logNumber: a GUI host's locale would put a decimal comma into printf output.
std::string fixedText(double value, int decimals) {
    char text[64];
    const auto result
        = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

/// ceil(value·scale)/scale, with value·scale first raised by a few units of its last place, so
/// that the roundings of the product and of whatever computed value cannot put the text below it.
double roundedUp(double value, double scale) {
    // A value already on a step moves up one: 12.5 at scale 100 gives slightly more than 1250,
    // hence 1251 and 12.51. Zero stays zero.
    return std::ceil(value * scale * (1.0 + 8.0 * std::numeric_limits<double>::epsilon())) / scale;
}

/// At most one progress line a second, and only when the bound has improved since the last one.
class ProgressLog {
public:
    // The clock starts here, so improved() writes nothing during the first second.
    explicit ProgressLog(RunControl &run) : m_run(run), m_last(Clock::now()) {}

    void improved(int iteration, double upperBound, double fillER) {
        if (!(upperBound < m_loggedBound) || Clock::now() - m_last < std::chrono::seconds(1))
            return;
        write(iteration, upperBound, fillER);
    }
    void write(int iteration, double upperBound, double fillER) {
        const std::string line = "Lagrangian bound: iteration " + std::to_string(iteration)
                                 + ", upper bound " + upperBoundText(upperBound) + ", feasible ER "
                                 + revenueText(fillER);
        // The closing line says nothing new when a progress line has just said it.
        if (line == m_lastLine)
            return;
        m_run.log(kLogInformation, line);
        m_lastLine = line;
        m_loggedBound = upperBound;
        m_last = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    RunControl &m_run;
    Clock::time_point m_last;
    double m_loggedBound = std::numeric_limits<double>::infinity();
    std::string m_lastLine;
};

class BoundSearch {
public:
    BoundSearch(const Problem &problem, int nAds, const LagrangianSettings &settings,
                RunControl &run, StopFlags stopFlags)
        : m_problem(problem), m_settings(settings), m_run(run), m_stopFlags(stopFlags),
          m_relaxation(problem, nAds, settings.threadCount),
          m_lambda(std::size_t(problem.nProducts), 0.0),
          m_gradient(std::size_t(problem.nProducts), 0.0), m_progress(run) {
        if (settings.start)
            m_lambda.assign(settings.start, settings.start + problem.nProducts);
        m_result.multipliers = m_lambda;
        m_result.upperBound = std::numeric_limits<double>::infinity();
        m_result.bestFill.reset(problem.nCustomers, nAds);
    }

    LagrangianBound run() {
        m_stopFlags.armMinor();
        // Sweeps straight from a given start evaluate and fill after their first sweep; until
        // then both would only be the stop's answer, and finish() makes it then.
        if (m_settings.subgradientSteps > 0 || m_settings.maxSweeps == 0)
            evaluate(true);
        if (!mayGoOn())
            return finish();
        if (!subgradientSteps() && mayGoOn())
            coordinateSweeps();
        return finish();
    }

private:
    // Not a pure query: a refusal also records its reason in m_result.outcome, so callers can
    // simply return. A full stop takes precedence over the end of the phase.
    bool mayGoOn() {
        if (!m_run.running() || !m_stopFlags.allMayContinue())
            m_result.outcome = BoundOutcome::Stopped;
        else if (!m_stopFlags.minorMayContinue())
            m_result.outcome = BoundOutcome::PhaseEnded;
        else
            return true;
        return false;
    }

    /// Evaluates the bound at m_lambda and keeps it when it is the lowest; fills when asked.
    void evaluate(bool fill) {
        const LagrangianRelaxation::Value value = m_relaxation.evaluate(m_lambda.data());
        m_bound = value.bound;
        const bool lower = value.safeBound() < m_result.upperBound;
        if (lower) {
            m_result.upperBound = value.safeBound();
            m_result.multipliers = m_lambda;
        }
        if (fill) {
            m_filled = true;
            Solution solution;
            const double er = fillFromMultipliers(m_relaxation, m_lambda.data(), solution);
            if (er > m_result.fillER) {
                m_result.bestFill = std::move(solution);
                m_result.fillER = er;
            }
        }
        m_lastWasLower = lower;
    }

    void counted() {
        ++m_result.iterations;
        if (m_lastWasLower)
            m_progress.improved(m_result.iterations, m_result.upperBound, m_result.fillER);
    }

    /// Returns true when the choices were feasible, which makes the multipliers optimal.
    bool subgradientSteps() {
        // At least 1, since it is the divisor of a modulo below.
        const int interval = std::max(1, m_settings.fillInterval);
        double theta = 1.0;
        int withoutLower = 0;
        for (int k = 1; k <= m_settings.subgradientSteps; ++k) {
            double norm = 0.0;
            for (int i = 0; i < m_relaxation.eligibleCount(); ++i) {
                const int p = m_relaxation.eligible()[i];
                // Spare capacity is positive and lowers the multiplier; excess demand is negative
                // and raises it. A maximum of 10 against a demand of 14 gives -4.
                double g = double(m_problem.maxQuantities[p]) - double(m_relaxation.demand()[p]);
                // A multiplier at 0 cannot go lower: that direction is no part of the step.
                if (m_lambda[std::size_t(p)] <= 0.0 && g > 0.0)
                    g = 0.0;
                m_gradient[std::size_t(p)] = g;
                norm += g * g;
            }
            // Zero only if each eligible product has its demand equal to its maximum, or below it
            // with a multiplier of 0. The evaluation is repeated at the same multipliers to obtain
            // a fill, which the last step may have skipped.
            if (norm == 0.0) {
                evaluate(true);
                m_result.outcome = BoundOutcome::Converged;
                return true;
            }
            // The step is proportional to the gap between bound and best fill: a gap of 50, theta
            // 1 and gradients -4 and 3 (norm 25) give length 2, so the multipliers move by +8 and
            // -6. The max keeps a fill above m_bound from reversing the direction.
            const double length = theta * std::max(0.0, m_bound - m_result.fillER) / norm;
            // Products that are not eligible keep their initial gradient of 0, so this loop leaves
            // their multipliers alone.
            for (std::size_t p = 0; p < m_lambda.size(); ++p)
                m_lambda[p] = std::max(0.0, m_lambda[p] - length * m_gradient[p]);
            // The last step fills whatever the interval, so the final subgradient multipliers are
            // tried too.
            evaluate(k % interval == 0 || k == m_settings.subgradientSteps);
            counted();
            if (m_lastWasLower) {
                withoutLower = 0;
            } else if (++withoutLower >= kPatience) {
                // The count restarts as well, giving each shorter length its own kPatience steps.
                theta *= 0.5;
                withoutLower = 0;
            }
            if (!mayGoOn())
                return false;
        }
        return false;
    }

    void coordinateSweeps() {
        // Restarts from the multipliers of the lowest bound, as the last subgradient step may have
        // ended on a worse one. The sweep is reset only after this, from these values.
        m_lambda = m_result.multipliers;
        CoordinateSweep sweep(m_relaxation);
        sweep.reset(m_lambda.data());
        // Set in advance for the case that the loop runs out; mayGoOn() or convergence overwrites
        // it.
        m_result.outcome = BoundOutcome::SweepLimit;
        for (int s = 0; s < m_settings.maxSweeps; ++s) {
            // An interrupted sweep is not evaluated; the result keeps the multipliers of the best
            // bound so far.
            if (!sweep.sweep(m_lambda.data(), [this] { return mayGoOn(); }))
                return;
            const double before = m_result.upperBound;
            evaluate(true);
            counted();
            // The gain is measured relative to the new bound: from 1000 to 999.5 with tolerance
            // 0.001 is 0.5 against 0.9995, so the search ends. A sweep without a lower bound gains
            // 0.
            if (!(before - m_result.upperBound
                  >= m_settings.sweepTolerance * m_result.upperBound)) {
                m_result.outcome = BoundOutcome::Converged;
                return;
            }
        }
    }

    LagrangianBound finish() {
        if (!m_filled) {
            m_lambda = m_result.multipliers;
            evaluate(true);
        }
        m_progress.write(m_result.iterations, m_result.upperBound, m_result.fillER);
        return std::move(m_result);
    }

    const Problem &m_problem;
    const LagrangianSettings m_settings;
    RunControl &m_run;
    const StopFlags m_stopFlags;
    LagrangianRelaxation m_relaxation;
    CheckedVector<double> m_lambda;
    CheckedVector<double> m_gradient;
    ProgressLog m_progress;
    LagrangianBound m_result;
    double m_bound = 0.0; ///< the last bound computed, without its margin
    bool m_lastWasLower = false;
    bool m_filled = false; ///< bestFill holds a fill
};

} // namespace

LagrangianBound minimiseLagrangianBound(const Problem &problem, int nAds,
                                        const LagrangianSettings &settings, RunControl &run,
                                        StopFlags stopFlags) {
    return BoundSearch(problem, nAds, settings, run, stopFlags).run();
}

std::string upperBoundText(double upperBound) { return fixedText(roundedUp(upperBound, 100.0), 2); }

std::string revenueText(double er) { return fixedText(er, 2); }

std::string gapText(double er, double upperBound) {
    // A percentage of the upper bound; a bound of 0 or less yields 0 instead of a division by
    // zero. A revenue of 990 under a bound of 1000 is 1 percent, printed as 1.0001 because of the
    // upward rounding.
    const double gap = upperBound > 0.0 ? 100.0 * (upperBound - er) / upperBound : 0.0;
    return fixedText(roundedUp(gap, 10000.0), 4);
}

} // namespace assignment
