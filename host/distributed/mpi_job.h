// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run as one rank of an Open MPI job: the start and end of MPI, the ranks' heartbeats,
// and the word that a rank failed.
#pragma once

#include <mpi.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

/// One rank of the job mpirun started. Three communicators keep the kinds of traffic apart: the
/// operators' collective operations (data), the runner's own messages at the end of a run
/// (control), and the heartbeats (watch), which a thread of its own sends every second or so to
/// every other rank. A rank that has not been heard from for the rank timeout (stopped, or its
/// link down) ends the whole job: its silence would otherwise hold the others forever. The
/// heartbeats also carry each rank's row counts, for rank 0's progress line, and whether it
/// failed: a failure makes the other ranks leave the operations they wait in.
class MpiJob {
public:
    /// Whether mpirun started this process (its environment says so).
    static bool startedByMpirun();

    /// Starts MPI; check started().
    MpiJob(int *argc, char ***argv);
    /// Ends the watch and MPI.
    ~MpiJob();
    MpiJob(const MpiJob &) = delete;
    MpiJob &operator=(const MpiJob &) = delete;

    bool started() const { return m_started; }
    int rank() const { return m_rank; }
    int size() const { return m_size; }
    MPI_Comm data() const { return m_data; }
    MPI_Comm control() const { return m_control; }

    /// Starts the heartbeats: a rank silent for timeoutSeconds ends the job (exit code exitCode)
    /// with a line that names it.
    void watch(double timeoutSeconds, int exitCode);
    /// Stops the heartbeats and the watch, once the ranks agreed how the run ends.
    void endWatch();
    double timeoutSeconds() const { return m_timeout; }

    /// Tells every other rank, at once, that this rank's run failed or stopped.
    void announceFailure();
    /// Whether any rank announced a failure (this one included).
    bool failing() const { return m_failing.load(); }

    /// This rank's row counts, sent with its heartbeats.
    void setRowCounts(std::int64_t read, std::int64_t written);
    /// Every rank's counts added up, as last heard (on any rank).
    void totalRowCounts(std::int64_t *read, std::int64_t *written) const;

    /// Ends the job at once from this rank: the line on stderr, then MPI_Abort.
    [[noreturn]] void abort(const QString &line, int exitCode);

private:
    struct Beat {
        std::int32_t failing;
        std::int32_t pad;
        std::int64_t read;
        std::int64_t written;
    };
    void beatLoop();
    void sendBeats();
    void takeBeats();
    void checkSilence(double time);

    bool m_started = false;
    int m_rank = 0;
    int m_size = 1;
    MPI_Comm m_data = MPI_COMM_NULL;
    MPI_Comm m_control = MPI_COMM_NULL;
    MPI_Comm m_watchComm = MPI_COMM_NULL;

    double m_timeout = 60;
    int m_exitCode = 1;
    std::atomic<bool> m_failing{false};
    std::atomic<std::int64_t> m_read{0};
    std::atomic<std::int64_t> m_written{0};
    std::vector<double> m_lastHeard;
    std::vector<Beat> m_lastBeat;
    mutable std::mutex m_beatMutex; // m_lastBeat
    std::vector<MPI_Request> m_sends;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopWatch = false;
    bool m_beatNow = false;
    std::thread m_watcher;
};
