// SPDX-License-Identifier: LicenseRef-Koralith
// The processes (ranks) that share one run, as an algorithm core meets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

/// The operations by which the ranks of a run that several processes share meet. Each rank holds
/// a part of the rows and calls the same operations, in the same order, as every other. One
/// process is the case of a single rank, where each operation is a copy or nothing
/// (oneProcess()).
///
/// When a rank fails or stops, the others leave the operation they wait in: from then on every
/// operation returns at once, its outputs zero-filled, and agree() answers false, so a core ends
/// at its next check of the run as it would after a stop.
class Collectives {
public:
    virtual ~Collectives() = default;

    virtual int rank() const = 0;
    virtual int rankCount() const = 0;
    bool distributed() const { return rankCount() > 1; }

    /// True when every rank passes true: the point at which the ranks decide together whether
    /// the run goes on.
    virtual bool agree(bool mine) = 0;
    /// Gives every rank root's bytes.
    virtual void broadcast(void *data, std::size_t bytes, int root) = 0;
    /// Every rank's bytes, in rank order, into all; offsets gets rankCount() + 1 entries, rank r's
    /// bytes at [offsets[r], offsets[r + 1]).
    virtual void allGather(const void *mine, std::size_t bytes, std::vector<char> &all,
                           std::vector<std::size_t> &offsets)
        = 0;
    /// Every rank's values[i] added into values[i]: exact, so the order does not matter.
    virtual void sumIntegers(std::int64_t *values, std::size_t count) = 0;
    /// Hands value from rank to rank in rank order: rank 0 updates it first, every next rank
    /// updates what the one before it left, and then every rank holds the last rank's value. A
    /// floating-point sum taken this way is that of one process adding the ranks' parts in turn.
    virtual void inRankOrder(void *value, std::size_t bytes,
                             const std::function<void(void *value)> &update)
        = 0;
    /// Sends bytes to the next rank (rank + 1, the last to rank 0) and receives what the rank
    /// before sends.
    virtual void ringExchange(const void *send, std::size_t bytes, std::vector<char> &received) = 0;
    /// Sends parts[r] to rank r, for every r; received[r] gets what rank r sent to this one.
    virtual void exchange(const std::vector<std::vector<char>> &parts,
                          std::vector<std::vector<char>> &received)
        = 0;
};

/// The single rank of a run in one process; every operation costs a copy at most.
Collectives &oneProcess();

/// Every rank's count values of type T, in rank order (count may differ between ranks).
template <class T>
std::vector<T> gatherValues(Collectives &ranks, const T *mine, std::size_t count) {
    std::vector<char> all;
    std::vector<std::size_t> offsets;
    ranks.allGather(mine, count * sizeof(T), all, offsets);
    std::vector<T> values(all.size() / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), all.data(), values.size() * sizeof(T));
    return values;
}

/// The sum of every rank's terms, added one by one in rank order and, within a rank, in the order
/// given: the sum one process takes over the same terms, whatever the number of ranks.
double sumInRankOrder(Collectives &ranks, const double *terms, std::size_t count);

/// The largest of every rank's value.
double largestOfRanks(Collectives &ranks, double mine);

/// What the ranks before this one hold in all (the first rank: 0), and the total over all ranks.
struct RankPrefix {
    std::int64_t before = 0;
    std::int64_t total = 0;
};
RankPrefix prefixOfRanks(Collectives &ranks, std::int64_t mine);
