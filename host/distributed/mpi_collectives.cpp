// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/distributed/mpi_collectives.h"

#include "host/distributed/mpi_job.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace {

// The most bytes one MPI call carries (its counts are ints).
constexpr std::size_t kPieceBytes = std::size_t(1) << 30;
// The length messages and the data after them share this one tag. MPI keeps messages between two
// ranks in order within a communicator and tag, so both sides must post them in the same order.
constexpr int kPointTag = 7;

// Rounds up: 0 bytes give 0 pieces and so no MPI call, 2^30 bytes give 1, and one byte more gives
// 2.
int pieceCount(std::size_t bytes) { return int((bytes + kPieceBytes - 1) / kPieceBytes); }

// The last piece carries the rest: of 2.5 * 2^30 bytes, pieces 0 and 1 are 2^30 long and piece 2
// is 2^29. piece must be below pieceCount(bytes), or the unsigned subtraction can wrap around.
int pieceSize(std::size_t bytes, int piece) {
    return int(std::min(kPieceBytes, bytes - std::size_t(piece) * kPieceBytes));
}

} // namespace

// Keeps a reference to the job, which must outlive this object. leave may be empty.
MpiCollectives::MpiCollectives(MpiJob &job, std::function<void()> leave)
    : m_job(job), m_comm(job.data()), m_leave(std::move(leave)) {}

int MpiCollectives::rank() const { return m_job.rank(); }

int MpiCollectives::rankCount() const { return m_job.size(); }

bool MpiCollectives::leaving() {
    if (m_left)
        return true;
    if (!m_job.failing())
        return false;
    // Set before the callback runs, so an operation started from within it finds the run already
    // left and does not call it again.
    m_left = true;
    if (m_leave)
        m_leave();
    return true;
}

bool MpiCollectives::wait(MPI_Request *requests, int count) {
    // Spin first (an operation among ranks that arrive together takes microseconds), then sleep
    // in growing steps up to a millisecond.
    auto pause = std::chrono::microseconds(0);
    for (int round = 0;; ++round) {
        int done = 0;
        MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
        if (done)
            return true;
        // Asked after the test, so an operation that has completed counts as done even when a
        // failure is already announced.
        if (leaving())
            return false; // the requests stay unfinished: the job ends without them
        // Rounds 0 to 200 only poll. Round 201 sleeps 20 microseconds, round 202 sleeps 40, and
        // from round 250 on each sleep is 1000.
        if (round > 200) {
            pause
                = std::min(std::chrono::microseconds(1000), pause + std::chrono::microseconds(20));
            std::this_thread::sleep_for(pause);
        }
    }
}

bool MpiCollectives::agree(bool mine) {
    if (leaving())
        return false;
    int value = mine ? 1 : 0;
    int all = 0;
    MPI_Request request;
    // The minimum of zeros and ones is a logical and: 1, 1, 0 gives 0, so one refusal is enough.
    MPI_Iallreduce(&value, &all, 1, MPI_INT, MPI_MIN, m_comm, &request);
    return wait(&request, 1) && all == 1;
}

// Every rank must pass the same bytes and root, since each works out the pieces for itself and the
// calls have to match.
void MpiCollectives::broadcast(void *data, std::size_t bytes, int root) {
    char *at = static_cast<char *>(data);
    for (int piece = 0; piece < pieceCount(bytes); ++piece) {
        MPI_Request request;
        if (leaving()) {
            if (rank() != root)
                std::memset(data, 0, bytes);
            return;
        }
        MPI_Ibcast(at + std::size_t(piece) * kPieceBytes, pieceSize(bytes, piece), MPI_BYTE, root,
                   m_comm, &request);
        if (!wait(&request, 1)) {
            if (rank() != root)
                std::memset(data, 0, bytes);
            return;
        }
    }
}

