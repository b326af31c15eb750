// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/rank_run.h"

#include "host/distributed/mpi_job.h"
#include "host/distributed/rank_end.h"
#include "host/distributed/rank_parts.h"
#include "host/distributed/rank_table_sink.h"
#include "host/runner/terminal_log.h"
#include "host/services/csv_table.h"
#include "host/services/stream_run_binding.h"
#include "plugin/contract/main_ui.h"

#include <cstring>

#include <unistd.h>

namespace {

// Carries one process's share of a run spread over MPI ranks, from opening its part of the input
// to the common exit code. agree() is the meeting point: a rank that fails a step still goes
// there, so that the others are not left waiting and all give up together. During the run
// m_binding points to the binding that a failure elsewhere has to stop; runEnded() clears it and
// keeps the row counts for finish(). finish() comes last: it gathers how every rank ended on rank
// 0, settles one code and only then commits the output.
constexpr int kExitUsage = 2;
constexpr int kExitLogIncomplete = 3;

// The binding's end of the shared output, which lives on after the run.
class ForwardingSink : public TableSink {
public:
    explicit ForwardingSink(TableSink &sink) : m_sink(sink) {}
    bool writeRow(const OneRow &row) override { return m_sink.writeRow(row); }
    bool finish(const OneRow &row, bool succeeded) override {
        return m_sink.finish(row, succeeded);
    }
    QString errorString() const override { return m_sink.errorString(); }

private:
    // Not owned: the table belongs to RankRun, so destroying this sink leaves it intact for
    // finish() to commit.
    TableSink &m_sink;
};

} // namespace

RankRun::RankRun(MpiJob &job, TerminalLog &log) : m_job(job), m_log(log) {
    // The callback looks at m_binding when it is called, so before collectives() and after
    // runEnded() it stops nothing.
    m_collectives = std::make_unique<MpiCollectives>(job, [this] {
        if (m_binding)
            m_binding->stop();
    });
}

// Defined here, where RankTableSink is a complete type, as destroying its unique_ptr requires.
RankRun::~RankRun() = default;

int RankRun::rank() const { return m_job.rank(); }

int RankRun::rankCount() const { return m_job.size(); }

Collectives &RankRun::collectives(StreamRunBinding &binding) {
    m_binding = &binding;
    return *m_collectives;
}

bool RankRun::agree(bool ok, const QString &reason, QString *error) {
    // A rank that is fine offers the rank count, which is no valid rank, and a failing one offers
    // its own number. With four ranks of which 1 and 3 fail, the offers are 4, 1, 4, 3 and the
    // minimum names rank 1; if none fails it is 4.
    int mine = ok ? m_job.size() : m_job.rank();
    int first = 0;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, m_job.control());
    if (first == m_job.size())
        return true;
    QByteArray text = reason.toUtf8();
    int size = int(text.size());
    // The length goes first so that the other ranks can size their buffers before the text
    // arrives.
    MPI_Bcast(&size, 1, MPI_INT, first, m_job.control());
    text.resize(size);
    MPI_Bcast(text.data(), size, MPI_BYTE, first, m_job.control());
    *error = QString::fromUtf8(text);
    // The rank that failed keeps its bare reason; the others put its number in front.
    if (first != m_job.rank())
        *error = QStringLiteral("rank %1: %2").arg(first).arg(*error);
    return false;
}

std::unique_ptr<CsvTableSource> RankRun::openInput(const QString &path, char separator,
                                                   long long *rowsBefore, QString *error) {
    QString reason;
    std::unique_ptr<CsvTableSource> source
        = path == QLatin1String("-") ? nullptr : CsvTableSource::open(path, separator, &reason);
    // A refusal only sets the reason. Returning at once would leave the other ranks waiting in
    // agree() below.
    if (source && (source->descriptor() < 0 || source->compression() != Compression::None)) {
        source.reset();
        reason = QStringLiteral("%1: under mpirun each rank reads its part of the table, which "
                                "takes a regular, uncompressed CSV file; this is not one (start "
                                "without mpirun, or give such a file)")
                     .arg(path);
    } else if (path == QLatin1String("-")) {
        reason = QStringLiteral("standard input: under mpirun each rank reads its part of the "
                                "table, which takes a regular, uncompressed CSV file (start "
                                "without mpirun, or give such a file)");
    }
    if (!agree(source != nullptr, reason, error))
        return nullptr;
    const long long size = ::lseek(source->descriptor(), 0, SEEK_END);
    CsvPart part;
    if (!findRankPart(*m_collectives, source->descriptor(), source->headerEnd(),
                      source->headerLines(), size, &part, &reason)) {
        *error = QStringLiteral("%1: cannot read: %2").arg(path, reason);
        return nullptr;
    }
    // readPart() runs before agree() is entered, so each rank reports on its own part.
    if (!agree(source->readPart(part.begin, part.end, part.firstLine),
               QStringLiteral("%1: the threads that read this rank's part cannot start").arg(path),
               error))
        return nullptr;
    *rowsBefore = part.rowsBefore;
    return source;
}

