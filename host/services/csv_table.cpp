// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_table.h"

#include "host/services/csv_record.h"
#include "host/services/csv_writer.h"
#include "host/services/stream_device.h"
#include "plugin/contract/row.h"

#include <QDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

CsvTableSource::CsvTableSource(std::unique_ptr<QIODevice> device, const QString &name,
                               char separator)
    : m_device(std::move(device)), m_reader(m_device.get(), separator, name), m_name(name),
      m_separator(separator) {}

std::unique_ptr<CsvTableSource> CsvTableSource::open(const QString &path, char separator,
                                                     QString *error,
                                                     const CsvBlockReader::Settings &reading) {
    // Not blocking: a pipe's open would otherwise wait for its writer where no Ctrl-C ends the
    // wait; the reads wait in poll() instead.
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        *error = QStringLiteral("%1: cannot open: %2").arg(path, systemReason());
        if (descriptor >= 0)
            ::close(descriptor);
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        *error = QStringLiteral("%1: cannot open: it is a folder").arg(path);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        std::unique_ptr<CsvTableSource> source(
            new CsvTableSource(std::make_unique<StreamDevice>(descriptor, true), path, separator));
        return readHeader(std::move(source), "the file is empty", error);
    }
    auto file = std::make_unique<QFile>();
    // Unbuffered: the reader asks for large chunks, which need no second copy.
    if (!file->open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        *error = QStringLiteral("%1: cannot open: %2").arg(path, file->errorString());
        return nullptr;
    }
    std::unique_ptr<CsvTableSource> source(new CsvTableSource(std::move(file), path, separator));
    source = readHeader(std::move(source), "the file is empty", error);
    if (!source)
        return nullptr;
    const CsvReader &reader = source->m_reader;
    if (status.st_size - reader.position() >= reading.fromBytes)
        source->m_blocks
            = std::make_unique<CsvBlockReader>(descriptor, reader.position(), -1, reader.nextLine(),
                                               true, separator, path, source->m_columns, reading);
    return source;
}

bool CsvTableSource::isRegularFile() const {
    struct stat status;
    return m_device && dynamic_cast<QFile *>(m_device.get()) && ::fstat(descriptor(), &status) == 0
           && S_ISREG(status.st_mode);
}

int CsvTableSource::descriptor() const {
    auto *file = dynamic_cast<QFile *>(m_device.get());
    return file ? file->handle() : -1;
}

void CsvTableSource::readPart(long long begin, long long end, long long firstLine,
                              const CsvBlockReader::Settings &reading) {
    m_blocks = std::make_unique<CsvBlockReader>(descriptor(), begin, end, firstLine,
                                                begin == m_reader.position(), m_separator, m_name,
                                                m_columns, reading);
}

std::unique_ptr<CsvTableSource> CsvTableSource::fromStandardInput(char separator, QString *error) {
    std::unique_ptr<CsvTableSource> source(
        new CsvTableSource(std::make_unique<StreamDevice>(STDIN_FILENO, false),
                           QStringLiteral("standard input"), separator));
    return readHeader(std::move(source), "it is empty", error);
}

std::unique_ptr<CsvTableSource> CsvTableSource::readHeader(std::unique_ptr<CsvTableSource> source,
                                                           const char *empty, QString *error) {
    CsvReader &reader = source->m_reader;
    if (!reader.readRecord()) {
        *error = reader.errorString().isEmpty()
                     ? QStringLiteral("%1: %2; a header row of column names is needed")
                           .arg(source->m_name, QLatin1String(empty))
                     : reader.errorString();
        return nullptr;
    }
    for (int i = 0; i < reader.fieldCount(); ++i)
        source->m_columns.append(reader.fieldText(i));
    return source;
}

bool CsvTableSource::readRow(OneRow &row, RowBuffer &buffer) {
    if (m_blocks)
        return m_blocks->readRow(row);
    if (!m_reader.readRecord())
        return false;
    const QString problem = recordProblem(m_reader, m_columns, m_separator, m_firstRow);
    if (!problem.isEmpty()) {
        m_reader.setError(problem);
        return false;
    }
    m_firstRow = false;
    encodeRecord(m_reader, row.getAllColForWrite(), buffer); // row has the header's columns
    return true;
}

QString CsvTableSource::errorString() const {
    return m_blocks ? m_blocks->errorString() : m_reader.errorString();
}

CsvTableSink::CsvTableSink(std::unique_ptr<QFile> device, ReplacingFile *replacing,
                           const QString &name, char separator, std::unique_ptr<OutputPath> heldFor)
    : m_device(std::move(device)), m_replacing(replacing), m_name(name), m_separator(separator),
      m_writer(std::make_unique<CsvBlockWriter>(m_device.get(), separator)),
      m_heldFor(std::move(heldFor)) {}

bool CsvTableSink::writeFailed(const QString &reason) {
    m_error = QStringLiteral("%1: cannot write: %2").arg(m_name, reason);
    return false;
}

