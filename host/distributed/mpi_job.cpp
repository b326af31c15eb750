// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/distributed/mpi_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kBeatTag = 1;

double now() { return MPI_Wtime(); }

} // namespace

bool MpiJob::startedByMpirun() {
    return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr;
}

MpiJob::MpiJob(int *argc, char ***argv) {
    // The heartbeats go out from a thread of their own while the run's thread meets the other
    // ranks, so MPI must take calls from several threads at once.
    int provided = MPI_THREAD_SINGLE;
    if (MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS)
        return;
    if (provided < MPI_THREAD_MULTIPLE) {
        std::fputs("koralith-run: this MPI library does not take calls from several threads "
                   "(MPI_THREAD_MULTIPLE), which the ranks' heartbeats need\n",
                   stderr);
        MPI_Finalize();
        return;
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &m_rank);
    MPI_Comm_size(MPI_COMM_WORLD, &m_size);
    MPI_Comm_dup(MPI_COMM_WORLD, &m_data);
    MPI_Comm_dup(MPI_COMM_WORLD, &m_control);
    MPI_Comm_dup(MPI_COMM_WORLD, &m_watchComm);
    // A failed call ends the job with MPI's own message rather than going on with a broken link.
    MPI_Comm_set_errhandler(m_data, MPI_ERRORS_ARE_FATAL);
    m_started = true;
}

MpiJob::~MpiJob() {
    if (!m_started)
        return;
    endWatch();
    MPI_Comm_free(&m_watchComm);
    MPI_Comm_free(&m_control);
    MPI_Comm_free(&m_data);
    MPI_Finalize();
}

void MpiJob::watch(double timeoutSeconds, int exitCode) {
    m_timeout = timeoutSeconds;
    m_exitCode = exitCode;
    m_lastHeard.assign(std::size_t(m_size), now());
    m_lastBeat.assign(std::size_t(m_size), Beat{0, 0, 0, 0});
    m_watcher = std::thread([this] { beatLoop(); });
}

void MpiJob::endWatch() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopWatch = true;
    }
    m_wake.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
}

void MpiJob::announceFailure() {
    if (m_failing.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_beatNow = true;
    }
    m_wake.notify_all();
}

void MpiJob::setRowCounts(std::int64_t read, std::int64_t written) {
    m_read.store(read, std::memory_order_relaxed);
    m_written.store(written, std::memory_order_relaxed);
}

void MpiJob::totalRowCounts(std::int64_t *read, std::int64_t *written) const {
    std::lock_guard<std::mutex> lock(m_beatMutex);
    *read = m_read.load(std::memory_order_relaxed);
    *written = m_written.load(std::memory_order_relaxed);
    for (int r = 0; r < int(m_lastBeat.size()); ++r) {
        if (r == m_rank)
            continue;
        *read += m_lastBeat[std::size_t(r)].read;
        *written += m_lastBeat[std::size_t(r)].written;
    }
}

void MpiJob::abort(const QString &line, int exitCode) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, exitCode);
    std::_Exit(exitCode); // MPI_Abort does not come back; should it, the rank still ends
}

void MpiJob::beatLoop() {
    // Often enough that a few lost beats never look like silence, seldom enough to cost nothing.
    const double interval = std::clamp(m_timeout / 6, 0.02, 1.0);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopWatch) {
        lock.unlock();
        sendBeats();
        takeBeats();
        checkSilence(now());
        lock.lock();
        m_wake.wait_for(lock, std::chrono::duration<double>(interval),
                        [this] { return m_stopWatch || m_beatNow; });
        m_beatNow = false;
    }
    lock.unlock();
    // Beats still on their way to a rank that ended first are dropped with the communicator.
    for (MPI_Request &request : m_sends) {
        if (request != MPI_REQUEST_NULL) {
            MPI_Cancel(&request);
            MPI_Request_free(&request);
        }
    }
}

void MpiJob::sendBeats() {
    static Beat beat; // the buffer of sends still in flight; only this thread writes it
    int done = 0;
    for (MPI_Request &request : m_sends)
        if (request != MPI_REQUEST_NULL)
            MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    bool allSent = true;
    for (MPI_Request &request : m_sends)
        allSent = allSent && request == MPI_REQUEST_NULL;
    // A rank that takes no beats (stopped) must not pile them up here.
    if (!allSent)
        return;
    beat = Beat{m_failing.load() ? 1 : 0, 0, m_read.load(std::memory_order_relaxed),
                m_written.load(std::memory_order_relaxed)};
    m_sends.assign(std::size_t(m_size), MPI_REQUEST_NULL);
    for (int r = 0; r < m_size; ++r) {
        if (r != m_rank)
            MPI_Isend(&beat, int(sizeof beat), MPI_BYTE, r, kBeatTag, m_watchComm,
                      &m_sends[std::size_t(r)]);
    }
}

void MpiJob::takeBeats() {
    while (true) {
        int waiting = 0;
        MPI_Status status;
        MPI_Iprobe(MPI_ANY_SOURCE, kBeatTag, m_watchComm, &waiting, &status);
        if (!waiting)
            return;
        Beat beat{};
        MPI_Recv(&beat, int(sizeof beat), MPI_BYTE, status.MPI_SOURCE, kBeatTag, m_watchComm,
                 MPI_STATUS_IGNORE);
        const std::size_t from = std::size_t(status.MPI_SOURCE);
        m_lastHeard[from] = now();
        {
            std::lock_guard<std::mutex> lock(m_beatMutex);
            m_lastBeat[from] = beat;
        }
        if (beat.failing)
            m_failing.store(true);
    }
}

void MpiJob::checkSilence(double time) {
    for (int r = 0; r < m_size; ++r) {
        if (r == m_rank || time - m_lastHeard[std::size_t(r)] <= m_timeout)
            continue;
        const QString who = m_rank == 0 ? QString() : QStringLiteral(" (rank %1)").arg(m_rank);
        abort(QStringLiteral("ERROR%1 rank %2 has not answered for %3 s (--rank-timeout): it "
                             "was stopped or its link is down; the job ends")
                  .arg(who)
                  .arg(r)
                  .arg(m_timeout),
              m_exitCode);
    }
}
