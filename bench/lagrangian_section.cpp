// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/lagrangian_section.h"

#include "bench/assignment_instances.h"
#include "bench/lagrangian_runs.h"

#include <cstdio>

namespace bench {

namespace {

// One fixed seed for all shapes, so repeated benches and all runs of a shape work on the same
// instance.
constexpr std::uint32_t kInstanceSeed = 20241224u;
/// cbc proves the strong model's optimum for instances up to this many customers.
constexpr int kCbcCustomers = 10000;
/// The goals: the share of the reference to reach, within a tenth of cbc's time or these times.
constexpr double kGoalShare = 0.995;
// These apply above kCbcCustomers, where cbc does not run and gives no time to take a tenth of.
constexpr double kGoalSecondsOneProduct = 10.0;
constexpr double kGoalSecondsOtherwise = 30.0;

// Settles the reference first, since the goal and every percentage depend on it, then runs the
// operator in its variants and prints a row for each.
void runShape(const InstanceShape &shape) {
    const GeneratedInstance instance = generateInstance(shape, kInstanceSeed);
    std::printf("%s: C=%d P=%d X=%d, capacity %.1f x C x X\n", shape.name, shape.customers,
                shape.products, shape.nAds, shape.capacityShare);
    std::fflush(stdout);

    Reference reference;
    if (shape.customers <= kCbcCustomers) {
        // Lives only in this block, so the loaded copy is gone before the operator runs begin.
        const LoadedInstance loaded(instance);
        reference = cbcReference(loaded, shape.nAds);
        printReference(reference);
        // For X = 1 the network simplex is printed as a second peer, but cbc's answer remains the
        // reference. Above the limit the simplex becomes the reference, and for larger X none is
        // set yet.
        if (shape.nAds == 1)
            printReference(transportInChild(instance));
    } else if (shape.nAds == 1) {
        reference = transportInChild(instance);
        printReference(reference);
    }

    const OperatorRun simple = operatorInChild(instance, true, 0);
    // Reached when no peer ran or when the one that ran gave no proof. Only the name and ER are
    // replaced; the peer's seconds still set the goal below.
    if (!reference.exact) {
        std::snprintf(reference.peer, sizeof reference.peer, "the bound");
        reference.er = simple.upperBound;
    }
    // A cbc solve of 120 s, for example, sets a goal of 12 s.
    const double goalSeconds = shape.customers <= kCbcCustomers ? reference.seconds / 10.0
                               : shape.nAds == 1                ? kGoalSecondsOneProduct
                                                                : kGoalSecondsOtherwise;
    char goal[240];
    const bool met = simple.feasible && simple.er >= kGoalShare * reference.er
                     && simple.totalSeconds <= goalSeconds;
    // The returned length is where the gap text is appended below. This part stays far below the
    // 240 bytes, so the remaining size computed from it cannot wrap around.
    const int used
        = std::snprintf(goal, sizeof goal, "  goal >= %.1f %% of %s in <= %.2f s: %s%s",
                        100.0 * kGoalShare, reference.peer, goalSeconds, met ? "met" : "NOT met",
                        simple.feasible ? "" : " (infeasible table)");
    // The logged gap is measured against the bound; against a proved optimum it must not be less
    // than the true one.
    if (reference.exact) {
        // With an optimum of 1000 and a run reaching 996 the true gap is 0.4 %: a logged 0.5 %
        // prints yes, a logged 0.3 % prints NO.
        const double trueGap = 100.0 * (reference.er - simple.er) / reference.er;
        std::snprintf(goal + used, sizeof goal - std::size_t(used),
                      "; gap logged %.4f %% >= true %.4f %%: %s", simple.loggedGap, trueGap,
                      simple.loggedGap >= trueGap ? "yes" : "NO");
    }

    // This row and the next are stages of the simple run, not runs of their own, so they pass 0
    // and show no memory.
    printRow("bound", simple.upperBound, reference.er, simple.boundSeconds, 0, "");
    printRow("flow start", simple.startER, reference.er, simple.startSeconds, 0, "");
    printRow("start, H 0", simple.er, reference.er, simple.totalSeconds, simple.peakKilobytes,
             goal);
    const OperatorRun complex = operatorInChild(instance, true, 1);
    printRow("start + H 1", complex.er, reference.er, complex.totalSeconds, complex.peakKilobytes,
             complex.feasible ? "" : "  (infeasible table)");
    const OperatorRun today = operatorInChild(instance, false, 0);
    printRow("today, simple", today.er, reference.er, today.totalSeconds, today.peakKilobytes,
             today.feasible ? "" : "  (infeasible table)");
    // The complex search from the greedy start takes minutes at 100,000 customers.
    if (shape.customers <= kCbcCustomers) {
        const OperatorRun todayComplex = operatorInChild(instance, false, 1);
        printRow("today, H 1", todayComplex.er, reference.er, todayComplex.totalSeconds,
                 todayComplex.peakKilobytes, todayComplex.feasible ? "" : "  (infeasible table)");
    }
}

} // namespace

void runLagrangianSection(const std::string &only) {
    // Each entry gives name, customers, products, X and capacity share. A share of 0.6 with 5000
    // customers and X = 3 means a capacity of 0.6 x 5000 x 3 = 9000.
    const InstanceShape shapes[] = {
        {"5k x 20, X=3, tight", 5000, 20, 3, 0.6},
        {"5k x 20, X=3, loose", 5000, 20, 3, 1.5},
        {"5k x 20, X=1, tight", 5000, 20, 1, 0.6},
        {"5k x 20, X=1, loose", 5000, 20, 1, 1.5},
        {"100k x 50, X=1, tight", 100000, 50, 1, 0.6},
        {"100k x 50, X=1, loose", 100000, 50, 1, 1.5},
        {"100k x 50, X=3, tight", 100000, 50, 3, 0.6},
        {"100k x 50, X=3, loose", 100000, 50, 3, 1.5},
    };
    std::printf(
        "Lagrangian start. Seconds of the operator rows count from its run's start (loading "
        "included), peak memory is each run's own; the bound and the flow's start come from "
        "the run of \"start, H 0\".\n  %-22s %14s  %11s  %10s  %11s\n",
        "", "ER (bound)", "% of ref.", "seconds", "peak");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; an empty string matches each name.
    for (const InstanceShape &shape : shapes)
        if (std::string(shape.name).rfind(only, 0) == 0)
            runShape(shape);
}

} // namespace bench
