// SPDX-License-Identifier: LicenseRef-Koralith
// The KNN search when several ranks share the run, each with a part of the input rows: the
// ranks agree on the rows' numbers, then search together, each for its own rows.
#include "neighbours/knn_run.h"

#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_index.h"
#include "plugin/contract/action_item.h"
#include "plugin/frame/machine_memory.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/collectives.h"
#include "plugin/support/random.h"
#include "plugin/support/thread_count.h"

#include <cstring>

namespace {

// What a rank's stored rows give the others: the variables, then the filters' bytes.
std::vector<char> packRows(const neighbours::RowStorage &rows, const neighbours::RowFlags &from,
                           const neighbours::RowFlags &to) {
    const int count = rows.rowCount();
    const std::size_t floats = std::size_t(rows.variableCount()) * sizeof(float);
    std::vector<char> packed(std::size_t(count) * (floats + 2));
    char *at = packed.data();
    for (int i = 0; i < count; ++i, at += floats)
        std::memcpy(at, rows.row(i), floats);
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
    m_rows = neighbours::RowStorage(int(m_parameters.variables.size()), m_parameters.blockSize);
}

bool KnnRun::searchAcrossRanks(ActionItem &op) {
    OperatorRunControl control(op);
    Collectives &ranks = control.ranks();
    // A rank that failed or was stopped while reading stops them all.
    if (!ranks.agree(op.runStatus.load() == kRunRunning))
        return true;
    m_rowCount = m_rows.rowCount();
    const RankPrefix prefix = prefixOfRanks(ranks, m_rowCount);
    m_firstRow = int(prefix.before);
    if (prefix.total == 0)
        return false; // every row was dropped: nothing to search, no output
    if (prefix.total > 2147483647) {
        failRun(op, QStringLiteral("\nERROR the ranks hold %1 rows; a search takes at most "
                                   "2147483647")
                        .arg(prefix.total));
        return true;
    }
    const int total = int(prefix.total);
    const bool stopped = m_parameters.distributedSearch == 1 ? searchSharded(op, total)
                                                             : searchReplicated(op, total);
    return !ranks.agree(!stopped && op.runStatus.load() == kRunRunning);
}

void KnnRun::gatherRows(Collectives &ranks, neighbours::RowStorage &rows,
                        neighbours::RowFlags &from, neighbours::RowFlags &to) {
    const std::vector<char> mine = packRows(m_rows, m_fromFilter, m_toFilter);
    std::vector<char> all;
    std::vector<std::size_t> offsets;
    ranks.allGather(mine.data(), mine.size(), all, offsets);
    const int nVariables = m_rows.variableCount();
    const std::size_t floats = std::size_t(nVariables) * sizeof(float);
    const bool hasFrom = !m_parameters.from.isEmpty();
    const bool hasTo = !m_parameters.to.isEmpty();
    if (hasFrom)
        from.reserveFirstChunk();
    if (hasTo)
        to.reserveFirstChunk();
    for (int r = 0; r + 1 < int(offsets.size()); ++r) {
        const char *at = all.data() + offsets[std::size_t(r)];
        const int count
            = int((offsets[std::size_t(r) + 1] - offsets[std::size_t(r)]) / (floats + 2));
        for (int i = 0; i < count; ++i, at += floats)
            std::memcpy(rows.appendRow(), at, floats);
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
    const int threads = prepareRunThreads(p.ncpu);
    const neighbours::Distance distance = neighbours::Distance::ofDefinition(p.distanceDefinition);
    const bool earth = distance.kind() == neighbours::DistanceKind::EarthKm;
    const QString tooLarge = machineMemoryError(
        QStringLiteral("the search over %1 rows with m %2 and k %3, held by every rank")
            .arg(totalRows)
            .arg(p.m)
            .arg(p.k),
        neighbours::neighbourSearchBytes(totalRows, p.m, p.k, threads, earth)
            + double(totalRows) * neighbours::paddedFloats(int(p.variables.size())) * 4);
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
    settings.firstRow = m_firstRow;
    settings.rowCount = m_rowCount;
    computeNeighbourLists(index, settings, control, m_lists);
    logCandidateLimit(control);
    m_rows.releaseRowPointers();
    return false;
}

bool KnnRun::searchSharded(ActionItem &op, int totalRows) {
    return searchReplicated(op, totalRows);
}
