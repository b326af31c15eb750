// SPDX-License-Identifier: LicenseRef-Koralith
// The shift candidate lists against one multimap per product, on the operation mix of the
// complex search: per minor iteration one rebuild, then scans of every held product of every
// customer and the re-keying of the customers that a shift touches.
//
//   candidate_list_bench [customers] [products] [ads]      defaults 100000 50 3
//
// Two instances: "dense" revenues (hardly any equal keys) at the given size, and "sparse" ones
// (40% zero revenues) at no more than 20000 customers.
#include "assignment/core/candidate_list.h"
#include "tests/assignment/candidate_list_reference.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <numeric>
#include <random>
#include <vector>

using namespace assignment;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Heap in use in MiB (glibc), to see what one structure adds.
double heapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A search's state at the start of a complex-search phase: each product held by its best customers.
struct Instance {
    int nCustomers, nProducts, nAds;
    std::vector<float> revenue;
    std::vector<int> residence;
    std::vector<unsigned char> holds;
    std::vector<int> counts;
};

Instance makeInstance(int nCustomers, int nProducts, int nAds, double zeroShare) {
    Instance in{nCustomers, nProducts, nAds, {}, {}, {}, {}};
    const std::size_t pairs = std::size_t(nCustomers) * std::size_t(nProducts);
    in.revenue.resize(pairs);
    in.residence.resize(pairs);
    in.holds.assign(pairs, 0);
    in.counts.assign(std::size_t(nCustomers), 0);
    std::mt19937 rng(12345);
    for (std::size_t i = 0; i < pairs; ++i) {
        const double u = double(rng()) / 4294967296.0;
        const double margin = 1.0 + double(i % std::size_t(nProducts));
        const bool zero = double(rng()) / 4294967296.0 < zeroShare;
        in.revenue[i] = float((zero ? 0.0 : u * u * u * margin) + 0.00001);
        in.residence[i] = int(rng() % 21);
    }
    const int holders = int(std::int64_t(nCustomers) * nAds / nProducts);
    std::vector<int> ranked(static_cast<std::size_t>(nCustomers));
    for (int p = 0; p < nProducts; ++p) {
        std::iota(ranked.begin(), ranked.end(), 0);
        std::partial_sort(
            ranked.begin(), ranked.begin() + holders, ranked.end(), [&](int a, int b) {
                return in.revenue[std::size_t(a) * std::size_t(nProducts) + std::size_t(p)]
                       > in.revenue[std::size_t(b) * std::size_t(nProducts) + std::size_t(p)];
            });
        for (int i = 0; i < holders; ++i) {
            in.holds[std::size_t(ranked[std::size_t(i)]) * std::size_t(nProducts) + std::size_t(p)]
                = 1;
            ++in.counts[std::size_t(ranked[std::size_t(i)])];
        }
    }
    return in;
}

// The fast lists.
class FastLists {
public:
    FastLists(const Instance &in, const unsigned char *holds) : m_lists(source(in, holds)) {}
    void rebuild(float rho, int mode, const int *counts) {
        m_lists.rebuildCandidateLists(rho, mode, counts);
    }
    void beginScan(int p) { m_lists.beginScan(p); }
    int nextCandidate(int p, float &key) { return m_lists.nextCandidate(p, key); }
    void removeCustomer(int c, int n) { m_lists.removeCustomer(c, n); }
    void insertCustomer(int c, int n) { m_lists.insertCustomer(c, n); }

private:
    static CandidateSource source(const Instance &in, const unsigned char *holds) {
        CandidateSource s;
        s.nCustomers = in.nCustomers;
        s.nProducts = in.nProducts;
        s.nAds = in.nAds;
        s.revenueMatrix = in.revenue.data();
        s.residenceCount = in.residence.data();
        s.assignedFlags = holds;
        return s;
    }
    CandidateLists m_lists;
};

// One multimap per product, filled customer by customer as the rebuild of the search does.
class MultimapLists {
public:
    MultimapLists(const Instance &in, const unsigned char *holds) : m_in(in) {
        for (int p = 0; p < in.nProducts; ++p)
            m_lists.emplace_back(in.nCustomers, p, holds, in.nProducts, true);
    }
    void rebuild(float rho, int mode, const int *counts) {
        m_rho = rho;
        m_mode = mode;
        for (auto &list : m_lists)
            list.clear();
        for (int c = 0; c < m_in.nCustomers; ++c)
            for (int q = m_in.nProducts - 1; q >= 0; --q)
                m_lists[std::size_t(q)].insertEntry(key(c, q, counts[c]), c);
    }
    void beginScan(int p) { m_lists[std::size_t(p)].beginScan(); }
    int nextCandidate(int p, float &key) { return m_lists[std::size_t(p)].nextCandidate(key); }
    void removeCustomer(int c, int n) {
        for (int q = m_in.nProducts - 1; q >= 0; --q)
            m_lists[std::size_t(q)].removeEntry(key(c, q, n), c);
    }
    void insertCustomer(int c, int n) {
        for (int q = m_in.nProducts - 1; q >= 0; --q)
            m_lists[std::size_t(q)].insertEntry(key(c, q, n), c);
    }

private:
    float key(int c, int q, int n) const {
        const std::size_t at = std::size_t(c) * std::size_t(m_in.nProducts) + std::size_t(q);
        return insertionCost(insertionPenalty(n, m_in.nAds, m_rho), m_in.revenue[at],
                             m_in.residence[at], m_mode);
    }
    const Instance &m_in;
    std::vector<reference::MultimapCandidateList> m_lists;
    float m_rho = 1.0f;
    int m_mode = -1;
};

