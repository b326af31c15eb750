// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/distributed/rank_table_sink.h"

#include "host/distributed/mpi_job.h"
#include "host/services/byte_buffer.h"
#include "host/services/csv_writer.h"
#include "host/services/replacing_file.h"
#include "plugin/contract/row.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Also the size of rank 0's receive buffer, so no rank may send it a larger chunk. It has to fit
// the int counts of MPI.
constexpr std::size_t kCopyBytes = std::size_t(16) << 20;
constexpr int kStreamTag = 11;

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A file in the temporary folder that has no name: it goes with the process, even a killed one.
std::unique_ptr<QFile> unnamedSpill(QString *error) {
    // mkstemp writes the chosen name over the X's, so the pattern has to be a writable buffer, and
    // unlink needs that name afterwards.
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/koralith-rank-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        *error = QStringLiteral("cannot hold this rank's rows in %1: %2")
                     .arg(QDir::tempPath(), systemReason());
        return nullptr;
    }
    ::unlink(pattern.constData());
    auto file = std::make_unique<QFile>();
    file->open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    return file;
}

QByteArray utf8(const QString &text) { return text.toUtf8(); }

// Rank root's text on every rank.
QString broadcastText(MpiJob &job, const QString &text, int root) {
    // Every rank must call this at the same point. The length goes first so that the others can
    // size their buffer; whatever text they passed is replaced, and a length of 0 skips the second
    // broadcast.
    QByteArray bytes = utf8(text);
    int size = int(bytes.size());
    MPI_Bcast(&size, 1, MPI_INT, root, job.control());
    bytes.resize(size);
    if (size > 0)
        MPI_Bcast(bytes.data(), size, MPI_BYTE, root, job.control());
    return QString::fromUtf8(bytes);
}

} // namespace

// Every rank calls this together. Rank 0 alone resolves the path and shares the kind, so that all
// ranks later take the same branch in commit(). A kind of 0 means the path could not be resolved.
std::unique_ptr<RankTableSink> RankTableSink::create(MpiJob &job, const QString &path,
                                                     char separator, QString *error) {
    const QString name = path.isEmpty() ? QStringLiteral("standard output") : path;
    QString reason;
    std::unique_ptr<OutputPath> target;
    int kind = 0; // 1: a regular file (or a new one), 2: through rank 0
    if (job.rank() == 0) {
        if (path.isEmpty()) {
            kind = 2;
        } else {
            target = OutputPath::resolve(path, &reason);
            if (target)
                kind = target->kind() == OutputPath::Kind::NewFile
                               || target->kind() == OutputPath::Kind::RegularFile
                           ? 1
                           : 2;
            else
                reason = QStringLiteral("%1: cannot write: %2").arg(path, reason);
        }
    }
    MPI_Bcast(&kind, 1, MPI_INT, 0, job.control());
    if (kind == 0) {
        *error = broadcastText(job, reason, 0);
        return nullptr;
    }
    broadcastText(job, QString(), 0);
    std::unique_ptr<QFile> spill = unnamedSpill(&reason);
    int ok = spill ? 1 : 0;
    int all = 0;
    // The minimum is 0 if one rank has no spill file. Then all give up here, rather than some
    // going on to MPI calls the others never make.
    MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, job.control());
    if (!all) {
        *error = spill ? QStringLiteral("another rank cannot hold its rows") : reason;
        return nullptr;
    }
    std::unique_ptr<RankTableSink> sink(
        new RankTableSink(job, name, separator, std::move(target), std::move(spill)));
    sink->m_regularFile = kind == 1;
    return sink;
}

RankTableSink::RankTableSink(MpiJob &job, const QString &name, char separator,
                             std::unique_ptr<OutputPath> target, std::unique_ptr<QFile> spill)
    : m_job(job), m_name(name), m_separator(separator), m_target(std::move(target)),
      m_spill(std::move(spill)),
      m_writer(std::make_unique<CsvBlockWriter>(m_spill.get(), separator)) {}

// The writer was given a bare pointer to the spill file, so it has to go first.
RankTableSink::~RankTableSink() { m_writer.reset(); }

