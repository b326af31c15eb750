// SPDX-License-Identifier: LicenseRef-Koralith
#include "reduction/core/smart_centers.h"

#include "neighbours/core/distance_types.h"
#include "neighbours/core/thread_share.h"
#include "plugin/support/random.h"
#include "plugin/support/run_control.h"
#include "reduction/core/clustering_work.h"
#include "reduction/core/distance_draw.h"
#include "reduction/core/team_barrier.h"

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace reduction {

namespace {

/// What the whole team does next; thread 0 decides it between two barriers.
enum class Step {
    MeasureFirst,    ///< every row's distance to centre 0
    WeighCandidate,  ///< the potential with the candidate in centre k added
    AssignCandidate, ///< centre k takes the rows nearer to it than to their centre
    End
};

/// One thread's rows in each step. Each sums its distances in row order and keeps their largest,
/// as the threads of a statically scheduled loop would, so that the potential, added thread by
/// thread afterwards, is that of such a loop. Passes that change the distances also leave the
/// sums of their blocks for the next draw.
template <class Distance> class ShareWork {
public:
    ShareWork(ClusteringWork &work, DistanceDraw &draw, int team, int thread, Distance distance)
        : m_work(work), m_draw(draw), m_share(work.share(team, thread)), m_thread(thread),
          m_distance(distance) {}

    void run(Step step, int k) {
        switch (step) {
        case Step::MeasureFirst:
            measureToFirstCentre();
            break;
        case Step::WeighCandidate:
            weighCentre(k);
            break;
        case Step::AssignCandidate:
            assignToCentre(k);
            break;
        case Step::End:
            break;
        }
    }

private:
    void measureToFirstCentre() {
        const FloatRows &rows = m_work.rows;
        const float *centre = m_work.centres.row(0);
        double *distances = m_work.distances.data();
        int *segments = m_work.segments.data();
        double potential = 0.0;
        double largest = 0.0;
        m_draw.sumBlocks(m_thread, [&](int begin, int end) {
            double sum = 0.0;
            for (int r = begin; r < end; ++r) {
                const double d = m_distance(rows.variableCount, rows.rows[r], centre);
                distances[r] = d;
                segments[r] = 0;
                potential += d;
                sum += d;
                largest = std::max(largest, d);
            }
            return sum;
        });
        m_work.threadSums[m_thread] = potential;
        m_work.threadMaxima[m_thread] = largest;
    }

    // The sum of min(distance, distance to k); nothing changes.
    void weighCentre(int k) {
        const FloatRows &rows = m_work.rows;
        const float *centre = m_work.centres.row(k);
        const double *distances = m_work.distances.data();
        double potential = 0.0;
        for (int r = m_share.begin; r < m_share.end; ++r)
            potential
                += std::min(distances[r], m_distance(rows.variableCount, rows.rows[r], centre));
        m_work.threadSums[m_thread] = potential;
    }

    void assignToCentre(int k) {
        const FloatRows &rows = m_work.rows;
        const float *centre = m_work.centres.row(k);
        double *distances = m_work.distances.data();
        int *segments = m_work.segments.data();
        double potential = 0.0;
        double largest = 0.0;
        m_draw.sumBlocks(m_thread, [&](int begin, int end) {
            double sum = 0.0;
            for (int r = begin; r < end; ++r) {
                const double d = m_distance(rows.variableCount, rows.rows[r], centre);
                if (d < distances[r]) {
                    distances[r] = d;
                    segments[r] = k;
                }
                potential += distances[r];
                sum += distances[r];
                largest = std::max(largest, distances[r]);
            }
            return sum;
        });
        m_work.threadSums[m_thread] = potential;
        m_work.threadMaxima[m_thread] = largest;
    }

    ClusteringWork &m_work;
    DistanceDraw &m_draw; ///< keeps the sums of the share's blocks
    const neighbours::ThreadShare<int> m_share;
    const int m_thread;
    const Distance m_distance;
};

/// The serial part of the seeding, run by thread 0 while the others wait: the draws, the choice
/// among candidates, the log, the stop and the end. After each step of the team it says the next.
class SeedingLead {
public:
    SeedingLead(ClusteringWork &work, const DistanceDraw &draw, RunControl &run)
        : m_work(work), m_draw(draw), m_run(run) {}

    Step step() const { return m_step; }
    /// Whether the team has every thread asked for (across ranks each one's share is needed).
    void setTeamWhole(bool whole) { m_teamWhole = whole; }
    int centre() const { return m_k; }
    Outcome outcome() const { return m_outcome; }

    /// Decides the step after the one the team has just finished.
    void advance() {
        switch (m_step) {
        case Step::MeasureFirst:
            if (m_work.ranks.distributed() && !m_work.ranks.agree(m_teamWhole)) {
                if (!m_teamWhole)
                    m_run.log(kLogError, "\nERROR not every thread asked for started; across "
                                         "ranks every thread is needed");
                end(Outcome::Stopped);
                break;
            }
            m_work.potential = m_work.sumOfThreadSums();
            m_work.maxMyDist = m_work.largestThreadMaximum();
            m_work.count = m_work.capacity;
            beginCentre(1);
            break;
        case Step::WeighCandidate:
            weighed();
            break;
        case Step::AssignCandidate:
            placed();
            break;
        case Step::End:
            break;
        }
    }

private:
    int tries() const { return m_work.settings.smartRetry; }

    void end(Outcome outcome) {
        m_outcome = outcome;
        m_step = Step::End;
    }

    // Draws one candidate row into centre k; -1 when no row is left at a distance above 0.
    int drawCandidate() {
        const int row = m_draw.pick(m_work.ranks, m_work.distances.data(), m_work.potential,
                                    genrandReal(), m_work.settings.part.firstRow, m_work.totalRows);
        if (row >= 0)
            m_work.setCentreFromRow(m_k, row);
        return row;
    }

    void beginCentre(int k) {
        m_k = k;
        if (k >= m_work.capacity) {
            end(Outcome::Completed);
            return;
        }
        m_attempt = 0;
        m_bestRow = -1;
        m_candidateRow = drawCandidate();
        if (m_candidateRow < 0) {
            m_work.count = k;
            end(Outcome::Completed);
            return;
        }
        m_step = tries() < 2 ? Step::AssignCandidate : Step::WeighCandidate;
    }

    void weighed() {
        const double potential = m_work.sumOfThreadSums();
        if (m_bestRow < 0 || potential < m_bestPotential) {
            m_bestRow = m_candidateRow;
            m_bestPotential = potential;
        }
        if (++m_attempt < tries()) {
            if (!m_work.ranks.agree(m_run.running())) {
                end(Outcome::Stopped);
                return;
            }
            m_candidateRow = drawCandidate();
            if (m_candidateRow < 0) {
                m_work.count = m_k;
                end(Outcome::Completed);
            }
            return;
        }
        m_work.setCentreFromRow(m_k, m_bestRow);
        m_step = Step::AssignCandidate;
    }

    void placed() {
        // With several candidates the potential is the best one's, as weighed.
        m_work.potential = tries() < 2 ? m_work.sumOfThreadSums() : m_bestPotential;
        m_work.maxMyDist = m_work.largestThreadMaximum();
        if (m_k % 100 == 0) {
            m_run.log(kLogInformation, "   Center " + std::to_string(m_k) + "/"
                                           + std::to_string(m_work.capacity)
                                           + " placed - Potential: " + logNumber(m_work.potential)
                                           + " - Max_My_Dist=" + logNumber(m_work.maxMyDist));
        }
        if (m_work.maxMyDist < m_work.settings.maxDistance) {
            m_work.count = m_k + 1;
            end(Outcome::Completed);
            return;
        }
        if (!m_work.ranks.agree(m_run.running())) {
            end(Outcome::Stopped);
            return;
        }
        beginCentre(m_k + 1);
    }

    ClusteringWork &m_work;
    const DistanceDraw &m_draw;
    RunControl &m_run;
    Step m_step = Step::MeasureFirst;
    Outcome m_outcome = Outcome::Completed;
    int m_k = 0;
    int m_attempt = 0;
    int m_candidateRow = -1;
    int m_bestRow = -1; // the table's row number
    double m_bestPotential = 0.0;
    bool m_teamWhole = true;
};

} // namespace

Outcome placeSmartCenters(ClusteringWork &work, int retry, RunControl &run) {
    run.log(kLogInformation, "Starting Smart Centers (Global Retry=" + std::to_string(retry) + ")");
    const FloatRows &rows = work.rows;
    const int first = static_cast<int>(genrandReal() * work.totalRows);
    work.setCentreFromRow(0, first);
    work.clearThreadResults();

    DistanceDraw draw(rows.count);
    SeedingLead lead(work, draw, run);
    TeamBarrier barrier;
    // One region for the whole seeding: a fork and a join per centre would cost more than the
    // centre's own work once there are many centres and threads.
    neighbours::withDistanceType(work.settings.distance, [&](auto distance) {
#pragma omp parallel num_threads(work.settings.threadCount)
        {
            const int thread = omp_get_thread_num();
#pragma omp single
            {
                const int team = omp_get_num_threads();
                barrier.setTeamSize(team);
                std::vector<neighbours::ThreadShare<int>> shares;
                for (int t = 0; t < team; ++t)
                    shares.push_back(work.share(team, t));
                draw.shareAmong(shares);
                lead.setTeamWhole(team == work.settings.threadCount);
            }
            ShareWork<decltype(distance)> share(work, draw, omp_get_num_threads(), thread,
                                                distance);
            for (Step step = Step::MeasureFirst; step != Step::End;) {
                share.run(step, lead.centre());
                barrier.wait();
                if (thread == 0)
                    lead.advance();
                barrier.wait();
                step = lead.step();
            }
        }
    });
    return lead.outcome();
}

} // namespace reduction