bool CsvTableSink::storeFailed(const QString &reason) {
    if (m_replacing)
        return writeFailed(reason);
    m_error = QStringLiteral("%1: cannot hold the table in %2 until the run ends: %3")
                  .arg(m_name, m_device->fileName(), reason);
    return false;
}

std::unique_ptr<CsvTableSink> CsvTableSink::toFile(const QString &path, char separator,
                                                   QString *error) {
    QString reason;
    std::unique_ptr<OutputPath> target = OutputPath::resolve(path, &reason);
    if (!target) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, reason);
        return nullptr;
    }
    // A rename would put a regular file in the place of a device, a pipe or the file a
    // descriptor of the process writes to.
    if (target->kind() == OutputPath::Kind::Descriptor
        || target->kind() == OutputPath::Kind::Device)
        return held(path, std::move(target), separator, error);
    auto file = std::make_unique<ReplacingFile>(std::move(target));
    if (!file->create()) {
        *error = QStringLiteral("%1: cannot write: %2").arg(path, file->errorString());
        return nullptr;
    }
    ReplacingFile *replacing = file.get();
    return std::unique_ptr<CsvTableSink>(
        new CsvTableSink(std::move(file), replacing, path, separator, nullptr));
}

std::unique_ptr<CsvTableSink> CsvTableSink::toStandardOutput(char separator, QString *error) {
    return held(QStringLiteral("standard output"), nullptr, separator, error);
}

std::unique_ptr<CsvTableSink> CsvTableSink::held(const QString &name,
                                                 std::unique_ptr<OutputPath> destination,
                                                 char separator, QString *error) {
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath()
                                                  + QLatin1String("/koralith-XXXXXX.csv"));
    if (!spool->open()) {
        *error = QStringLiteral("%1: cannot hold the table in a temporary file: %2")
                     .arg(name, spool->errorString());
        return nullptr;
    }
    return std::unique_ptr<CsvTableSink>(
        new CsvTableSink(std::move(spool), nullptr, name, separator, std::move(destination)));
}

bool CsvTableSink::writeHeaderOnce(const OneRow &row) {
    if (m_headerWritten)
        return true;
    m_headerWritten = true;
    ByteBuffer header;
    appendCsvHeader(header, row.columnNames(), m_separator);
    if (m_writer->writeDirectly(header.data(), header.size()))
        return true;
    return storeFailed(m_writer->errorString());
}

bool CsvTableSink::writeRow(const OneRow &row) {
    if (!writeHeaderOnce(row))
        return false;
    return m_writer->addRow(row) || storeFailed(m_writer->errorString());
}

bool CsvTableSink::finish(const OneRow &row, bool succeeded) {
    if (!succeeded) {
        // What the file held before stays as it was; the temporary file goes with the sink,
        // after the writer's threads.
        m_writer.reset();
        return true;
    }
    if (!m_headerWritten && row.getNumberOfColumns() == 0) {
        // A file without a header row is no table; what was there stays.
        m_error = QStringLiteral("%1: the operator gave its output no columns; nothing to write")
                      .arg(m_name);
        return false;
    }
    if (!writeHeaderOnce(row))
        return false;
    if (!m_writer->finish())
        return storeFailed(m_writer->errorString());
    if (m_replacing)
        return m_replacing->commit() || writeFailed(m_replacing->errorString());
    return copyHeldTable();
}

bool CsvTableSink::copyHeldTable() {
    if (!m_device->flush() || !m_device->seek(0))
        return storeFailed(m_device->errorString());
    QString reason;
    const int descriptor = m_heldFor ? m_heldFor->openForWriting(&reason)
                                     : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return writeFailed(m_heldFor ? reason : systemReason());
    QFile out;
    if (!out.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return writeFailed(out.errorString());
    // The kernel copies from file to file or pipe without the bytes passing through here.
    const int from = m_device->handle();
    const int to = out.handle();
    const off_t size = off_t(m_device->size());
    off_t offset = 0;
    while (offset < size) {
        const ssize_t sent = ::sendfile(to, from, &offset, std::size_t(size - offset));
        if (sent > 0)
            continue;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0 || errno == EINVAL || errno == ENOSYS)
            break; // a destination sendfile cannot write to: copied below
        return writeFailed(systemReason());
    }
    if (offset < size && !copyByReading(out, offset))
        return false;
    return out.flush() || writeFailed(out.errorString());
}

bool CsvTableSink::copyByReading(QFile &out, qint64 from) {
    if (!m_device->seek(from))
        return storeFailed(m_device->errorString());
    std::vector<char> chunk(std::size_t(1) << 20);
    QString reason;
    while (true) {
        const qint64 got = m_device->read(chunk.data(), qint64(chunk.size()));
        if (got < 0)
            return storeFailed(m_device->errorString());
        if (got == 0)
            return true;
        if (!writeAllTo(&out, chunk.data(), got, &reason))
            return writeFailed(reason);
    }
}
