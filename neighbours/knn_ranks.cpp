// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN search when several ranks share the run, each with a part of the input rows: the
// ranks agree on the rows' numbers, then search together, each for its own rows.
#include "neighbours/knn_run.h"

#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_index.h"
#include "neighbours/core/neighbour_query.h"
#include "neighbours/core/shard_scan.h"
#include "plugin/contract/action_item.h"
#include "plugin/frame/machine_memory.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/collectives.h"
#include "plugin/support/random.h"
#include "plugin/support/thread_count.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// What a rank's stored rows give the others: the variables, then the filters' bytes.
std::vector<char> packRows(const neighbours::RowStorage &rows, const neighbours::RowFlags &from,
                           const neighbours::RowFlags &to) {
    // The layout is all rows' floats, then one from byte per row, then one to byte per row. Three
    // rows of 2 variables take 3 x 8 + 3 + 3 = 30 bytes. gatherRows() works the row count out from
    // that size, so the two must change together.
    const int count = rows.rowCount();
    const std::size_t floats = std::size_t(rows.variableCount()) * sizeof(float);
    std::vector<char> packed(std::size_t(count) * (floats + 2));
    char *at = packed.data();
    for (int i = 0; i < count; ++i, at += floats)
        std::memcpy(at, rows.row(i), floats);
    // A row the filter has no entry for is sent as 1, selected. With an empty filter that holds
    // for every row.
    for (int i = 0; i < count; ++i)
        *at++ = char(from.count() > i ? from[i] : 1);
    for (int i = 0; i < count; ++i)
        *at++ = char(to.count() > i ? to[i] : 1);
    return packed;
}

} // namespace

void KnnRun::startEmptyPart() {
    // Nothing to find columns in: what the other ranks find decides.
    m_firstCall = false;
    // The width matters even without rows: gatherRows() takes the variable count from m_rows to
    // split the bytes of the other ranks.
    m_rows = neighbours::RowStorage(int(m_parameters.variables.size()), m_parameters.blockSize);
}

// Returns true when the run must stop and false when it may go on, with the same answer on every
// rank. The calls on ranks are collective, so no rank may leave this path alone: the others would
// wait for it or pair its next call with the wrong one.
bool KnnRun::searchAcrossRanks(ActionItem &op) {
    OperatorRunControl control(op);
    Collectives &ranks = control.ranks();
    // A rank that failed or was stopped while reading stops them all.
    if (!ranks.agree(op.runStatus.load() == kRunRunning))
        return true;
    // Every rank holds the same parameters, so every rank refuses alike.
    if (KnnSearchMethod(m_parameters.searchMethod) != KnnSearchMethod::ProjectionIndex) {
        failRun(op, QStringLiteral("\nERROR searchMethod=%1 runs in one process; across ranks "
                                   "the projection index (searchMethod=0) searches, or start it "
                                   "without mpirun")
                        .arg(m_parameters.searchMethod));
        return true;
    }
    m_rowCount = m_rows.rowCount();
    const RankPrefix prefix = prefixOfRanks(ranks, m_rowCount);
    // The number of this rank's first row among the rows of all ranks; local row i is row
    // m_firstRow + i. If three ranks hold 5, 0 and 3 rows, their first rows are 0, 5 and 5.
    m_firstRow = int(prefix.before);
    if (prefix.total == 0)
        return false; // every row was dropped: nothing to search, no output
    // Row numbers are int throughout the search, so the total must fit one.
    if (prefix.total > 2147483647) {
        failRun(op, QStringLiteral("\nERROR the ranks hold %1 rows; a search takes at most "
                                   "2147483647")
                        .arg(prefix.total));
        return true;
    }
    const int total = int(prefix.total);
    const bool stopped = m_parameters.distributedSearch == 1 ? searchSharded(op, total)
                                                             : searchReplicated(op, total);
    // Either search may have stopped on this rank alone, so the ranks settle one common answer
    // before returning.
    return !ranks.agree(!stopped && op.runStatus.load() == kRunRunning);
}

