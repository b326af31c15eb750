// SPDX-License-Identifier: LicenseRef-Koralith
// DatasetReduction when several ranks share the run, each with a part of the input rows.
#include "reduction/reduction_run.h"

#include "neighbours/core/distance.h"
#include "neighbours/core/neighbour_lists.h"
#include "neighbours/core/thread_share.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/frame/machine_memory.h"
#include "plugin/frame/operator_run_control.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/collectives.h"
#include "plugin/support/random.h"
#include "plugin/support/thread_count.h"
#include "reduction/core/nn_grouping.h"

#include <cstring>

namespace {

// The run as one process sees it, for an algorithm that one rank runs alone.
class RankAlone final : public RunControl {
public:
    // Only the running state, the log and the completion value are passed on. The wrapper holds a
    // reference, so the wrapped control must outlive it.
    explicit RankAlone(RunControl &run) : m_run(run) {}
    bool running() const override { return m_run.running(); }
    void log(LogLevel level, const std::string &text) override { m_run.log(level, text); }
    void setCompletion(int value) override { m_run.setCompletion(value); }

private:
    RunControl &m_run;
};

// Rows as they travel between ranks: each row's variables, then its key's length (UTF-16 units)
// and units.
class RowPacker {
public:
    // Counted in bytes, not in variables: 3 variables give 12.
    explicit RowPacker(int variableCount) : m_floats(std::size_t(variableCount) * sizeof(float)) {}

    // Appends one record to packed, leaving what is there untouched. With 3 variables and the key
    // "AB" a record takes 12 + 4 + 4 = 20 bytes. No row count or variable count is written, so
    // sender and receiver must use the same number of variables.
    void add(std::vector<char> &packed, const float *row, const QString &key) const {
        const std::int32_t units = std::int32_t(key.size());
        const std::size_t at = packed.size();
        packed.resize(at + m_floats + sizeof units + std::size_t(units) * 2);
        // Copied bytewise because a record may start off a 4-byte boundary: after 3 variables and
        // a key of one unit the next record begins at byte 18.
        std::memcpy(packed.data() + at, row, m_floats);
        std::memcpy(packed.data() + at + m_floats, &units, sizeof units);
        std::memcpy(packed.data() + at + m_floats + sizeof units, key.utf16(),
                    std::size_t(units) * 2);
    }
    /// Appends the rows of packed to rows and their keys to keys.
    void unpack(const std::vector<char> &packed, neighbours::RowStorage &rows,
                KeyTexts &keys) const {
        // The records carry no count: each one's length leads to the next, and the loop ends where
        // the buffer does. packed must therefore hold whole records only.
        for (std::size_t at = 0; at < packed.size();) {
            std::memcpy(rows.appendRow(), packed.data() + at, m_floats);
            std::int32_t units = 0;
            std::memcpy(&units, packed.data() + at + m_floats, sizeof units);
            // This constructor copies the units, so the key outlives the packed buffer. Every
            // record has an even length, which keeps the units on the 2-byte boundary a QChar
            // needs.
            keys.append(QString(
                reinterpret_cast<const QChar *>(packed.data() + at + m_floats + sizeof units),
                units));
            at += m_floats + sizeof units + std::size_t(units) * 2;
        }
    }

private:
    std::size_t m_floats;
};

} // namespace

// Every rank must come through here and meet the agreements and exchanges in the same order, so a
// rank leaves early only on a result that all ranks share.
bool ReductionRun::dispatchAcrossRanks(ActionItem &op) {
    OperatorRunControl run(op);
    Collectives &ranks = run.ranks();
    // A rank that failed or was stopped while reading stops them all.
    if (!ranks.agree(op.runStatus.load() == kRunRunning))
        return true;
    // before counts the rows of the lower ranks, total those of all. Ranks holding 4, 0 and 3 rows
    // get before 0, 4 and 4, and total 7.
    const RankPrefix prefix = prefixOfRanks(ranks, m_rowCount);
    if (prefix.total == 0)
        return false; // no rows anywhere: no output
    // Row numbers are int from here on. The total is the same on every rank, so all of them refuse
    // together and no agreement is needed.
    if (prefix.total > 2147483647) {
        failRun(op, QStringLiteral("\nERROR the ranks hold %1 rows; a reduction takes at most "
                                   "2147483647")
                        .arg(prefix.total));
        return true;
    }
    seedRandom(m_parameters.seed);
    const int threads = prepareRunThreads(m_parameters.ncpu, run);
    const bool stopped = m_parameters.algo == kRegroupNByN
                             ? regroupOnRankZero(op, prefix.before, prefix.total, threads)
                             : clusterAcrossRanks(op, prefix.before, prefix.total, threads);
    // A rank that finished its own part still ends the run when another one stopped or failed;
    // otherwise some ranks would write rows of an incomplete result.
    return !ranks.agree(!stopped && op.runStatus.load() == kRunRunning);
}

