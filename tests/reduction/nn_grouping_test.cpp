// SPDX-License-Identifier: LicenseRef-Koralith
// The N-by-N regrouping: groups, numbering, stops, and the same groups whether removed rows stay
// in the index or the axes are compacted.
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_lists.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/random.h"
#include "reduction/core/arc_queue.h"
#include "reduction/core/nn_grouping.h"
#include "tests/reduction/arc_list_reference.h"
#include "tests/reduction/reduction_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace reduction;
using neighbours::NeighbourIndex;
using reduction_test::view;
using test_support::RecordingRunControl;
using test_support::RowMatrix;
using test_support::TestRandom;

namespace {

struct IndexConfig {
    int axes;
    int maxNeighbour;
    double optimisticStop;
};

NeighbourIndex buildIndex(const RowMatrix &rows, int definition, const IndexConfig &config,
                          int seed, int threads = 1) {
    seedRandom(seed);
    return NeighbourIndex(rows.variableCount(), rows.rowCount(), rows.rows(), config.axes,
                          config.maxNeighbour, neighbours::Distance::ofDefinition(definition),
                          config.optimisticStop, nullptr, threads);
}

CheckedVector<int> regroup(const RowMatrix &rows, int groupSize, int seed, int axes = 4,
                           RecordingRunControl *log = nullptr) {
    RecordingRunControl ownLog;
    GroupingSettings settings;
    settings.groupSize = groupSize;
    settings.axisCount = axes;
    seedRandom(seed);
    CheckedVector<int> segments;
    JoinedGroups groups;
    EXPECT_EQ(regroupRows(view(rows), settings, log ? *log : ownLog, segments, groups),
              Outcome::Completed);
    return segments;
}

std::map<int, int> segmentSizes(const CheckedVector<int> &segments) {
    std::map<int, int> sizes;
    for (int s : segments)
        ++sizes[s];
    return sizes;
}

} // namespace

TEST(ArcListReference, MergesFoundArcsBehindTheCurrentOne) {
    ArcArray arcs;
    for (float d : {1.0f, 2.0f, 3.0f, 3.0f, 3.0f, 5.0f})
        arcs.push_back({d, int(arcs.size()), 100});
    reduction_test::ArcListReference list(arcs);
    int current = 1; // the arc at distance 2
    const Arc found[] = {{3.0f, 9, 10}, {4.0f, 7, 8}};
    list.addFound(current, found, 2);
    EXPECT_EQ(current, -1);
    CheckedVector<int> order;
    for (int p = current; p < list.size(); ++p)
        order.push_back(list[p].from);
    // The current arc (from 1) first, then 3, 3, the found 3 (9) before the last old 3 (4), 4, 5.
    EXPECT_EQ(order, (CheckedVector<int>{1, 2, 3, 9, 4, 7, 5}));
}

// Without added arcs the queue is a stable sort by distance, whatever bits the distances hold:
// negative, both zeros, infinities and NaN (last), over spans of the key that each digit of its
// sort sees, and sorted on one thread or several.
TEST(ArcQueue, HandsOutInitialArcsInStableDistanceOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f, -1.5f, 1.5f, inf, -inf, nan, -nan, 1e-45f, 3e38f};
    for (int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        TestRandom random(seed);
        ArcArray arcs;
        // The last ones long enough for the sort to share its passes out among threads.
        const int n = seed > 10 ? 300000 : random.integer(0, 3000);
        for (int i = 0; i < n; ++i) {
            float d;
            if (random.uniform() < 0.2)
                d = special[random.integer(0, 9)];
            else if (seed % 2)
                d = float(random.integer(0, 50)); // many ties
            else
                d = float((random.uniform() - 0.3) * std::pow(10.0, random.integer(-30, 30)));
            arcs.push_back({d, i, 0});
        }
        ArcArray expected = arcs;
        std::stable_sort(expected.begin(), expected.end(), [](const Arc &a, const Arc &b) {
            // -0 and +0 equal, NaN after everything
            return a.distance < b.distance || (!std::isnan(a.distance) && std::isnan(b.distance));
        });
        ArcQueue queue(arcs, 7);
        for (const Arc &arc : expected) {
            ASSERT_FALSE(queue.empty());
            ASSERT_EQ(queue.pop().from, arc.from);
        }
        EXPECT_TRUE(queue.empty());
    }
}