struct Timing {
    double addedMiB = 0.0; // heap the lists hold at the end of the iteration
    double rebuildMs = 0.0;
    double loopMs = 0.0;
    long long scans = 0;
    long long candidates = 0;
    long long moves = 0;
    std::uint64_t checksum = 0;
};

// Minor iterations: `normal` with a few shifts, then `diversifying` ones that shift a fifth of
// the customers, as a diversification phase may.
template <typename Lists>
std::vector<Timing> simulate(const Instance &in, int normal, int diversifying) {
    std::vector<unsigned char> holds = in.holds;
    std::vector<int> counts = in.counts;
    const double heapBefore = heapMiB();
    Lists lists(in, holds.data());
    std::mt19937 rng(777);
    std::vector<int> order(static_cast<std::size_t>(in.nCustomers));
    std::iota(order.begin(), order.end(), 0);
    std::vector<Timing> timings;
    const std::size_t P = std::size_t(in.nProducts);

    for (int iteration = 0; iteration < normal + diversifying; ++iteration) {
        const bool diversify = iteration >= normal;
        const int mode = diversify ? 7 : -1;
        const std::uint32_t movesPerThousand = diversify ? 200 : 20;
        Timing t;
        Clock::time_point start = Clock::now();
        lists.rebuild(0.3f, mode, counts.data());
        t.rebuildMs = msSince(start);

        std::shuffle(order.begin(), order.end(), rng);
        start = Clock::now();
        for (int c : order) {
            int moveProduct = -1, receiver = -1;
            for (int p = 0; p < in.nProducts; ++p) {
                if (!holds[std::size_t(c) * P + std::size_t(p)])
                    continue;
                lists.beginScan(p);
                ++t.scans;
                // A few candidates: the search passes over tabu ones and stops at the first
                // that cannot beat the best move.
                const int wanted = 1 + int(rng() % 3);
                for (int i = 0; i < wanted; ++i) {
                    float key;
                    const int c2 = lists.nextCandidate(p, key);
                    if (c2 < 0)
                        break;
                    ++t.candidates;
                    t.checksum = t.checksum * 1000003u + std::uint64_t(c2)
                                 + std::uint64_t(std::int64_t(key * 1024.0f));
                    if (i == 0 && receiver < 0) {
                        moveProduct = p;
                        receiver = c2;
                    }
                }
            }
            if (receiver < 0 || rng() % 1000 >= movesPerThousand)
                continue;
            ++t.moves;
            const std::size_t give = std::size_t(c) * P + std::size_t(moveProduct);
            const std::size_t take = std::size_t(receiver) * P + std::size_t(moveProduct);
            lists.removeCustomer(receiver, counts[std::size_t(receiver)]);
            holds[take] = 1;
            ++counts[std::size_t(receiver)];
            lists.insertCustomer(receiver, counts[std::size_t(receiver)]);
            lists.removeCustomer(c, counts[std::size_t(c)]);
            holds[give] = 0;
            --counts[std::size_t(c)];
            lists.insertCustomer(c, counts[std::size_t(c)]);
        }
        t.loopMs = msSince(start);
        t.addedMiB = heapMiB() - heapBefore;
        timings.push_back(t);
    }
    return timings;
}

void runScenario(const char *name, int nCustomers, int nProducts, int nAds, double zeroShare) {
    const Instance in = makeInstance(nCustomers, nProducts, nAds, zeroShare);
    const int normal = 2, diversifying = 2;
    std::printf("\n%s: C = %d, P = %d, X = %d, %.0f%% zero revenues\n", name, nCustomers, nProducts,
                nAds, zeroShare * 100.0);
    const std::vector<Timing> fast = simulate<FastLists>(in, normal, diversifying);
    const std::vector<Timing> slow = simulate<MultimapLists>(in, normal, diversifying);
    std::printf("%-10s %7s %7s %6s | %10s %9s %6s | %9s %9s %6s | %8s %8s | %s\n", "iteration",
                "scans", "cands", "moves", "rebuild ms", "multimap", "gain", "loop ms", "multimap",
                "gain", "MiB", "multimap", "same");
    for (std::size_t i = 0; i < fast.size(); ++i) {
        const Timing &f = fast[i], &s = slow[i];
        const bool same = f.checksum == s.checksum && f.candidates == s.candidates;
        std::printf("%-10s %7lld %7lld %6lld | %10.1f %9.1f %5.1fx | %9.1f %9.1f %5.1fx | %8.0f "
                    "%8.0f | %s\n",
                    int(i) < normal ? "normal" : "diversify", f.scans, f.candidates, f.moves,
                    f.rebuildMs, s.rebuildMs, s.rebuildMs / f.rebuildMs, f.loopMs, s.loopMs,
                    s.loopMs / f.loopMs, f.addedMiB, s.addedMiB, same ? "yes" : "NO");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv) {
    const int nCustomers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int nProducts = argc > 2 ? std::atoi(argv[2]) : 50;
    const int nAds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (nCustomers < 1 || nProducts < 1 || nAds < 1 || nAds > nProducts) {
        std::fprintf(stderr, "usage: candidate_list_bench [customers] [products] [ads]\n");
        return 1;
    }
    runScenario("dense", nCustomers, nProducts, nAds, 0.0);
    // With many zero revenues a product's list holds long runs of equal keys, and a multimap
    // finds the entry to remove only by walking its run: at full size that takes hours.
    runScenario("sparse", nCustomers < 20000 ? nCustomers : 20000, nProducts, nAds, 0.4);
    return 0;
}