bool ReductionRun::regroupOnRankZero(ActionItem &op, long long firstRow, long long totalRows,
                                     int threads) {
    OperatorRunControl run(op);
    Collectives &ranks = run.ranks();
    // The total fits an int: dispatchAcrossRanks() has refused larger ones.
    const int n = int(totalRows);
    const neighbours::Distance distance
        = neighbours::Distance::ofDefinition(m_parameters.distanceDefinition);
    QString tooLarge;
    if (ranks.rank() == 0) {
        run.log(kLogInformation, "The N-by-N regrouping runs on rank 0: the rows of every rank are "
                                 "gathered there");
        tooLarge = machineMemoryError(
            QStringLiteral("the regrouping of %1 rows with m %2 on rank 0")
                .arg(n)
                .arg(m_parameters.m),
            neighbours::neighbourSearchBytes(n, m_parameters.m, 10, threads,
                                             distance.kind() == neighbours::DistanceKind::EarthKm));
    }
    // Only rank 0 has checked the memory; the others vote with a null text, which counts as
    // consent. A refusal ends the run on every rank, but is reported by rank 0 alone.
    if (!ranks.agree(tooLarge.isNull())) {
        if (!tooLarge.isNull())
            failRun(op, tooLarge);
        return true;
    }
    // Every row to rank 0, in row order; the keys stay where they were read.
    const std::size_t floats = std::size_t(m_rows.variableCount()) * sizeof(float);
    // One buffer per destination rank. Only the first is filled, as rank 0 takes all the rows.
    std::vector<std::vector<char>> parts(std::size_t(ranks.rankCount()));
    for (int i = 0; i < m_rowCount; ++i) {
        const char *row = reinterpret_cast<const char *>(m_rows.row(i));
        parts[0].insert(parts[0].end(), row, row + floats);
    }
    std::vector<std::vector<char>> received;
    ranks.exchange(parts, received);
    m_rows.release();

    CheckedVector<int> segments;
    bool stopped = false;
    if (ranks.rank() == 0) {
        neighbours::RowStorage all(m_numbers.variableCount(), m_parameters.blockSize);
        // The parts are appended in rank order, so a row's index in all is its rank's firstRow
        // plus its index there. Handing the segments back relies on this.
        for (const std::vector<char> &part : received)
            for (std::size_t at = 0; at + floats <= part.size(); at += floats)
                std::memcpy(all.appendRow(), part.data() + at, floats);
        received.clear();
        const reduction::GroupingSettings settings = groupingSettings(threads);
        reduction::JoinedGroups groups;
        RankAlone alone(run);
        const reduction::FloatRows rows{all.rowPointers(), all.rowCount(), all.variableCount()};
        // The count is tested first, so the regrouping never starts on an incomplete gathering; a
        // shortfall is treated like a stopped run.
        stopped = all.rowCount() != n
                  || reduction::regroupRows(rows, settings, alone, segments, groups)
                         == reduction::Outcome::Stopped;
    }
    // The other ranks wait here while rank 0 computes. Their stopped is still false, so rank 0's
    // outcome decides.
    if (!ranks.agree(!stopped))
        return true;
    // The segments back to the ranks that read their rows.
    const std::vector<long long> counts = gatherValues(ranks, &firstRow, 1);
    parts.assign(std::size_t(ranks.rankCount()), {});
    if (ranks.rank() == 0) {
        for (int r = 0; r < ranks.rankCount(); ++r) {
            // A rank's segments run from its first row to the next rank's first row, or to n for
            // the last rank. Starts 0, 4, 4 with n = 7 give the ranges 0 to 4, 4 to 4 (empty) and
            // 4 to 7, which are 16, 0 and 12 bytes.
            const long long begin = counts[std::size_t(r)];
            const long long end = r + 1 < ranks.rankCount() ? counts[std::size_t(r) + 1] : n;
            const char *from = reinterpret_cast<const char *>(segments.data() + begin);
            parts[std::size_t(r)].assign(from, from + (end - begin) * long(sizeof(int)));
        }
    }
    ranks.exchange(parts, received);
    // Rank 0 is the only sender in this exchange, so its part is the whole answer.
    const std::vector<char> &mine = received[0];
    m_segments.assign(mine.size() / sizeof(int), 0);
    if (!mine.empty())
        std::memcpy(m_segments.data(), mine.data(), mine.size());
    declareColumns(*op.getOutputRowForOutputPin(0));
    // One segment per row read here is required, since writeRow() looks up key and segment by the
    // same index. Any other count ends the run.
    return int(m_segments.size()) != m_rowCount;
}

