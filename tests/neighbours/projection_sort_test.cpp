// SPDX-License-Identifier: LicenseRef-Koralith
// The projections' sort on threads against the host's sort on one.
#include "neighbours/core/projection_sort.h"
#include "neighbours/core/stable_rank.h"
#include "plugin/contract/sorting/sorting.h"
#include "tests/support/test_random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace neighbours;
using test_support::TestRandom;

namespace {

// Each key is first drawn at random, and a kind without a branch of its own, such as "uniform",
// gets values between -3 and 3. The later kinds then overwrite all or some of those draws, so they
// still advance the shared generator by n keys.
std::vector<double> keysOf(const char *kind, int n, TestRandom &random) {
    std::vector<double> keys(n);
    const std::string name = kind;
    for (double &key : keys) {
        if (name == "wide")
            key = (random.uniform() < 0.5 ? -1 : 1) * std::pow(10.0, random.uniform(-300, 300));
        else if (name == "ties")
            key = random.integer(-20, 20) * 0.25;
        else
            key = random.uniform(-3, 3);
    }
    if (name == "equal")
        keys.assign(n, 1.5);
    // The special keys need distinct places, so at sizes 0, 1 and 2 this kind stays plain uniform;
    // at 1000 they land at 0 and 500.
    if (name == "infinities" && n > 2) {
        keys[0] = std::numeric_limits<double>::infinity();
        keys[n / 2] = -std::numeric_limits<double>::infinity();
    }
    // The two zeros compare equal though their bits differ, and NaN is unordered against every
    // key.
    if (name == "negative zero and NaN" && n > 2) {
        keys[1] = -0.0;
        keys[2] = 0.0;
        keys[n - 1] = std::numeric_limits<double>::quiet_NaN();
    }
    return keys;
}

} // namespace

// The values start as 0 to n - 1, so after sorting they hold the permutation, and comparing them
// also checks the order among equal keys.
TEST(ProjectionSort, SameKeysAndValuesAsTheHostSort) {
    TestRandom random(4);
    for (const char *kind :
         {"uniform", "wide", "ties", "equal", "infinities", "negative zero and NaN"}) {
        for (int n : {0, 1, 2, 1000, 300000}) {
            const std::vector<double> keys = keysOf(kind, n, random);
            std::vector<double> expectedKeys = keys;
            std::vector<int> expectedValues(n);
            std::iota(expectedValues.begin(), expectedValues.end(), 0);
            sortDoubleInt(expectedKeys.data(), expectedValues.data(), 0, n);
            for (int threads : {1, 2, 7, 16}) {
                SCOPED_TRACE(testing::Message()
                             << kind << ", " << n << " keys, " << threads << " threads");
                std::vector<double> sortedKeys = keys;
                std::vector<int> values(n);
                std::iota(values.begin(), values.end(), 0);
                // The division rounds down, so one more double covers the remainder: 20 bytes
                // would give 2 + 1 doubles, 24 bytes.
                std::vector<double> workArea(projectionSortBytes(n) / sizeof(double) + 1);
                sortProjections(sortedKeys.data(), values.data(), n, threads, workArea.data());
                ASSERT_EQ(values, expectedValues);
                // Bit for bit: zeros keep their signs, NaN its payload.
                ASSERT_TRUE(
                    n == 0
                    || std::memcmp(sortedKeys.data(), expectedKeys.data(), n * sizeof(double))
                           == 0);
            }
        }
    }
}

TEST(ProjectionSort, LeavesTheRunsThreadsRunning) {
    // OpenMP's runtime ends the threads a team smaller than the last leaves out and starts them
    // again for the next region of the run's size: a system short of threads, or of address space
    // for their stacks, may then refuse them, which ends the process. Too few keys for more than
    // two threads to share must leave the run's eight as they are.
    const auto processThreads = [] {
        return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                 std::filesystem::directory_iterator()));
    };
    TestRandom random(5);
    const int n = 150000;
    std::vector<double> keys = keysOf("uniform", n, random);
    std::vector<int> values(n);
    std::iota(values.begin(), values.end(), 0);
    std::vector<double> workArea(projectionSortBytes(n) / sizeof(double) + 1);
    // A thread of its own, as a run has: the runtime keeps a team's threads for the thread that
    // started it.
    std::thread run([&] {
        std::atomic<int> started{0};
#pragma omp parallel num_threads(8)
        started.fetch_add(1);
        const int before = processThreads();
        sortProjections(keys.data(), values.data(), n, 8, workArea.data());
        indexAtStableRank(keys.data(), n, n / 2, 8);
        // A thread the runtime lets go ends soon after.
        for (int wait = 0; wait < 20; ++wait) {
            ASSERT_EQ(processThreads(), before);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    run.join();
}