void MpiCollectives::allGather(const void *mine, std::size_t bytes, std::vector<char> &all,
                               std::vector<std::size_t> &offsets) {
    const int ranks = rankCount();
    std::vector<std::uint64_t> sizes(std::size_t(ranks), 0);
    const std::uint64_t own = bytes;
    all.clear();
    // One entry more than there are ranks, so rank r's bytes are [offsets[r], offsets[r + 1]):
    // sizes 3, 0, 5 give 0, 3, 3, 8. A leave before the sizes are known returns these zeros and an
    // empty buffer.
    offsets.assign(std::size_t(ranks) + 1, 0);
    if (leaving())
        return;
    MPI_Request request;
    MPI_Iallgather(&own, 1, MPI_UINT64_T, sizes.data(), 1, MPI_UINT64_T, m_comm, &request);
    if (!wait(&request, 1))
        return;
    for (int r = 0; r < ranks; ++r)
        offsets[std::size_t(r) + 1] = offsets[std::size_t(r)] + sizes[std::size_t(r)];
    all.resize(offsets.back());
    if (bytes > 0)
        std::memcpy(all.data() + offsets[std::size_t(rank())], mine, bytes);
    // Each rank's bytes in turn from that rank: any size, in pieces MPI's counts take.
    for (int r = 0; r < ranks; ++r) {
        broadcast(all.data() + offsets[std::size_t(r)], sizes[std::size_t(r)], r);
        // broadcast() returns nothing, so m_left tells whether it was cut short. The fill also
        // clears this rank's own bytes, which broadcast() leaves alone on the root.
        if (m_left) {
            std::fill(all.begin(), all.end(), 0);
            return;
        }
    }
}

void MpiCollectives::sumIntegers(std::int64_t *values, std::size_t count) {
    // The sums need a buffer of their own, because MPI does not let the two buffers of a reduction
    // overlap. It starts as zeros, which is what values receives when the run is left.
    std::vector<std::int64_t> sums(count, 0);
    if (!leaving() && count > 0) {
        MPI_Request request;
        MPI_Iallreduce(values, sums.data(), int(count), MPI_INT64_T, MPI_SUM, m_comm, &request);
        if (!wait(&request, 1))
            std::fill(sums.begin(), sums.end(), 0);
    }
    std::copy(sums.begin(), sums.end(), values);
}

bool MpiCollectives::send(const void *data, std::size_t bytes, int to, int tag) {
    const char *at = static_cast<const char *>(data);
    for (int piece = 0; piece < pieceCount(bytes); ++piece) {
        MPI_Request request;
        MPI_Isend(at + std::size_t(piece) * kPieceBytes, pieceSize(bytes, piece), MPI_BYTE, to, tag,
                  m_comm, &request);
        if (!wait(&request, 1))
            return false;
    }
    return true;
}

bool MpiCollectives::receive(void *data, std::size_t bytes, int from, int tag) {
    char *at = static_cast<char *>(data);
    for (int piece = 0; piece < pieceCount(bytes); ++piece) {
        MPI_Request request;
        MPI_Irecv(at + std::size_t(piece) * kPieceBytes, pieceSize(bytes, piece), MPI_BYTE, from,
                  tag, m_comm, &request);
        if (!wait(&request, 1))
            return false;
    }
    return true;
}

bool MpiCollectives::sendAndReceive(const void *sendData, std::size_t sendBytes, int to,
                                    void *receiveData, std::size_t receiveBytes, int from,
                                    int tag) {
    // Both sides at once, piece by piece, so that neither waits for the other's receive.
    const char *out = static_cast<const char *>(sendData);
    char *in = static_cast<char *>(receiveData);
    const int pieces = std::max(pieceCount(sendBytes), pieceCount(receiveBytes));
    for (int piece = 0; piece < pieces; ++piece) {
        // A null request counts as complete in MPI_Testall, so the side with fewer pieces sits out
        // the later rounds: 3 * 2^30 bytes out and 2^30 in take three rounds, the last two only
        // sending.
        MPI_Request requests[2] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL};
        if (piece < pieceCount(sendBytes))
            MPI_Isend(out + std::size_t(piece) * kPieceBytes, pieceSize(sendBytes, piece), MPI_BYTE,
                      to, tag, m_comm, &requests[0]);
        if (piece < pieceCount(receiveBytes))
            MPI_Irecv(in + std::size_t(piece) * kPieceBytes, pieceSize(receiveBytes, piece),
                      MPI_BYTE, from, tag, m_comm, &requests[1]);
        if (!wait(requests, 2))
            return false;
    }
    return true;
}

