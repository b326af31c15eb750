// SPDX-License-Identifier: LicenseRef-Koralith
// The progress lines of a search that fills neighbour lists, counted from every thread.
#pragma once

#include "plugin/support/run_control.h"

#include <atomic>
#include <string>

namespace neighbours {

/// Counts the rows a search has done, from any number of threads, and reports every 10000th as
/// computeNeighbourLists does: the line "   Distances i/n computed" and completion 10. The count
/// is read again after it is raised, so two threads may report the same value, or a multiple may
/// be passed over, as with the projection index.
class ListProgress {
public:
    static constexpr int kEvery = 10000;

    ListProgress(RunControl &run, int rowCount) : m_run(run), m_rowCount(rowCount) {}

    /// One more row done.
    void rowDone() {
        const int done = m_done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (done % kEvery != 0)
            return;
        m_run.log(kLogInformation, "   Distances " + std::to_string(done) + "/"
                                       + std::to_string(m_rowCount) + " computed");
        m_run.setCompletion(10);
    }
    int done() const { return m_done.load(std::memory_order_relaxed); }

private:
    RunControl &m_run;
    int m_rowCount;
    alignas(64) std::atomic<int> m_done{0}; // on a line of its own: every row writes it
};

} // namespace neighbours
