// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/csv_block_writer.h"

#include "host/services/csv_writer.h"
#include "host/services/thread_start.h"

#include <QFileDevice>
#include <QIODevice>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <unistd.h>

namespace {

// Captured bytes that fill a block: thousands of rows, a few megabytes of text, so a worker's
// share outweighs handing it over (a wake-up, which on a loaded machine waits for a core): a
// table of a hundred numbers a row is written a quarter faster than with blocks of 256 KiB.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;
// The first blocks' size. Blocks stay this small until kEvenBytes were handed over, then double
// with every block up to kBlockBytes. Growing from the first block on left about half of a table
// of a few megabytes in its last block, which the run's thread formats alone after the
// operator's last row: small even blocks share such a table among the workers instead.
constexpr std::size_t kFirstBlockBytes = std::size_t(1) << 16;
constexpr std::size_t kEvenBytes = std::size_t(1) << 22;

// A file's descriptor, written to directly (a whole block in one call, not in Qt's chunks); -1
// for other devices.
int descriptorOf(QIODevice *device) {
    auto *file = qobject_cast<QFileDevice *>(device);
    if (!file || file->handle() < 0 || !file->flush())
        return -1;
    return file->handle();
}

// write() until all of bytes are taken; false with *error set to the system's reason.
bool writeAll(int descriptor, const char *bytes, std::size_t size, QString *error) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                 : QStringLiteral("the device takes no more bytes");
            return false;
        }
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

CsvBlockWriter::CsvBlockWriter(QIODevice *device, char separator, int threads)
    : m_device(device), m_descriptor(descriptorOf(device)), m_separator(separator),
      m_threadCount(threads >= 1 ? threads : std::max(1, availableCores() - 1)),
      m_blockBytes(kFirstBlockBytes), m_blocks(1) {
    m_blocks[0].state = State::Filling;
}

CsvBlockWriter::~CsvBlockWriter() { stopThreads(true); }

int CsvBlockWriter::availableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

bool CsvBlockWriter::writeDirectly(const char *bytes, std::size_t size) {
    return write(bytes, size);
}

bool CsvBlockWriter::addRow(const OneRow &row) {
    if (m_failed.load(std::memory_order_relaxed))
        return false;
    Block &block = current();
    block.rows.capture(row);
    if (block.rows.bytes() >= m_blockBytes) {
        m_handedOverBytes += block.rows.bytes();
        if (m_handedOverBytes >= kEvenBytes)
            m_blockBytes = std::min(2 * m_blockBytes, kBlockBytes);
        handOver();
    }
    return !m_failed.load(std::memory_order_relaxed);
}

bool CsvBlockWriter::finish() {
    if (m_workers.empty())
        return writeCurrentBlock(); // a table of one block, or no worker could start

    if (!current().rows.isEmpty())
        formatLastBlock();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [&] { return m_written == m_filling; });
    }
    stopThreads(false);
    return !m_failed.load();
}

QString CsvBlockWriter::errorString() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool CsvBlockWriter::writeCurrentBlock() {
    Block &block = current();
    block.text.clear();
    block.rows.appendCsv(block.text, m_separator);
    block.rows.clear();
    return write(block.text.data(), block.text.size());
}

bool CsvBlockWriter::startThread() {
    // Twice as many blocks as workers keeps each of them busy while the writer catches up; they
    // are made before any worker sees one.
    std::thread worker;
    if (!tryStartThread(worker, [this] { format(); })) {
        m_threadRefused = true; // fewer workers write the same bytes, only slower
        return false;
    }
    if (m_workers.empty())
        m_blocks.resize(std::size_t(2 * m_threadCount + 2));
    m_workers.push_back(std::move(worker));
    return true;
}

void CsvBlockWriter::handOver() {
    // A worker more for every block handed over, up to the limit: a table of a few blocks starts
    // no more threads than it has blocks.
    if (int(m_workers.size()) < m_threadCount && !m_threadRefused)
        startThread();
    if (m_workers.empty()) {
        // The system gave no worker: this thread formats and writes every block itself.
        writeCurrentBlock();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    current().state = State::Filled;
    m_toFormat.push_back(m_filling);
    ++m_filling;
    m_work.notify_one();
    Block &next = current();
    m_freed.wait(lock, [&] { return next.state == State::Free; });
    next.state = State::Filling;
}

void CsvBlockWriter::formatRows(Block &block) {
    block.text.clear();
    if (!m_failed.load(std::memory_order_relaxed))
        block.rows.appendCsv(block.text, m_separator);
    block.rows.clear();
}

void CsvBlockWriter::formatLastBlock() {
    // Here rather than on a worker: the run's thread would only wait for it.
    Block &block = current();
    formatRows(block);
    std::unique_lock<std::mutex> lock(m_mutex);
    block.state = State::Formatted;
    ++m_filling;
    if (!m_writing)
        writeInOrder(lock);
}

void CsvBlockWriter::format() {
    while (true) {
        std::size_t number;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [&] { return m_stopping || !m_toFormat.empty(); });
            if (m_abandoned || m_toFormat.empty())
                return;
            number = m_toFormat.front();
            m_toFormat.pop_front();
        }
        Block &block = m_blocks[number % m_blocks.size()];
        formatRows(block);
        std::unique_lock<std::mutex> lock(m_mutex);
        block.state = State::Formatted;
        if (!m_writing)
            writeInOrder(lock);
    }
}

void CsvBlockWriter::writeInOrder(std::unique_lock<std::mutex> &lock) {
    // Whoever formats the next block to write writes it, and what is formatted after it; the
    // others go on formatting meanwhile.
    m_writing = true;
    while (!m_abandoned && m_written < m_filling) {
        Block &next = m_blocks[m_written % m_blocks.size()];
        if (next.state != State::Formatted)
            break;
        lock.unlock();
        if (!m_failed.load(std::memory_order_relaxed))
            write(next.text.data(), next.text.size());
        lock.lock();
        next.state = State::Free;
        ++m_written;
        m_freed.notify_one();
    }
    m_writing = false;
}

bool CsvBlockWriter::write(const char *bytes, std::size_t size) {
    QString why;
    if (m_descriptor >= 0 ? writeAll(m_descriptor, bytes, size, &why)
                          : writeAllTo(m_device, bytes, qint64(size), &why))
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error.isEmpty())
        m_error = why;
    m_failed.store(true);
    return false;
}

void CsvBlockWriter::stopThreads(bool abandon) {
    if (m_workers.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_abandoned = abandon;
    }
    m_work.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
}