// The value passes along a chain: each rank waits for its predecessor's result, updates it and
// hands it on, and the last rank broadcasts the outcome. With three ranks adding 2, 3 and 4, a 10
// on rank 0 becomes 12, 15 and 19, and all end with 19.
void MpiCollectives::inRankOrder(void *value, std::size_t bytes,
                                 const std::function<void(void *value)> &update) {
    const int me = rank();
    const int last = rankCount() - 1;
    if (leaving()) {
        std::memset(value, 0, bytes);
        return;
    }
    if (me > 0 && !receive(value, bytes, me - 1, kPointTag)) {
        std::memset(value, 0, bytes);
        return;
    }
    update(value);
    if (me < last && !send(value, bytes, me + 1, kPointTag)) {
        std::memset(value, 0, bytes);
        return;
    }
    broadcast(value, bytes, last);
}

void MpiCollectives::ringExchange(const void *sendData, std::size_t bytes,
                                  std::vector<char> &received) {
    const int ranks = rankCount();
    const int next = (rank() + 1) % ranks;
    // Adding ranks first keeps the remainder from going negative on rank 0. A single rank is its
    // own neighbour, which works because send and receive are posted together.
    const int previous = (rank() + ranks - 1) % ranks;
    received.clear();
    if (leaving())
        return;
    std::uint64_t own = bytes;
    std::uint64_t theirs = 0;
    // The length goes ahead, as the neighbour's may differ. A leave here gives an empty result, a
    // later one zeros of the right length.
    if (!sendAndReceive(&own, sizeof own, next, &theirs, sizeof theirs, previous, kPointTag))
        return;
    received.resize(theirs);
    if (!sendAndReceive(sendData, bytes, next, received.data(), theirs, previous, kPointTag))
        std::fill(received.begin(), received.end(), 0);
}

// parts needs one entry per rank, and received[r] gets what rank r had for this one. The lengths
// are swapped first, so that each buffer has its size before data arrives.
void MpiCollectives::exchange(const std::vector<std::vector<char>> &parts,
                              std::vector<std::vector<char>> &received) {
    const int ranks = rankCount();
    received.assign(std::size_t(ranks), {});
    if (leaving())
        return;
    std::vector<std::uint64_t> out(std::size_t(ranks), 0);
    std::vector<std::uint64_t> in(std::size_t(ranks), 0);
    for (int r = 0; r < ranks; ++r)
        out[std::size_t(r)] = parts[std::size_t(r)].size();
    MPI_Request request;
    MPI_Ialltoall(out.data(), 1, MPI_UINT64_T, in.data(), 1, MPI_UINT64_T, m_comm, &request);
    if (!wait(&request, 1))
        return;
    for (int r = 0; r < ranks; ++r)
        received[std::size_t(r)].resize(in[std::size_t(r)]);
    received[std::size_t(rank())] = parts[std::size_t(rank())];
    // In rounds: in round s every rank sends to rank + s and receives from rank - s, so each
    // pair meets once and nobody waits on a rank busy with another.
    for (int step = 1; step < ranks; ++step) {
        // With 4 ranks, rank 1 sends to 2, 3, 0 and receives from 0, 3, 2. Its own part was copied
        // above, so there is no step 0.
        const int to = (rank() + step) % ranks;
        const int from = (rank() + ranks - step) % ranks;
        const std::vector<char> &outgoing = parts[std::size_t(to)];
        std::vector<char> &incoming = received[std::size_t(from)];
        if (!sendAndReceive(outgoing.data(), outgoing.size(), to, incoming.data(), incoming.size(),
                            from, kPointTag)) {
            received.assign(std::size_t(ranks), {});
            return;
        }
    }
}
