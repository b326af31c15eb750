// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/thread_count.h"

#include "plugin/support/run_control.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

const int g_maximumThreads = omp_get_max_threads();

// What the last run found it could start; INT_MAX when it could start all it wanted.
std::atomic<int> g_startable{INT_MAX};

int allowedThreads(int limit) {
    return limit >= 1 && limit < g_maximumThreads ? limit : g_maximumThreads;
}

} // namespace

int runThreadCount(int limit) {
    return std::min(allowedThreads(limit), g_startable.load(std::memory_order_relaxed));
}

int startableThreads(int wanted) {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(std::max(wanted - 1, 0)));
    // Each one waits, so the count is of threads alive together, as a team's are.
    const auto wait = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return done; });
    };
    for (int i = 1; i < wanted; ++i) {
        try {
            threads.emplace_back(wait);
        } catch (const std::system_error &) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    released.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    return int(threads.size()) + 1;
}

int prepareRunThreads(int limit, RunControl &run) {
    omp_set_max_active_levels(1);
    const int wanted = allowedThreads(limit);
    const int threads = startableThreads(wanted);
    g_startable.store(threads < wanted ? threads : INT_MAX, std::memory_order_relaxed);
    if (threads < wanted)
        run.log(kLogWarning,
                "WARNING only " + std::to_string(threads) + " of " + std::to_string(wanted)
                    + " threads could be started: the run goes on with " + std::to_string(threads)
                    + " (a clustering's last digits may depend on the thread count)");
    if (threads > 1) {
        // Started now, while the probe's stacks are just free: the operator's allocations that
        // follow cannot take their place. The runtime keeps these threads for later regions. (A
        // region with nothing to do would be left out by the compiler.)
        std::atomic<int> joined{0};
#pragma omp parallel num_threads(threads)
        joined.fetch_add(1, std::memory_order_relaxed);
    }
    return threads;
}
