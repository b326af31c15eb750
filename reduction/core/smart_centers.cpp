// SPDX-License-Identifier: LicenseRef-Koralith
#include "smart_centers.h"

#include "clustering_work.h"
#include "inline_distance.h"
#include "random.h"
#include "run_control.h"

#include <omp.h>

#include <algorithm>
#include <string>

namespace reduction {

namespace {

/// Every row's distance to centre 0, which becomes its segment; returns the potential.
template <class Distance> double measureToFirstCentre(ClusteringWork &work, Distance distance) {
    const FloatRows &rows = work.rows;
    const float *centre = work.centres.row(0);
    double *distances = work.distances.data();
    int *segments = work.segments.data();
    double *maxima = work.threadMaxima.data();
    double potential = 0.0;
    work.clearThreadMaxima();
#pragma omp parallel num_threads(work.settings.threadCount) reduction(+ : potential)
    {
        double largest = 0.0;
#pragma omp for schedule(static)
        for (int r = 0; r < rows.count; ++r) {
            const double d = distance(rows.variableCount, rows.rows[r], centre);
            distances[r] = d;
            segments[r] = 0;
            potential += d;
            largest = std::max(largest, d);
        }
        maxima[omp_get_thread_num()] = largest;
    }
    return potential;
}

/// What the potential would be with centre k added: the sum of min(distance, distance to k).
template <class Distance>
double potentialWithCentre(const ClusteringWork &work, int k, Distance distance) {
    const FloatRows &rows = work.rows;
    const float *centre = work.centres.row(k);
    const double *distances = work.distances.data();
    double potential = 0.0;
#pragma omp parallel for schedule(static) num_threads(work.settings.threadCount) \
    reduction(+ : potential)
    for (int r = 0; r < rows.count; ++r)
        potential += std::min(distances[r], distance(rows.variableCount, rows.rows[r], centre));
    return potential;
}

/// Gives centre k every row that is nearer to it than to its centre so far, records each thread's
/// largest distance afterwards and returns the new potential.
template <class Distance> double assignToCentre(ClusteringWork &work, int k, Distance distance) {
    const FloatRows &rows = work.rows;
    const float *centre = work.centres.row(k);
    double *distances = work.distances.data();
    int *segments = work.segments.data();
    double *maxima = work.threadMaxima.data();
    double potential = 0.0;
    work.clearThreadMaxima();
#pragma omp parallel num_threads(work.settings.threadCount) reduction(+ : potential)
    {
        double largest = 0.0;
#pragma omp for schedule(static)
        for (int r = 0; r < rows.count; ++r) {
            const double d = distance(rows.variableCount, rows.rows[r], centre);
            if (d < distances[r]) {
                distances[r] = d;
                segments[r] = k;
            }
            potential += distances[r];
            largest = std::max(largest, distances[r]);
        }
        maxima[omp_get_thread_num()] = largest;
    }
    return potential;
}

/// Draws one candidate row into centre k; -1 when no row is left at a distance above 0.
int drawCandidate(ClusteringWork &work, int k) {
    const int row
        = pickRowByDistance(work.distances.data(), work.rows.count, work.potential, genrandReal());
    if (row >= 0)
        work.centres.setRow(k, work.rows.rows[row]);
    return row;
}

enum class Placement { Placed, NoCandidate, Stopped };

/// Places centre k, weighing smartRetry candidates; a stop is honoured between two of them.
template <class Distance>
Placement placeCentre(ClusteringWork &work, int k, Distance distance, RunControl &run) {
    const int tries = work.settings.smartRetry;
    if (tries < 2) {
        if (drawCandidate(work, k) < 0)
            return Placement::NoCandidate;
        work.potential = assignToCentre(work, k, distance);
        return Placement::Placed;
    }
    int bestRow = -1;
    double bestPotential = 0.0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0 && !run.running())
            return Placement::Stopped;
        const int row = drawCandidate(work, k);
        if (row < 0)
            return Placement::NoCandidate;
        const double potential = potentialWithCentre(work, k, distance);
        if (bestRow < 0 || potential < bestPotential) {
            bestRow = row;
            bestPotential = potential;
        }
    }
    work.centres.setRow(k, work.rows.rows[bestRow]);
    assignToCentre(work, k, distance);
    work.potential = bestPotential;
    return Placement::Placed;
}

} // namespace

int pickRowByDistance(const double *distances, int n, double potential, double u) {
    double remaining = u * potential;
    for (int r = 0; r < n; ++r) {
        remaining -= distances[r];
        if (remaining < 0)
            return r;
    }
    for (int r = n - 1; r >= 0; --r) {
        if (distances[r] != 0)
            return r;
    }
    return -1;
}

Outcome placeSmartCenters(ClusteringWork &work, int retry, RunControl &run) {
    run.log(kLogInformation, "Starting Smart Centers (Global Retry=" + std::to_string(retry) + ")");
    const FloatRows &rows = work.rows;
    const int first = static_cast<int>(genrandReal() * rows.count);
    work.centres.setRow(0, rows.rows[first]);

    Outcome outcome = Outcome::Completed;
    neighbours::withDistance(work.settings.distance, [&](auto distance) {
        work.potential = measureToFirstCentre(work, distance);
        work.maxMyDist = work.largestThreadMaximum();
        work.count = work.capacity;
        for (int k = 1; k < work.capacity; ++k) {
            const Placement placement = placeCentre(work, k, distance, run);
            if (placement == Placement::Stopped) {
                outcome = Outcome::Stopped;
                return;
            }
            if (placement == Placement::NoCandidate) {
                work.count = k;
                return;
            }
            work.maxMyDist = work.largestThreadMaximum();
            if (k % 100 == 0) {
                run.log(kLogInformation, "   Center " + std::to_string(k) + "/"
                                             + std::to_string(work.capacity)
                                             + " placed - Potential: " + logNumber(work.potential)
                                             + " - Max_My_Dist=" + logNumber(work.maxMyDist));
            }
            if (work.maxMyDist < work.settings.maxDistance) {
                work.count = k + 1;
                return;
            }
            if (!run.running()) {
                outcome = Outcome::Stopped;
                return;
            }
        }
    });
    return outcome;
}

} // namespace reduction