std::unique_ptr<TableSink> RankRun::openOutput(const QString &path, char separator,
                                               QString *error) {
    m_sink = RankTableSink::create(m_job, path, separator, error);
    if (!m_sink)
        return nullptr;
    return std::make_unique<ForwardingSink>(*m_sink);
}

// The totals pass through std::int64_t locals because qint64 can be a different type of the same
// width, whose pointers do not convert.
void RankRun::countRows(qint64 read, qint64 written, qint64 *totalRead, qint64 *totalWritten) {
    m_job.setRowCounts(read, written);
    std::int64_t allRead = 0;
    std::int64_t allWritten = 0;
    m_job.totalRowCounts(&allRead, &allWritten);
    *totalRead = allRead;
    *totalWritten = allWritten;
}

// The counts are copied because finish() has no binding to ask. Clearing the pointer keeps a late
// failure of another rank from stopping a binding that may be gone.
void RankRun::runEnded(const StreamRunBinding &binding) {
    m_rowsRead = binding.rowsRead();
    m_rowsWritten = binding.rowsWritten();
    m_binding = nullptr;
}

int RankRun::finish(int code) {
    if (code != 0)
        m_job.announceFailure(); // the others leave what they wait in
    RankEnd mine;
    mine.code = code;
    mine.followed = m_collectives->left();
    mine.lines = m_log.takeKeptLines();
    mine.notes = m_log.takeNotes();
    mine.rowsRead = m_rowsRead;
    mine.rowsWritten = m_rowsWritten;
    const std::vector<RankEnd> ends = gatherRankEnds(m_job, mine);
    int agreed = 0;
    qint64 totalRead = 0;
    qint64 totalWritten = 0;
    if (m_job.rank() == 0) {
        // The rank that failed by itself first decides; ranks that only followed it say nothing.
        int decider = -1;
        // If rank 1 ended with a code but only followed, and rank 2 failed by itself, rank 2
        // decides although rank 1 is lower.
        for (int r = 0; r < int(ends.size()) && decider < 0; ++r)
            if (ends[std::size_t(r)].code != 0 && !ends[std::size_t(r)].followed)
                decider = r;
        // Used when every failing rank only followed: the lowest of them decides.
        for (int r = 0; r < int(ends.size()) && decider < 0; ++r)
            if (ends[std::size_t(r)].code != 0)
                decider = r;
        for (int r = 1; r < int(ends.size()); ++r)
            for (const QString &line : ends[std::size_t(r)].lines)
                m_log.printFromRank(r, line);
        // When nothing failed, rank 0's notes are the ones printed.
        const int speaker = decider < 0 ? 0 : decider;
        for (const auto &[level, note] : ends[std::size_t(speaker)].notes)
            m_log.printNote(speaker, level, note);
        agreed = decider < 0 ? 0 : ends[std::size_t(decider)].code;
        for (const RankEnd &end : ends) {
            totalRead += end.rowsRead;
            totalWritten += end.rowsWritten;
        }
    }
    // Until here only rank 0 knows the outcome and the others hold 0. The shared code takes all
    // ranks into the commit below, or none.
    agreed = shareCode(m_job, agreed);
    if (agreed == 0 && m_sink) {
        QString error;
        if (!m_sink->commit(&error)) {
            if (m_job.rank() == 0)
                m_log.printNote(0, MainUI::Error, error);
            agreed = kExitUsage;
        }
    }
    // Comes after the commit, so no summary is printed for output that could not be stored.
    if (agreed == 0 && m_job.rank() == 0 && m_summary)
        m_log.summary(m_summary(totalRead, totalWritten));
    m_job.endWatch();
    // A success whose log lacks lines is no plain success; a failure keeps its own code.
    if (!m_log.closeLogFile() && agreed == 0)
        agreed = kExitLogIncomplete;
    // The log file is closed after a failure too, since closeLogFile() stands first in the
    // condition above.
    return agreed;
}