// The queue hands out arcs in the order of the merge into one array, ties included, while queries
// add arcs at random, many of them at equal distances: halves from 0, whose keys span more than
// the queue's table of initial distances covers; neighbouring floats, which it covers whole; and
// distances over many orders of magnitude, whose keys differ in their high bits.
TEST(ArcQueue, HandsOutArcsInTheOrderOfTheInPlaceMerge) {
    enum Spread { Halves, NeighbouringFloats, Wide };
    for (int seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TestRandom random(seed);
        const Spread spread = seed <= 20 ? Halves : seed <= 30 ? Wide : NeighbouringFloats;
        const float ulp = std::ldexp(1.0f, -23); // between 1 and the next float
        // A distance at or above d.
        const auto longer = [&](float d) {
            if (random.uniform() < 0.5)
                return d;
            switch (spread) {
            case Halves:
                return d + 0.5f * float(random.integer(1, 3));
            case NeighbouringFloats:
                return d + ulp * float(random.integer(1, 3));
            case Wide:
                break;
            }
            return d * float(std::ldexp(1.0 + random.integer(0, 3), random.integer(0, 12)));
        };
        ArcArray arcs;
        const int n = spread == Wide ? random.integer(500, 2000) : random.integer(0, 300);
        for (int i = 0; i < n; ++i) {
            float d = float(std::ldexp(1.0 + random.integer(0, 7), random.integer(-40, 40)));
            if (spread == Halves)
                d = float(random.integer(0, 40)) * 0.5f;
            else if (spread == NeighbouringFloats)
                d = 1.0f + ulp * float(random.integer(0, 40));
            arcs.push_back({d, i, 0});
        }
        reduction_test::ArcListReference reference(arcs);
        ArcQueue queue(arcs, 1);
        int current = 0;
        int nextFrom = 100000;
        while (current < reference.size()) {
            ASSERT_FALSE(queue.empty());
            ASSERT_EQ(queue.position(), current);
            const Arc expected = reference[current];
            const Arc got = queue.pop();
            ASSERT_EQ(got.from, expected.from) << "position " << current;
            ASSERT_EQ(got.distance, expected.distance);
            if (nextFrom < 100000 + 2 * n && random.uniform() < 0.3) {
                // A query's arcs: longer than the current one, nearest first, often equal.
                Arc found[10];
                const int count = random.integer(0, 10);
                float d = expected.distance;
                for (int i = 0; i < count; ++i) {
                    d = longer(d);
                    if (i == 0 && d == expected.distance)
                        d = spread == Wide ? 2 * d : spread == Halves ? d + 0.5f : d + ulp;
                    found[i] = {d, nextFrom++, 1};
                }
                reference.addFound(current, found, count);
                queue.addFound(found, count);
            }
            ++current;
        }
        EXPECT_TRUE(queue.empty());
    }
}

// The whole arc pass gives the same groups when complete groups leave the index in place as when
// they are taken out of its axes.
TEST(Regrouping, SameGroupsWithRowsRemovedInPlace) {
    const RowMatrix rows = reduction_test::clusteredRows(3000, 4, 40, 3, 6.0);
    for (int definition : {0, 1, 3}) {
        for (int axes : {1, 4}) {
            for (int groupSize : {2, 3, 7}) {
                SCOPED_TRACE("distance " + std::to_string(definition) + " axes "
                             + std::to_string(axes) + " N " + std::to_string(groupSize));
                const IndexConfig config{axes, 300, 0.9};
                NeighbourIndex literal = buildIndex(rows, definition, config, 8);
                NeighbourIndex base = buildIndex(rows, definition, config, 8, 4);
                RecordingRunControl log;
                neighbours::NeighbourListSettings settings;
                settings.higherIndexOnly = true;
                neighbours::NeighbourLists lists;
                neighbours::computeNeighbourLists(base, settings, log, lists);
                const ArcArray arcs = arcsFromLists(lists);
                const CheckedVector<unsigned char> budgets(lists.counts, lists.counts + 3000);
                neighbours::freeNeighbourLists(lists);

                base.keepRemovedRowsInPlace();
                JoinedGroups expected, got;
                joinAlongArcs(3000, arcs, budgets, literal, groupSize, 1, log, expected);
                joinAlongArcs(3000, arcs, budgets, base, groupSize, 4, log, got);
                EXPECT_EQ(got.parents, expected.parents);
                EXPECT_EQ(got.potential, expected.potential);
                EXPECT_EQ(got.completeGroups, expected.completeGroups);
                EXPECT_GT(got.completeGroups, 3000 / groupSize / 2);
            }
        }
    }
}