void KnnRun::gatherRows(Collectives &ranks, neighbours::RowStorage &rows,
                        neighbours::RowFlags &from, neighbours::RowFlags &to) {
    const std::vector<char> mine = packRows(m_rows, m_fromFilter, m_toFilter);
    std::vector<char> all;
    std::vector<std::size_t> offsets;
    // Rank r's bytes lie from offsets[r] up to offsets[r + 1], so offsets has one entry more than
    // there are ranks.
    ranks.allGather(mine.data(), mine.size(), all, offsets);
    const int nVariables = m_rows.variableCount();
    const std::size_t floats = std::size_t(nVariables) * sizeof(float);
    // The parameters decide whether a filter exists, not the local filter, which is also empty on
    // a rank that read no rows.
    const bool hasFrom = !m_parameters.from.isEmpty();
    const bool hasTo = !m_parameters.to.isEmpty();
    if (hasFrom)
        from.reserveFirstChunk();
    if (hasTo)
        to.reserveFirstChunk();
    // With an empty offsets the loop does nothing; rows then stays short and searchReplicated()
    // notices by its row count.
    for (int r = 0; r + 1 < int(offsets.size()); ++r) {
        const char *at = all.data() + offsets[std::size_t(r)];
        const int count
            = int((offsets[std::size_t(r) + 1] - offsets[std::size_t(r)]) / (floats + 2));
        for (int i = 0; i < count; ++i, at += floats)
            std::memcpy(rows.appendRow(), at, floats);
        // The bytes are stepped over even when no from column is set, so that at reaches the to
        // bytes.
        for (int i = 0; i < count; ++i, ++at)
            if (hasFrom)
                from.append(static_cast<unsigned char>(*at));
        for (int i = 0; i < count; ++i, ++at)
            if (hasTo)
                to.append(static_cast<unsigned char>(*at));
    }
}

bool KnnRun::searchReplicated(ActionItem &op, int totalRows) {
    const KnnParameters &p = m_parameters;
    OperatorRunControl control(op);
    Collectives &ranks = control.ranks();
    const int threads = prepareRunThreads(p.ncpu, control);
    const neighbours::Distance distance = neighbours::Distance::ofDefinition(p.distanceDefinition);
    const bool earth = distance.kind() == neighbours::DistanceKind::EarthKm;
    // The estimate adds the gathered rows to the search's own needs, at 4 bytes a float: 1,000,000
    // rows padded to 4 floats add 16,000,000 bytes. It uses the total, not this rank's share,
    // because each rank stores all rows.
    const QString tooLarge = machineMemoryError(
        QStringLiteral("the search over %1 rows with m %2 and k %3, held by every rank")
            .arg(totalRows)
            .arg(p.m)
            .arg(p.k),
        neighbours::neighbourSearchBytes(totalRows, p.m, p.k, threads, earth)
            + double(totalRows) * neighbours::paddedFloats(int(p.variables.size())) * 4);
    // One rank short of memory stops them all, before any starts gathering. Only a rank that is
    // short reports the error.
    if (!ranks.agree(tooLarge.isNull())) {
        if (!tooLarge.isNull())
            failRun(op, tooLarge);
        return true;
    }

    // Every rank holds every row, in the order of one process, and builds the same index.
    neighbours::RowStorage all(int(p.variables.size()), p.blockSize);
    neighbours::RowFlags from;
    neighbours::RowFlags to;
    gatherRows(ranks, all, from, to);
    if (all.rowCount() != totalRows)
        return true; // the ranks left the gathering: another one failed
    // Seeding comes directly before the index is built, so its axes are drawn from the start of
    // the seed's sequence.
    seedRandom(p.seed);
    const neighbours::NeighbourIndex index(int(p.variables.size()), totalRows, all.rowPointers(),
                                           p.m, p.maxNeighbour, distance, p.optimisticStop,
                                           &control, threads);
    neighbours::NeighbourListSettings settings;
    settings.k = p.k;
    settings.minimumDistance = m_minimumDistance;
    settings.from = p.from.isEmpty() ? nullptr : &from;
    settings.to = p.to.isEmpty() ? nullptr : &to;
    settings.threadCount = threads;
    // The index covers all rows, but this rank asks only for rows m_firstRow to m_firstRow +
    // m_rowCount - 1.
    settings.firstRow = m_firstRow;
    settings.rowCount = m_rowCount;
    computeNeighbourLists(index, settings, control, m_lists);
    logCandidateLimit(control);
    m_rows.releaseRowPointers();
    return false;
}

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kBlockQueries = 16384; // query rows that visit the other shards together
constexpr int kAxisSample = 65536;   // rows at most that place the shard axis and the cuts