// Rank 0's rows come first in the output, so a header from that rank alone gives the joined table
// exactly one, at its top.
bool RankTableSink::writeHeaderOnce(const OneRow &row) {
    if (m_headerWritten || m_job.rank() != 0)
        return true;
    // Set before the write, so a header that failed is not tried again.
    m_headerWritten = true;
    ByteBuffer header;
    appendCsvHeader(header, row.columnNames(), m_separator);
    if (m_writer->writeDirectly(header.data(), header.size()))
        return true;
    m_error = QStringLiteral("%1: cannot hold this rank's rows: %2")
                  .arg(m_name, m_writer->errorString());
    return false;
}

bool RankTableSink::writeRow(const OneRow &row) {
    if (!writeHeaderOnce(row))
        return false;
    if (m_writer->addRow(row))
        return true;
    m_error = QStringLiteral("%1: cannot hold this rank's rows: %2")
                  .arg(m_name, m_writer->errorString());
    return false;
}

bool RankTableSink::finish(const OneRow &row, bool succeeded) {
    if (!succeeded) {
        // Drops the writer without finishing it, so writeRow() must not be called after this.
        m_writer.reset();
        return true;
    }
    if (m_job.rank() == 0 && !m_headerWritten && row.getNumberOfColumns() == 0) {
        m_error = QStringLiteral("%1: the operator gave its output no columns; nothing to write")
                      .arg(m_name);
        return false;
    }
    // An output without rows gets its header here. Nothing in finish() is agreed with the other
    // ranks, so a false is known to this rank alone.
    if (!writeHeaderOnce(row))
        return false;
    if (!m_writer->finish()) {
        m_error = QStringLiteral("%1: cannot hold this rank's rows: %2")
                      .arg(m_name, m_writer->errorString());
        return false;
    }
    return true;
}

bool RankTableSink::agreeOn(bool ok, const QString &reason, QString *error) {
    // The lowest failing rank tells why.
    int mine = ok ? m_job.size() : m_job.rank();
    int first = 0;
    // If ranks 1 and 3 of 4 fail, the values are 4, 1, 4, 3 and the minimum is 1, so rank 1's
    // reason goes to every rank. A minimum of 4 means that all succeeded. Every rank must make
    // this call at the same point.
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, m_job.control());
    if (first == m_job.size())
        return true;
    *error = broadcastText(m_job, reason, first);
    return false;
}

bool RankTableSink::commit(QString *error) {
    // Whichever way its flush went, each rank makes exactly one agreeOn() call here, so the
    // reductions match up.
    if (!m_spill->flush())
        return agreeOn(false, m_spill->errorString(), error);
    if (!agreeOn(true, QString(), error))
        return false;
    return m_regularFile ? writeIntoOneFile(error) : streamThroughRankZero(error);
}

bool RankTableSink::writeIntoOneFile(QString *error) {
    QString reason;
    std::unique_ptr<ReplacingFile> file;
    if (m_job.rank() == 0) {
        file = std::make_unique<ReplacingFile>(std::move(m_target));
        if (!file->create())
            reason = QStringLiteral("%1: cannot write: %2").arg(m_name, file->errorString());
    }
    if (!agreeOn(reason.isEmpty(), reason, error))
        return false;
    const QString temporary = broadcastText(m_job, file ? file->temporaryPath() : QString(), 0);

    // Each rank's bytes go where the bytes of the ranks before it end.
    long long own = m_spill->size();
    long long before = 0;
    // Sizes 100, 50, 70 give 0, 100, 150, so rank 1 writes bytes 100 to 149. MPI leaves the result
    // undefined on rank 0, hence the reset below.
    MPI_Exscan(&own, &before, 1, MPI_LONG_LONG, MPI_SUM, m_job.control());
    if (m_job.rank() == 0)
        before = 0;
    MPI_File out;
    QByteArray path = QFile::encodeName(temporary);
    // Opening is collective. MPI's file calls return error codes by default instead of ending the
    // job, so a failure can be agreed on and reported.
    int opened = MPI_File_open(m_job.control(), path.data(), MPI_MODE_WRONLY, MPI_INFO_NULL, &out);
    if (!agreeOn(opened == MPI_SUCCESS,
                 QStringLiteral("%1: cannot write %2 from every rank").arg(m_name, temporary),
                 error))
        return false;
    bool written = m_spill->seek(0);
    std::vector<char> chunk(kCopyBytes);
    for (long long at = 0; written && at < own;) {
        const qint64 got = m_spill->read(chunk.data(), qint64(chunk.size()));
        // at is still below the file's size, so an empty read means that bytes are missing.
        if (got <= 0) {
            written = false;
            break;
        }
        MPI_Status status;
        // This write is not collective, so the ranks may need different numbers of chunks, or
        // none.
        written = MPI_File_write_at(out, MPI_Offset(before + at), chunk.data(), int(got), MPI_BYTE,
                                    &status)
                  == MPI_SUCCESS;
        at += got;
    }
    // Closing is collective, so a rank whose write failed must still get here: the loop above
    // stops without returning.
    const bool closed = MPI_File_close(&out) == MPI_SUCCESS;
    if (!agreeOn(written && closed,
                 QStringLiteral("%1: cannot write its part: %2").arg(m_name, temporary), error))
        return false;
    // Reached only once every rank has written and closed its part, so rank 0 never commits a
    // table that lacks one.
    if (m_job.rank() == 0 && !file->commit())
        reason = QStringLiteral("%1: cannot write: %2").arg(m_name, file->errorString());
    return agreeOn(reason.isEmpty(), reason, error);
}

