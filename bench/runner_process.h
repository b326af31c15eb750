// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run as a child process on a given number of processors: its time, peak memory and log.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct RunnerProcess {
    bool exited = false; ///< with status 0
    double seconds = 0.0;
    long peakKilobytes = 0;
    std::vector<std::string> log; ///< every line of its log, in order
};

/// Runs build-bench/bin/koralith-run (beside this program) with arguments and --log, on the
/// first `processors` processors this process may use and with OMP_NUM_THREADS at that number,
/// so that its reading, solving and writing all run on them.
RunnerProcess runKoralith(const std::vector<std::string> &arguments, int processors,
                          const std::string &logPath);

/// The processors this process may run on.
int availableProcessors();

} // namespace bench