// A row's point: the row, or with the Earth distance the unit vector of its latitude and
// longitude, on which the shard axis is a straight line as the index's are.
std::vector<double> pointOf(const float *row, int variableCount, bool earth) {
    if (!earth)
        return std::vector<double>(row, row + variableCount);
    // Row order matters: latitude first, then longitude, in degrees. Latitude 0 and longitude 90
    // give (0, 1, 0), and longitudes 180 and -180 give the same point up to rounding, which plain
    // degrees would put far apart.
    const double latitude = double(row[0]) * kPi / 180;
    const double longitude = double(row[1]) * kPi / 180;
    return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
            std::sin(latitude)};
}

double squaredDistance(const std::vector<double> &a, const std::vector<double> &b) {
    // The sum stays squared: the callers only sort by it or use squares in placeOf(). b must be at
    // least as long as a.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// A row's place on the shard axis with its number: the order in which the shards cut.
struct Placed {
    // A position on the shard axis, except in sampledFarthest(), which puts a squared distance
    // here to sort by it.
    double place;
    int row;
    // Equal places are ordered by row number, which is unique, so the sorted order does not depend
    // on which rank held which row.
    bool operator<(const Placed &other) const {
        return place < other.place || (place == other.place && row < other.row);
    }
};

// One query row on its way through the other shards: its number, how many neighbours it has,
// its place, its row (padded, so that the distances may read it as a stored row), then its
// neighbours' distances and numbers. Records keep 16-byte multiples, so rows stay aligned.
class QueryRecords {
public:
    // The fixed part is 16 bytes: number, count and place. Each neighbour takes 12, a double and
    // an int. With a row of 16 bytes and k 10 that is 16 + 16 + 120 = 152, rounded up to 160.
    QueryRecords(int variableCount, int k)
        : m_k(k), m_rowBytes(std::size_t(neighbours::paddedFloats(variableCount)) * sizeof(float)),
          m_size((16 + m_rowBytes + std::size_t(k) * 12 + 15) / 16 * 16) {}

    std::size_t size() const { return m_size; }
    std::int32_t *id(char *record) const { return reinterpret_cast<std::int32_t *>(record); }
    int *found(char *record) const { return reinterpret_cast<int *>(record + 4); }
    double *place(char *record) const { return reinterpret_cast<double *>(record + 8); }
    float *row(char *record) const { return reinterpret_cast<float *>(record + 16); }
    // The doubles come before the ints: after an odd number of 4-byte ints they would not start at
    // a multiple of 8.
    double *distances(char *record) const {
        return reinterpret_cast<double *>(record + 16 + m_rowBytes);
    }
    int *neighbours(char *record) const {
        return reinterpret_cast<int *>(record + 16 + m_rowBytes + std::size_t(m_k) * 8);
    }
    // The result points into the record, so what ShardScan::improve() finds is written there and
    // travels on with the query.
    neighbours::ShardScan::Best best(char *record) const {
        return {m_k, found(record), distances(record), neighbours(record)};
    }

private:
    int m_k;
    std::size_t m_rowBytes;
    std::size_t m_size;
};

} // namespace