bool RankTableSink::streamThroughRankZero(QString *error) {
    QString reason;
    int destination = -1;
    if (m_job.rank() == 0) {
        // No target means standard output. Its descriptor is duplicated because the QFile below
        // closes the one it is given, which would otherwise be the process's own.
        destination = m_target ? m_target->openForWriting(&reason)
                               : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (destination < 0 && !m_target)
            reason = systemReason();
        if (destination < 0)
            reason = QStringLiteral("%1: cannot write: %2").arg(m_name, reason);
    }
    if (!agreeOn(destination >= 0 || m_job.rank() != 0, reason, error))
        return false;
    std::vector<char> chunk(kCopyBytes);
    bool ok = m_spill->seek(0);
    if (m_job.rank() == 0) {
        QFile out;
        out.open(destination, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        // Rank 0's rows, then every other rank's in turn, as they arrive.
        while (ok) {
            const qint64 got = m_spill->read(chunk.data(), qint64(chunk.size()));
            if (got <= 0)
                break;
            ok = writeAllTo(&out, chunk.data(), got, &reason);
        }
        // Rank 0 keeps receiving after a failed write and drops the bytes, because the other
        // ranks' blocking sends could otherwise wait forever. Taking one rank to its end before
        // the next keeps the rows in rank order.
        for (int r = 1; r < m_job.size(); ++r) {
            while (true) {
                int size = 0;
                MPI_Recv(&size, 1, MPI_INT, r, kStreamTag, m_job.control(), MPI_STATUS_IGNORE);
                if (size == 0)
                    break;
                MPI_Recv(chunk.data(), size, MPI_BYTE, r, kStreamTag, m_job.control(),
                         MPI_STATUS_IGNORE);
                if (ok)
                    ok = writeAllTo(&out, chunk.data(), size, &reason);
            }
        }
        ok = ok && out.flush();
        if (!ok && reason.isEmpty())
            reason = out.errorString();
        if (!ok)
            reason = QStringLiteral("%1: cannot write: %2").arg(m_name, reason);
    } else {
        while (true) {
            // A rank that could not rewind its spill file sends just the closing 0, so that rank 0
            // moves on. The failure itself is told in agreeOn() below.
            const qint64 got = ok ? m_spill->read(chunk.data(), qint64(chunk.size())) : 0;
            int size = got > 0 ? int(got) : 0;
            // The length goes ahead of each chunk, and 0 ends the stream: with full reads, 40 MiB
            // go as 16, 16 and 8 MiB, then 0.
            MPI_Send(&size, 1, MPI_INT, 0, kStreamTag, m_job.control());
            if (size == 0)
                break;
            MPI_Send(chunk.data(), size, MPI_BYTE, 0, kStreamTag, m_job.control());
        }
    }
    return agreeOn(ok, reason, error);
}