TEST(Regrouping, FactorOneLeavesEveryRowInTheSingletonSegment) {
    const RowMatrix rows = reduction_test::uniformRows(200, 3, 2);
    const CheckedVector<int> segments = regroup(rows, 1, 0);
    EXPECT_EQ(segments, CheckedVector<int>(200, 0));
}

TEST(Regrouping, MutuallyNearestPairsBecomeSegmentsNumberedByRoot) {
    // Pairs (0, 5), (1, 3), (2, 4), (6, 7), far from one another.
    const float positions[] = {0.0f, 10.0f, 20.0f, 10.1f, 20.1f, 0.1f, 30.0f, 30.1f};
    RowMatrix rows(8, 2);
    for (int i = 0; i < 8; ++i) {
        rows.row(i)[0] = positions[i];
        rows.row(i)[1] = positions[i];
    }
    for (int axes : {1, 2}) {
        SCOPED_TRACE(axes);
        EXPECT_EQ(regroup(rows, 2, 0, axes), (CheckedVector<int>{0, 1, 2, 1, 2, 0, 3, 3}));
    }
}

TEST(Regrouping, GroupsNeverExceedTheFactor) {
    const RowMatrix rows = reduction_test::uniformRows(3000, 3, 12);
    for (int groupSize : {2, 3, 5, 10}) {
        SCOPED_TRACE(groupSize);
        RecordingRunControl log;
        const CheckedVector<int> segments = regroup(rows, groupSize, 4, 4, &log);
        int oversized = 0;
        int full = 0;
        for (const auto &[segment, size] : segmentSizes(segments)) {
            oversized += size > groupSize; // only the leftover singletons' segment may be
            full += size == groupSize;
        }
        EXPECT_LE(oversized, 1);
        EXPECT_GT(full, 3000 / groupSize / 2);
        // The last Potential line is the regrouping's own, after the kernel's.
        const auto lines = log.linesStartingWith("Potential=");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find(" - Mean Error="), std::string::npos);
    }
}

TEST(Regrouping, LogsEveryTenThousandGroups) {
    const RowMatrix rows = reduction_test::uniformRows(20002, 2, 31);
    RecordingRunControl log;
    regroup(rows, 2, 1, 2, &log);
    const auto lines = log.linesStartingWith("   Groups ");
    ASSERT_EQ(lines.size(), 1u);
    const std::string &line = lines[0];
    EXPECT_EQ(line.rfind("   Groups 10000/10001 created - Potential: ", 0), 0u);
    // The share of arcs processed: two significant digits, right-aligned in five places.
    const std::string tail = " - Processed Arcs: ";
    const auto at = line.find(tail);
    ASSERT_NE(at, std::string::npos);
    const std::string field = line.substr(at + tail.size());
    ASSERT_EQ(field.size(), 7u) << field;
    EXPECT_EQ(field.substr(5), " %");
    const double percent = std::stod(field.substr(0, 5));
    EXPECT_GT(percent, 0);
    EXPECT_LE(percent, 100); // 99.5 and more is written 1e+02
}

TEST(Regrouping, SameSeedGivesTheSameSegments) {
    const RowMatrix rows = reduction_test::uniformRows(2000, 4, 6);
    EXPECT_EQ(regroup(rows, 4, 3), regroup(rows, 4, 3));
}

TEST(Regrouping, StopsWhenTheRunIsStopped) {
    const RowMatrix rows = reduction_test::uniformRows(500, 2, 1);
    // Before the arc loop (during the lists), and inside it.
    for (long long polls : {10LL, 520LL}) {
        SCOPED_TRACE(polls);
        RecordingRunControl log(polls);
        GroupingSettings settings;
        settings.groupSize = 5;
        seedRandom(0);
        CheckedVector<int> segments;
        JoinedGroups groups;
        EXPECT_EQ(regroupRows(view(rows), settings, log, segments, groups), Outcome::Stopped);
        EXPECT_TRUE(segments.empty());
    }
}