// Works in stages: draw an axis, cut it into one shard per rank, send each row to its shard, index
// the shard, pass the queries from shard to shard in rounds, and return the results to the ranks
// that read the rows. Each stage contains collective calls, so all ranks must go through them in
// the same order, even a rank with no rows or an empty shard.
bool KnnRun::searchSharded(ActionItem &op, int totalRows) {
    const KnnParameters &p = m_parameters;
    OperatorRunControl control(op);
    Collectives &ranks = control.ranks();
    const int threads = prepareRunThreads(p.ncpu, control);
    const int nVariables = int(p.variables.size());
    const neighbours::Distance distance = neighbours::Distance::ofDefinition(p.distanceDefinition);
    const bool earth = distance.kind() == neighbours::DistanceKind::EarthKm;
    const int rankCount = ranks.rankCount();
    const int me = ranks.rank();
    control.log(kLogInformation, "Starting Distance Computations");
    const std::vector<int> readFirst = gatherValues(ranks, &m_firstRow, 1);
    const auto readerOf = [&](int row) {
        // Takes the last rank whose first row is not beyond this one. With first rows 0, 5 and 5,
        // row 5 gives 3 - 1 = 2, passing over rank 1, which read nothing.
        return int(std::upper_bound(readFirst.begin(), readFirst.end(), row) - readFirst.begin())
               - 1;
    };

    // The shard axis, drawn as the index draws its first one (pivots at the 95 % point of the
    // distances), over a sample of rows that no rank count changes.
    const int stride = std::max(1, totalRows / kAxisSample);
    // Collective: all ranks must ask for the same row. The one that read it fills the point, and
    // the others receive it into a vector that already has the right length.
    const auto pointOfRow = [&](int row) {
        std::vector<double> point(std::size_t(earth ? 3 : nVariables), 0.0);
        if (readerOf(row) == me)
            point = pointOf(m_rows.row(row - m_firstRow), nVariables, earth);
        ranks.broadcast(point.data(), point.size() * sizeof(double), readerOf(row));
        return point;
    };
    const auto sampledFarthest = [&](const std::vector<double> &from) {
        std::vector<Placed> mine;
        // The sample goes by the row's number in the whole input, so it is the same for any split.
        // 131072 rows give a stride of 2, which takes rows 0, 2, 4 and so on, 65536 in all.
        for (int i = 0; i < m_rowCount; ++i)
            if ((m_firstRow + i) % stride == 0)
                mine.push_back({squaredDistance(pointOf(m_rows.row(i), nVariables, earth), from),
                                m_firstRow + i});
        std::vector<Placed> all = gatherValues(ranks, mine.data(), mine.size());
        std::sort(all.begin(), all.end());
        // Of 50 sampled rows, 0.95 x 50 = 47.5 picks entry 47, so the two farthest cannot become
        // the pivot. The index stays below the size for any sample that is not empty.
        return all.empty() ? 0 : all[std::size_t(0.95 * double(all.size()))].row;
    };
    seedRandom(p.seed);
    const std::vector<double> start = pointOfRow(int(genrandReal() * totalRows));
    const std::vector<double> pivotA = pointOfRow(sampledFarthest(start));
    const std::vector<double> pivotB = pointOfRow(sampledFarthest(pivotA));
    const double spanSquared = squaredDistance(pivotA, pivotB);
    const auto placeOf = [&](const float *row) {
        // Also true for NaN. All rows then share place 0, and the shards are cut by row number
        // alone.
        if (!(spanSquared > 0))
            return 0.0;
        const std::vector<double> point = pointOf(row, nVariables, earth);
        // The law of cosines gives the point's projection on the line from pivotA to pivotB,
        // measured from pivotA. With the pivots at 0 and 4, a point at 1 gives (1 + 16 - 9) / 8 =
        // 1.
        return (squaredDistance(point, pivotA) + spanSquared - squaredDistance(point, pivotB))
               / (2 * std::sqrt(spanSquared));
    };

    // Cuts at equal shares of the sample; every row goes to the rank of its shard.
    std::vector<Placed> placed(static_cast<std::size_t>(m_rowCount));
    std::vector<Placed> sample;
    for (int i = 0; i < m_rowCount; ++i) {
        placed[std::size_t(i)] = {placeOf(m_rows.row(i)), m_firstRow + i};
        if ((m_firstRow + i) % stride == 0)
            sample.push_back(placed[std::size_t(i)]);
    }
    std::vector<Placed> cuts = gatherValues(ranks, sample.data(), sample.size());
    std::sort(cuts.begin(), cuts.end());
    std::vector<Placed> bounds;
    // Four ranks and 8 sampled rows put the bounds at entries 2, 4 and 6. Without bounds all rows
    // go to shard 0.
    for (int s = 1; s < rankCount && !cuts.empty(); ++s)
        bounds.push_back(cuts[std::size_t(s) * cuts.size() / std::size_t(rankCount)]);
    const QueryRecords records(nVariables, p.k);
    std::vector<std::vector<char>> parts(static_cast<std::size_t>(rankCount));
    for (int i = 0; i < m_rowCount; ++i) {
        const Placed &at = placed[std::size_t(i)];
        // The shard is the number of bounds not greater than the row, so a row that is itself a
        // bound opens the next shard. Rows at one place can still be parted, by their numbers.
        const int shard = int(std::upper_bound(bounds.begin(), bounds.end(), at) - bounds.begin());
        std::vector<char> &part = parts[std::size_t(shard)];
        part.resize(part.size() + records.size());
        // Taken after the resize, which may move the buffer. The resize also zeroed the record, so
        // the row's padding is 0.
        char *record = part.data() + part.size() - records.size();
        *records.id(record) = at.row;
        // The filters travel in the count's place: bit 0 may be a neighbour, bit 1 gets them.
        *records.found(record) = (m_toFilter.count() > i && !m_toFilter.selected(i) ? 0 : 1)
                                 | (m_fromFilter.count() > i && !m_fromFilter.selected(i) ? 0 : 2);
        *records.place(record) = at.place;
        std::memcpy(records.row(record), m_rows.row(i), std::size_t(nVariables) * sizeof(float));
    }
    placed.clear();
    m_rows.release(); // this rank's rows live in their shards from here on
    std::vector<std::vector<char>> received;
    ranks.exchange(parts, received);
    parts.clear();

    // This rank's shard, in the order of the axis.
    std::vector<char> shard;
    for (const std::vector<char> &part : received)
        shard.insert(shard.end(), part.begin(), part.end());
    received.clear();
    const int count = int(shard.size() / records.size());
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[std::size_t(i)] = i;
    const auto recordAt = [&](int i) { return shard.data() + std::size_t(i) * records.size(); };
    // Sorts indices rather than the records, which can be large. It is the order the shards were
    // cut in, so the shards follow each other along the axis.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return Placed{*records.place(recordAt(a)), *records.id(recordAt(a))}
               < Placed{*records.place(recordAt(b)), *records.id(recordAt(b))};
    });
    // One block holds the whole shard; an empty shard asks for a block of 1.
    neighbours::RowStorage rows(nVariables, std::max(count, 1), MemoryOwner::Kernel);
    std::vector<double> places(static_cast<std::size_t>(count));
    std::vector<int> ids(static_cast<std::size_t>(count));
    std::vector<unsigned char> candidate(static_cast<std::size_t>(count));
    std::vector<unsigned char> searched(static_cast<std::size_t>(count));
    // From here on j numbers the shard's rows by their place, and rows, places, ids, candidate and
    // searched all share that index.
    for (int j = 0; j < count; ++j) {
        char *record = recordAt(order[std::size_t(j)]);
        std::memcpy(rows.appendRow(), records.row(record), std::size_t(nVariables) * sizeof(float));
        places[std::size_t(j)] = *records.place(record);
        ids[std::size_t(j)] = *records.id(record);
        candidate[std::size_t(j)] = (*records.found(record) & 1) != 0;
        searched[std::size_t(j)] = (*records.found(record) & 2) != 0;
    }
    // Swapping with a temporary frees the memory at once, where clear() would keep the capacity.
    std::vector<char>().swap(shard);
    std::vector<int>().swap(order);
    const float *const *shardRows = rows.rowPointers();

    double largestLongitude = 0;
    if (earth) {
        for (int j = 0; j < count; ++j)
            largestLongitude = std::max(largestLongitude, double(std::fabs(shardRows[j][1])));
        // The largest of all ranks is needed because queries from other shards visit this one, and
        // their longitudes may exceed its own.
        largestLongitude = largestOfRanks(ranks, largestLongitude);
    }
    const neighbours::ShardScan scan(distance, nVariables, shardRows, places.data(), ids.data(),
                                     candidate.data(), count, largestLongitude);
    // The shard's own index, as one process builds its index over every row.
    seedRandom(p.seed);
    std::unique_ptr<neighbours::NeighbourIndex> index;
    if (count > 0)
        index = std::make_unique<neighbours::NeighbourIndex>(nVariables, count, shardRows, p.m,
                                                             p.maxNeighbour, distance,
                                                             p.optimisticStop, &control, threads);
    // At least two candidates per axis, at most all rows. With maxNeighbour 30000 and m 1 the
    // limit is 30000 for 1,000,000 rows and 5000 for 5000 rows.
    const int candidateLimit = std::min(totalRows, std::max(p.maxNeighbour, 2 * std::max(p.m, 1)));

    // The results, as they come back to the ranks that read the rows.
    neighbours::allocateNeighbourLists(m_rowCount, p.k, m_lists);
    // Rounds up: 40000 rows make 3 blocks.
    const int ownBlocks = (count + kBlockQueries - 1) / kBlockQueries;
    const std::vector<int> blockCounts = gatherValues(ranks, &ownBlocks, 1);
    // All ranks run as many rounds as the largest shard needs, because the exchanges inside a
    // round need every rank. A rank whose blocks are used up passes an empty one along.
    const std::int64_t rounds
        = blockCounts.empty() ? 0 : *std::max_element(blockCounts.begin(), blockCounts.end());
    std::int64_t visits[2] = {0, 0}; // queries that came to a shard, and of them those searched
    // Each thread's query on the shard's index, made once for every round.
    std::vector<std::unique_ptr<neighbours::NeighbourQuery>> ownQueries(
        static_cast<std::size_t>(std::max(threads, 1)));
    for (int round = 0; round < rounds; ++round) {
        // Stopping is settled here, between rounds, so that no rank leaves in the middle of a
        // ring.
        if (!ranks.agree(control.running()))
            return true;
        // The block's own queries on this shard's index first.
        const int first = round * kBlockQueries;
        // Past the shard's end the block is empty: with 20000 rows, round 2 runs from 32768 to
        // 20000.
        const int last = std::min(count, first + kBlockQueries);
        std::vector<int> queries;
        for (int j = first; j < last; ++j)
            if (searched[std::size_t(j)])
                queries.push_back(j);
        std::vector<char> block(queries.size() * records.size());
#pragma omp parallel num_threads(threads) if (index != nullptr)
        {
            std::unique_ptr<neighbours::NeighbourQuery> &own = ownQueries[omp_get_thread_num()];
            // Excluding rows walks the whole shard, so each thread does it once and keeps its
            // query for later rounds. An empty shard has no index, but then there are no queries
            // either and own is not used.
            if (!own && index) {
                own = std::make_unique<neighbours::NeighbourQuery>(*index);
                for (int j = 0; j < count; ++j)
                    if (!candidate[std::size_t(j)])
                        own->exclude(j);
            }
            std::vector<int> found(std::size_t(p.k) + 1);
#pragma omp for schedule(dynamic, 64)
            for (int q = 0; q < int(queries.size()); ++q) {
                const int j = queries[std::size_t(q)];
                char *record = block.data() + std::size_t(q) * records.size();
                *records.id(record) = ids[std::size_t(j)];
                *records.place(record) = places[std::size_t(j)];
                std::memcpy(records.row(record), shardRows[j],
                            std::size_t(nVariables) * sizeof(float));
                double *distances = records.distances(record);
                const int got = neighbours::findNeighbours(*own, j, p.k, found.data(), distances,
                                                           m_minimumDistance, false);
                *records.found(record) = got;
                // found holds indices within this shard; ids turns them into row numbers that mean
                // the same on every rank.
                for (int i = 0; i < got; ++i)
                    records.neighbours(record)[i] = ids[std::size_t(found[std::size_t(i)])];
            }
        }
        // Then every other shard in turn, along the ring, each skipped where it cannot help.
        for (int step = 1; step < rankCount; ++step) {
            std::vector<char> visiting;
            ranks.ringExchange(block.data(), block.size(), visiting);
            // The block that arrived is worked on here and passed on in the next step, with its
            // improved lists.
            block.swap(visiting);
            const int visitors = int(block.size() / records.size());
            long long searchedHere = 0;
#pragma omp parallel for schedule(dynamic, 64) num_threads(threads) reduction(+ : searchedHere)
            for (int q = 0; q < visitors; ++q) {
                char *record = block.data() + std::size_t(q) * records.size();
                const neighbours::ShardScan::Best best = records.best(record);
                if (!scan.mayImprove(records.row(record), *records.place(record), best,
                                     p.optimisticStop))
                    continue;
                ++searchedHere;
                // A neighbour found here can shorten the k-th distance, so mayImprove() can rule
                // out more of the shards still ahead.
                scan.improve(records.row(record), *records.place(record), best, m_minimumDistance,
                             p.optimisticStop, candidateLimit);
            }
            visits[0] += visitors;
            visits[1] += searchedHere;
        }
        // The block's results go to the ranks that read its rows.
        parts.assign(std::size_t(rankCount), {});
        // The block held now was made by another rank, unless there is only one, so the row number
        // in each record decides where it goes.
        for (std::size_t at = 0; at + records.size() <= block.size(); at += records.size()) {
            char *record = block.data() + at;
            std::vector<char> &part = parts[std::size_t(readerOf(*records.id(record)))];
            part.insert(part.end(), record, record + records.size());
        }
        ranks.exchange(parts, received);
        for (std::vector<char> &part : received) {
            for (std::size_t at = 0; at + records.size() <= part.size(); at += records.size()) {
                char *record = part.data() + at;
                // Back to the local row number. Each row lies in one shard and one block, so its
                // result is written once.
                const int j = *records.id(record) - m_firstRow;
                const int found = *records.found(record);
                std::copy(records.distances(record), records.distances(record) + p.k,
                          m_lists.distances[j]);
                std::copy(records.neighbours(record), records.neighbours(record) + found,
                          m_lists.neighbours[j]);
                // The count fits a byte because a run accepts k only up to 255.
                m_lists.counts[j] = static_cast<unsigned char>(found);
            }
        }
        control.log(kLogInformation, "   Distances " + std::to_string(std::min(last, count)) + "/"
                                         + std::to_string(count) + " computed");
    }

    double potential = 0;
    for (int j = 0; j < m_rowCount; ++j) {
        double *distances = m_lists.distances[j];
        // L2 distances stay squared through all rounds, as the shards compare them; a root taken
        // earlier would mix the two scales. It comes before the sum below, which needs the written
        // distances.
        if (distance.writesSquareRoot())
            for (int i = 0; i < m_lists.counts[j]; ++i)
                distances[i] = std::sqrt(distances[i]);
        // Adds the first listed distance; a row without neighbours adds nothing.
        if (m_lists.counts[j] > 0)
            potential += distances[0];
    }
    ranks.sumIntegers(visits, 2);
    control.log(kLogInformation,
                "Sharded search: " + std::to_string(visits[1]) + " of " + std::to_string(visits[0])
                    + " visits of a query to another shard searched it (the others were skipped)");
    // candidateLimit is capped at totalRows, so the note is left out only when the limit reaches
    // all rows and optimisticStop is at least 1. The defaults, with 0.9, log it.
    if (p.optimisticStop < 1 || candidateLimit < totalRows)
        control.log(kLogInformation,
                    "The sharded search with optimisticStop below 1 or maxNeighbour below the "
                    "rows is approximate: its neighbours may differ from one process's");
    // Adding doubles in another order can round differently, so the ranks' sums are added in a
    // fixed one.
    control.log(kLogInformation, "Potential=" + logNumber(sumInRankOrder(ranks, &potential, 1)));
    return false;
}