// The rows are redistributed before the clustering, so a rank writes output for the rows it
// received, which need not be those it read.
bool ReductionRun::clusterAcrossRanks(ActionItem &op, long long firstRow, long long totalRows,
                                      int threads) {
    OperatorRunControl run(op);
    Collectives &ranks = run.ranks();
    const int n = int(totalRows);
    // Each rank takes the rows of its threads' static shares among every rank's threads: those
    // that the same threads of one process would take.
    const std::vector<int> teams = gatherValues(ranks, &threads, 1);
    // Running sums of the team sizes: teams of 4, 2 and 2 threads give 0, 4, 6, 8, the last being
    // the number of threads in all.
    std::vector<int> firstThreads(teams.size() + 1, 0);
    for (std::size_t r = 0; r < teams.size(); ++r)
        firstThreads[r + 1] = firstThreads[r] + teams[r];
    const int totalThreads = firstThreads.back();
    // The extra last entry stays n, so that rank r always covers firstRows[r] up to firstRows[r +
    // 1]. With 16 rows, two for each of 8 threads in teams of 4, 2 and 2, the entries are 0, 8,
    // 12, 16.
    std::vector<int> firstRows(teams.size() + 1, n);
    for (std::size_t r = 0; r < teams.size(); ++r)
        firstRows[r] = neighbours::staticScheduleShare(n, totalThreads, firstThreads[r]).begin;

    // Rows and keys move to the rank whose threads take them, in row order.
    const RowPacker packer(m_rows.variableCount());
    std::vector<std::vector<char>> parts(teams.size());
    for (int i = 0; i < m_rowCount; ++i) {
        const long long row = firstRow + i;
        // Finds the last rank whose first row is not past this one: with starts 0, 8, 12, row 9
        // goes to rank 1. Where two ranks start at the same row, the earlier one's range is empty
        // and the loop moves past it.
        std::size_t to = 0;
        while (to + 1 < teams.size() && firstRows[to + 1] <= row)
            ++to;
        packer.add(parts[to], m_rows.row(i), m_keys.at(i));
    }
    // Both are packed by now. The keys must be emptied as well, because unpack() appends: old keys
    // left in front would shift every key against its row.
    m_rows.release();
    m_keys.clear();
    std::vector<std::vector<char>> received;
    ranks.exchange(parts, received);
    parts.clear();
    m_rows = neighbours::RowStorage(m_numbers.variableCount(), m_parameters.blockSize);
    for (const std::vector<char> &part : received)
        packer.unpack(part, m_rows, m_keys);
    received.clear();
    // From here on the count is that of the rows received; step() writes this many output rows on
    // this rank.
    m_rowCount = m_rows.rowCount();
    const std::size_t me = std::size_t(ranks.rank());
    if (m_rowCount != firstRows[me + 1] - firstRows[me])
        return true; // the ranks left the exchange: another one failed

    reduction::ClusteringSettings settings = clusteringSettings(threads);
    // Places this rank in the whole: its first row, the rows of all ranks, its first thread and
    // the threads of all ranks.
    settings.part = {firstRows[me], n, firstThreads[me], totalThreads};
    const reduction::FloatRows rows{m_rows.rowPointers(), m_rowCount, m_rows.variableCount()};
    // The run control is passed without the RankAlone wrapper, as all ranks work on this
    // clustering together.
    if (reduction::clusterRows(rows, settings, run, m_clustering) == reduction::Outcome::Stopped)
        return true;
    publishClustering(op);
    return false;
}
