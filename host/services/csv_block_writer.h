// SPDX-License-Identifier: LicenseRef-Koralith
// Writes the rows of a large table as CSV at the speed of the disk: blocks of rows are formatted
// on worker threads and written in order.
#pragma once

#include "host/services/byte_buffer.h"
#include "host/services/captured_rows.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class OneRow;
class QIODevice;

/// One thread (the run's) adds rows; their cells are copied into the current block, so the
/// operator may reuse its row at once. While the table fits in one block nothing else runs: the
/// block is formatted and written by finish(). Once a block is full a worker starts, and one
/// more with every block handed over up to the limit: each full block is formatted by one of
/// them, and the blocks are written in the order they were filled (by the worker that formats
/// the next one to write), so the bytes are those of formatting every row in turn. When the
/// system gives no worker, the run's thread formats and writes each full block itself. Blocks in
/// flight are bounded, so a slow device holds the run back instead of filling the memory.
class CsvBlockWriter {
public:
    /// threads formatters at most (below 1: one per core this process may run on).
    CsvBlockWriter(QIODevice *device, char separator, int threads = 0);
    /// Stops the threads; rows not written by then are dropped.
    ~CsvBlockWriter();
    CsvBlockWriter(const CsvBlockWriter &) = delete;
    CsvBlockWriter &operator=(const CsvBlockWriter &) = delete;

    /// Writes bytes at once; only before the first row (the header).
    bool writeDirectly(const char *bytes, std::size_t size);
    /// False once a write has failed (see errorString); the row is then dropped.
    bool addRow(const OneRow &row);
    /// Writes every row added and waits for it; false when a write failed.
    bool finish();
    QString errorString() const;

    /// The cores this process may run on.
    static int availableCores();

private:
    enum class State { Free, Filling, Filled, Formatted };
    struct Block {
        CapturedRows rows;
        ByteBuffer text;
        State state = State::Free;
    };

    Block &current() { return m_blocks[m_filling % m_blocks.size()]; }
    /// Formats and writes the current block on the calling thread; false when writing failed.
    bool writeCurrentBlock();
    /// Starts one more worker; false, and no more are tried, when the system refuses it.
    bool startThread();
    /// Gives the current block to the workers and waits until the next is free.
    void handOver();
    /// The block's captured rows as CSV text, unless writing already failed.
    void formatRows(Block &block);
    /// Formats the current block on this thread and writes it in its turn.
    void formatLastBlock();
    void format();
    /// Writes the formatted blocks next in order; lock holds m_mutex, released while writing.
    void writeInOrder(std::unique_lock<std::mutex> &lock);
    bool write(const char *bytes, std::size_t size);
    /// Ends the threads; abandon: without writing what is left.
    void stopThreads(bool abandon);

    QIODevice *m_device;
    int m_descriptor; // the device's file descriptor, or -1
    char m_separator;
    int m_threadCount;
    std::size_t m_blockBytes;          // the captured bytes that fill the current block
    std::size_t m_handedOverBytes = 0; // captured bytes of the blocks handed over
    std::vector<Block> m_blocks;
    // The number of the block being filled, counted from 0; every block before it was handed
    // over. Changed by the run's thread only, under the mutex.
    std::size_t m_filling = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_work;  // workers: a block to format, or the end
    std::condition_variable m_freed; // the run's thread: a block is written and free again
    std::deque<std::size_t> m_toFormat;
    std::size_t m_written = 0; // blocks written (or dropped after a failure)
    bool m_writing = false;    // a worker is writing blocks
    bool m_stopping = false;
    bool m_abandoned = false;
    std::atomic<bool> m_failed{false};
    QString m_error;
    bool m_threadRefused = false; // the system refused a worker: no more are tried
    std::vector<std::thread> m_workers;
};
