// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run as one rank of a run that several processes share under mpirun.
#pragma once

#include "host/distributed/mpi_collectives.h"
#include "host/services/table_stream.h"

#include <QString>

#include <functional>
#include <memory>

class CsvTableSource;
class MpiJob;
class RankTableSink;
class StreamRunBinding;
class TerminalLog;

/// What a rank does beyond a run of its own: it reads its part of each input, writes its rows into
/// the shared output, shows the job's progress (rank 0), and at the end agrees with the others on
/// how the run ended, so that every rank exits with the same code and the output is stored only
/// when every rank succeeded. Every rank makes the same calls in the same order.
class RankRun {
public:
    RankRun(MpiJob &job, TerminalLog &log);
    ~RankRun();

    int rank() const;
    int rankCount() const;
    /// The operators' collective operations, bound to binding: when another rank fails, the
    /// run on binding stops.
    Collectives &collectives(StreamRunBinding &binding);

    /// Opens this rank's part of the table at path (a regular, uncompressed file: the others are
    /// refused); its first row is data row rowsBefore + 1 of the table. Null with *error, the
    /// same on every rank.
    std::unique_ptr<CsvTableSource> openInput(const QString &path, char separator,
                                              long long *rowsBefore, QString *error);
    /// The output every rank writes its rows into (empty path: standard output, through rank 0);
    /// what the binding gets hands the rows on to the table that finish() stores.
    std::unique_ptr<TableSink> openOutput(const QString &path, char separator, QString *error);
    /// True when every rank passes true; otherwise *error is the lowest failing rank's reason.
    bool agree(bool ok, const QString &reason, QString *error);

    /// Counts this rank's rows for the job's progress and gives the job's totals (as last
    /// heard).
    void countRows(qint64 read, qint64 written, qint64 *totalRead, qint64 *totalWritten);
    /// The run on binding is over: its rows are counted, and it is stopped no more.
    void runEnded(const StreamRunBinding &binding);
    /// How a run that succeeded is summed up, from the job's rows read and written; rank 0
    /// prints it once the ranks agreed that all succeeded.
    void setSummary(std::function<QString(qint64 read, qint64 written)> summary) {
        m_summary = std::move(summary);
    }

    /// The end: the ranks agree on how the run ended (the lowest rank that failed by itself
    /// decides, and rank 0 prints what it said), store the output when all succeeded, close the
    /// log file, and return the code every rank exits with.
    int finish(int code);

private:
    MpiJob &m_job;
    TerminalLog &m_log;
    std::unique_ptr<MpiCollectives> m_collectives;
    StreamRunBinding *m_binding = nullptr;
    qint64 m_rowsRead = 0;
    qint64 m_rowsWritten = 0;
    std::function<QString(qint64, qint64)> m_summary;
    std::unique_ptr<RankTableSink> m_sink; // outlives the run's binding: stored at the end
};
