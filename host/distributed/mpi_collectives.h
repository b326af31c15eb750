// SPDX-License-Identifier: LicenseRef-Koralith
// The collective operations of the ranks of a run, over MPI.
#pragma once

#include "plugin/support/collectives.h"

#include <mpi.h>

#include <functional>

class MpiJob;

/// Collectives over the job's data communicator. Every operation is started non-blocking and
/// waited for in small sleeps, so that a rank that waits for a slow one takes no processor from
/// the others, and so that it can leave the wait when another rank announces a failure: from then
/// on every operation returns at once (outputs zero-filled, agree() false), and leave() is called
/// once, to stop this rank's run. Messages larger than MPI's int counts go in pieces.
class MpiCollectives final : public Collectives {
public:
    MpiCollectives(MpiJob &job, std::function<void()> leave);

    int rank() const override;
    int rankCount() const override;
    bool agree(bool mine) override;
    void broadcast(void *data, std::size_t bytes, int root) override;
    void allGather(const void *mine, std::size_t bytes, std::vector<char> &all,
                   std::vector<std::size_t> &offsets) override;
    void sumIntegers(std::int64_t *values, std::size_t count) override;
    void inRankOrder(void *value, std::size_t bytes,
                     const std::function<void(void *value)> &update) override;
    void ringExchange(const void *send, std::size_t bytes, std::vector<char> &received) override;
    void exchange(const std::vector<std::vector<char>> &parts,
                  std::vector<std::vector<char>> &received) override;

    /// Whether the ranks left an operation after a failure.
    bool left() const { return m_left; }

private:
    /// Waits for every request; false (and the run left) when a failure comes first.
    bool wait(MPI_Request *requests, int count);
    bool send(const void *data, std::size_t bytes, int to, int tag);
    bool receive(void *data, std::size_t bytes, int from, int tag);
    bool sendAndReceive(const void *send, std::size_t sendBytes, int to, void *receive,
                        std::size_t receiveBytes, int from, int tag);
    bool leaving();

    MpiJob &m_job;
    MPI_Comm m_comm;
    std::function<void()> m_leave;
    bool m_left = false;
};
