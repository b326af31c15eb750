// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/collectives.h"

#include <algorithm>

namespace {

// Carries out the rank operations for a run in one process, and builds sums, maxima and prefixes
// on gatherValues for a run of several. With a single rank the data is already in place or is
// copied from input to output. The free functions test distributed() first and skip the gather
// when alone; otherwise every rank has to call them in the same order, as each makes one
// allGather.
class OneProcess final : public Collectives {
public:
    int rank() const override { return 0; }
    int rankCount() const override { return 1; }
    bool agree(bool mine) override { return mine; }
    void broadcast(void *, std::size_t, int) override {}
    void allGather(const void *mine, std::size_t bytes, std::vector<char> &all,
                   std::vector<std::size_t> &offsets) override {
        const char *begin = static_cast<const char *>(mine);
        all.assign(begin, begin + bytes);
        offsets = {0, bytes};
    }
    void sumIntegers(std::int64_t *, std::size_t) override {}
    void inRankOrder(void *value, std::size_t,
                     const std::function<void(void *value)> &update) override {
        update(value);
    }
    void ringExchange(const void *send, std::size_t bytes, std::vector<char> &received) override {
        const char *begin = static_cast<const char *>(send);
        received.assign(begin, begin + bytes);
    }
    void exchange(const std::vector<std::vector<char>> &parts,
                  std::vector<std::vector<char>> &received) override {
        // parts needs at least one entry, the one for rank 0; this rank receives its own part.
        received.assign(parts.begin(), parts.begin() + 1);
    }
};

} // namespace

Collectives &oneProcess() {
    static OneProcess single;
    return single;
}

double sumInRankOrder(Collectives &ranks, const double *terms, std::size_t count) {
    double sum = 0.0;
    if (!ranks.distributed()) {
        for (std::size_t i = 0; i < count; ++i)
            sum += terms[i];
        return sum;
    }
    // Gathers the terms themselves, not a subtotal per rank: floating-point addition is not
    // associative, so subtotals could change the last digits with the split.
    for (double term : gatherValues(ranks, terms, count))
        sum += term;
    return sum;
}

double largestOfRanks(Collectives &ranks, double mine) {
    if (!ranks.distributed())
        return mine;
    double largest = mine;
    for (double value : gatherValues(ranks, &mine, 1))
        largest = std::max(largest, value);
    return largest;
}

RankPrefix prefixOfRanks(Collectives &ranks, std::int64_t mine) {
    if (!ranks.distributed())
        return {0, mine};
    const std::vector<std::int64_t> counts = gatherValues(ranks, &mine, 1);
    RankPrefix prefix;
    for (int r = 0; r < int(counts.size()); ++r) {
        // With counts 5, 3 and 4, rank 1 gets before 5 and total 12.
        if (r < ranks.rank())
            prefix.before += counts[std::size_t(r)];
        prefix.total += counts[std::size_t(r)];
    }
    return prefix;
}
