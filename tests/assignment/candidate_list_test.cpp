// SPDX-License-Identifier: LicenseRef-Koralith
// The shift candidate lists: their keys, their order, and the fast list against the multimap.
#include "assignment/core/candidate_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/assignment/candidate_list_reference.h"

namespace assignment {
namespace {

using reference::MultimapCandidateList;

bool sameKey(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// ---- keys

TEST(CandidateKeys, FeasibilityDistanceForThreeAds) {
    const int expected[] = {0, 1, 1, 0, 1, 2};
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(feasibilityDistance(n, 3), expected[n]);
    }
}

struct PenaltyCase {
    const char *name;
    int nAds;
    int n;
    float insertion; // in units of rho
    float removal;
};

const PenaltyCase kPenaltyCases[] = {
    {"x3_empty", 3, 0, +1, 0}, // removal from 0 is never asked for
    {"x3_one", 3, 1, +1, -1},  // 1 -> 2 keeps the distance: +rho
    {"x3_two", 3, 2, -1, -1},  // 2 -> 3 reaches X; 2 -> 1 keeps the distance: -rho
    {"x3_full", 3, 3, +1, +1}, // both ways leave a feasible count
    {"x3_over", 3, 4, +1, -1}, // 4 -> 5 moves away, 4 -> 3 back to X
    {"x4_one", 4, 1, +1, -1},  // 1 -> 2 away from 0; 1 -> 0 feasible
    {"x4_two", 4, 2, -1, -1},  // the middle: 2 -> 3 nearer to 4, 2 -> 1 nearer to 0
    {"x1_empty", 1, 0, +1, 0}, // 0 -> 1: both feasible, the distance stays: +rho
    {"x1_full", 1, 1, +1, -1},
};

TEST(CandidateKeys, PenaltiesFollowTheDistance) {
    const float rho = 2.5f;
    for (const PenaltyCase &c : kPenaltyCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(insertionPenalty(c.n, c.nAds, rho), c.insertion * rho);
        if (c.n > 0) {
            EXPECT_EQ(removalPenalty(c.n, c.nAds, rho), c.removal * rho);
        }
    }
}

TEST(CandidateKeys, InsertionCostSubtractsResidenceOnlyWhenDiversifying) {
    EXPECT_EQ(insertionCost(2.0f, 0.5f, 3, -1), 1.5f);
    EXPECT_EQ(insertionCost(2.0f, 0.5f, 3, 0), 1.5f);
    EXPECT_EQ(insertionCost(2.0f, 0.5f, 3, 7), -1.5f);
    // Single precision: the same operations as a float computation, not a double one rounded.
    const float penalty = 0.1f, revenue = 0.30000001f;
    EXPECT_EQ(insertionCost(penalty, revenue, 0, -1), penalty - revenue);
}

// ---- one list

// A list over nCustomers customers of product 0, with the holder flags it reads.
struct ListFixture {
    explicit ListFixture(int nCustomers) : holds(std::size_t(nCustomers), 0) {
        list.bind(nCustomers, 0, holds.data(), 1);
    }
    std::vector<int> scanAll() {
        std::vector<int> order;
        float key;
        list.beginScan();
        for (int c = list.nextCandidate(key); c >= 0; c = list.nextCandidate(key))
            order.push_back(c);
        return order;
    }
    std::vector<unsigned char> holds;
    CandidateList list;
};

TEST(CandidateList, AscendingKeysWithTheLastInsertedFirstAmongEqualOnes) {
    ListFixture f(5);
    const float keys[] = {1.0f, 0.0f, 1.0f, -0.0f, 1.0f};
    f.list.rebuild(keys);
    // A rebuild inserts 0, 1, ..., so among equal keys the higher index comes first; -0 is 0.
    EXPECT_EQ(f.scanAll(), (std::vector<int>{3, 1, 4, 2, 0}));

    ASSERT_TRUE(f.list.removeEntry(1.0f, 2));
    ASSERT_TRUE(f.list.insertEntry(1.0f, 2));
    EXPECT_EQ(f.scanAll(), (std::vector<int>{3, 1, 2, 4, 0}));
    ASSERT_TRUE(f.list.removeEntry(1.0f, 0));
    ASSERT_TRUE(f.list.insertEntry(1.0f, 0));
    EXPECT_EQ(f.scanAll(), (std::vector<int>{3, 1, 0, 2, 4}));
    ASSERT_TRUE(f.list.removeEntry(0.0f, 3));
    ASSERT_TRUE(f.list.insertEntry(-2.0f, 3));
    EXPECT_EQ(f.scanAll(), (std::vector<int>{3, 1, 0, 2, 4}));
}

TEST(CandidateList, ScanReturnsKeysAndSortsInfinitiesAndNaN) {
    ListFixture f(5);
    const float inf = std::numeric_limits<float>::infinity();
    const float keys[] = {std::nanf(""), inf, -inf, 3.5f, -0.0f};
    f.list.rebuild(keys);
    f.list.beginScan();
    const int expectedOrder[] = {2, 4, 3, 1, 0};
    const float expectedKeys[] = {-inf, 0.0f, 3.5f, inf, std::nanf("")};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        float key = 123.0f;
        EXPECT_EQ(f.list.nextCandidate(key), expectedOrder[i]);
        EXPECT_TRUE(sameKey(key, expectedKeys[i]));
    }
    float key = 123.0f;
    EXPECT_EQ(f.list.nextCandidate(key), -1);
    EXPECT_EQ(key, 123.0f);
    // A NaN key is removed by a NaN key, as it compares equal to it.
    EXPECT_TRUE(f.list.removeEntry(std::nanf(""), 0));
}

TEST(CandidateList, NeverReturnsHolders) {
    ListFixture f(6);
    const float keys[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    f.holds = {1, 1, 0, 1, 0, 0};
    f.list.rebuild(keys);
    EXPECT_EQ(f.scanAll(), (std::vector<int>{2, 4, 5}));
    // The scans now start behind the held head of the list; a customer that gains the product
    // is skipped even without re-keying.
    f.holds[2] = 1;
    EXPECT_EQ(f.scanAll(), (std::vector<int>{4, 5}));
    // One that gives it up is re-keyed, as after a move, and found again at the front.
    ASSERT_TRUE(f.list.removeEntry(0.0f, 0));
    f.holds[0] = 0;
    ASSERT_TRUE(f.list.insertEntry(0.0f, 0));
    EXPECT_EQ(f.scanAll(), (std::vector<int>{0, 4, 5}));
    // Everything held: nothing, now and on the next scan.
    f.holds = {1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(f.scanAll().empty());
    EXPECT_TRUE(f.scanAll().empty());
    ASSERT_TRUE(f.list.removeEntry(3.0f, 3));
    f.holds[3] = 0;
    ASSERT_TRUE(f.list.insertEntry(9.0f, 3));
    EXPECT_EQ(f.scanAll(), (std::vector<int>{3}));
}

TEST(CandidateList, RefusesUnknownAndDuplicateEntriesWithoutChange) {
    ListFixture f(3);
    EXPECT_TRUE(f.scanAll().empty()) << "empty before the first rebuild";

    const float keys[] = {2.0f, 1.0f, 0.0f};
    f.list.rebuild(keys);
    EXPECT_FALSE(f.list.insertEntry(5.0f, 1)); // already listed
    EXPECT_FALSE(f.list.insertEntry(5.0f, 3)); // no such customer
    EXPECT_FALSE(f.list.insertEntry(5.0f, -1));
    EXPECT_FALSE(f.list.removeEntry(2.0f, 1)); // listed with another key
    EXPECT_FALSE(f.list.removeEntry(1.0f, 7));
    EXPECT_EQ(f.list.size(), 3);
    EXPECT_EQ(f.scanAll(), (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(f.list.removeEntry(1.0f, 1));
    EXPECT_FALSE(f.list.removeEntry(1.0f, 1));
    EXPECT_EQ(f.list.size(), 2);

    f.list.release();
    EXPECT_EQ(f.list.size(), 0);
    EXPECT_FALSE(f.list.insertEntry(1.0f, 1));
    EXPECT_TRUE(f.scanAll().empty());
}

TEST(CandidateList, ChangesEndTheScanInProgress) {
    ListFixture f(4);
    const float keys[] = {0.0f, 1.0f, 2.0f, 3.0f};
    f.list.rebuild(keys);
    float key;
    EXPECT_EQ(f.list.nextCandidate(key), -1) << "no scan begun";
    f.list.beginScan();
    EXPECT_EQ(f.list.nextCandidate(key), 0);
    ASSERT_TRUE(f.list.removeEntry(3.0f, 3));
    EXPECT_EQ(f.list.nextCandidate(key), -1);
    f.list.beginScan();
    EXPECT_EQ(f.list.nextCandidate(key), 0);
    ASSERT_TRUE(f.list.insertEntry(0.5f, 3));
    EXPECT_EQ(f.list.nextCandidate(key), -1);
    EXPECT_EQ(f.scanAll(), (std::vector<int>{0, 3, 1, 2}));
    EXPECT_EQ(f.list.nextCandidate(key), -1) << "an exhausted scan stays exhausted";
}

// ---- the fast list against the multimap on random operation sequences

// Keys from a small pool, so that ties are common, with the special values mixed in.
float drawKey(std::mt19937 &rng) {
    static const float kPool[] = {-1.5f,
                                  -0.0f,
                                  0.0f,
                                  0.25f,
                                  1.0f,
                                  3.0f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::nanf("")};
    const std::uint32_t r = rng();
    if (r % 10 < 6)
        return kPool[(r / 10) % (sizeof kPool / sizeof kPool[0])];
    return float(int((r / 10) % 41) - 20) * 0.125f;
}

// The fast list and two multimaps (walking from the start, and resuming) driven alike. With
// heldFirst, holders get the smaller keys, as in a search, where a product's holders are the
// customers that value it most: scans then resume deep inside the list.
class RandomSequence {
public:
    RandomSequence(int nCustomers, unsigned seed, bool heldFirst)
        : m_n(nCustomers), m_heldFirst(heldFirst), m_rng(seed), m_holds(std::size_t(nCustomers), 0),
          m_key(std::size_t(nCustomers), 0.0f), m_listed(std::size_t(nCustomers), false),
          m_plain(nCustomers, 0, m_holds.data(), 1, false),
          m_resuming(nCustomers, 0, m_holds.data(), 1, true) {
        m_fast.bind(nCustomers, 0, m_holds.data(), 1);
        if (heldFirst)
            for (unsigned char &h : m_holds)
                h = m_rng() % 5 < 3 ? 1 : 0;
    }

    void run(int steps) {
        rebuild();
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Rebuilds rare enough that thousands of insertions pile up between them in the
            // larger lists.
            const std::uint32_t op = m_rng() % 100;
            if (m_rng() % std::uint32_t(30 + 4 * m_n) == 0)
                rebuild();
            else if (op < 33)
                scan(true);
            else if (op < 40)
                scan(false); // carries on without beginScan: -1 unless nothing changed
            else if (op < 52)
                remove();
            else if (op < 64)
                insert();
            else if (op < 88)
                handOver();
            else
                takeWithoutRekeying();
        }
        EXPECT_EQ(m_fast.size(), m_plain.size());
    }

private:
    float keyFor(int c) {
        if (!m_heldFirst || c < 0 || c >= m_n)
            return drawKey(m_rng);
        const float magnitude = float(m_rng() % 64) * 0.25f;
        return m_holds[std::size_t(c)] ? -1.0f - magnitude : magnitude;
    }

    int customer() { return int(m_rng() % std::uint32_t(m_n + 1)) - (m_rng() % 8 == 0 ? 1 : 0); }

    void rebuild() {
        for (int c = 0; c < m_n; ++c) {
            m_key[std::size_t(c)] = keyFor(c);
            m_listed[std::size_t(c)] = true;
        }
        m_fast.rebuild(m_key.data());
        m_plain.rebuild(m_key.data());
        m_resuming.rebuild(m_key.data());
    }

    void scan(bool begin) {
        if (begin) {
            m_fast.beginScan();
            m_plain.beginScan();
            m_resuming.beginScan();
        }
        const int count = int(m_rng() % std::uint32_t(m_n + 2));
        for (int i = 0; i < count; ++i) {
            float fastKey = 0.0f, plainKey = 0.0f, resumingKey = 0.0f;
            const int fast = m_fast.nextCandidate(fastKey);
            const int plain = m_plain.nextCandidate(plainKey);
            const int resuming = m_resuming.nextCandidate(resumingKey);
            ASSERT_EQ(fast, plain) << "candidate " << i;
            ASSERT_EQ(resuming, plain) << "candidate " << i;
            if (plain < 0)
                return;
            ASSERT_FALSE(m_holds[std::size_t(plain)]);
            ASSERT_TRUE(sameKey(fastKey, plainKey)) << fastKey << " " << plainKey;
            ASSERT_TRUE(sameKey(resumingKey, plainKey));
        }
    }

    // Mostly the right key for a listed customer; sometimes another one or an unlisted customer.
    void remove() {
        const int c = customer();
        const bool known = c >= 0 && c < m_n && m_listed[std::size_t(c)];
        const float key = known && m_rng() % 5 != 0 ? m_key[std::size_t(c)] : keyFor(c);
        const bool removed = m_plain.removeEntry(key, c);
        ASSERT_EQ(m_resuming.removeEntry(key, c), removed);
        ASSERT_EQ(m_fast.removeEntry(key, c), removed);
        if (removed)
            m_listed[std::size_t(c)] = false;
    }

    void insert() {
        const int c = customer();
        const float key = keyFor(c);
        const bool inserted = m_plain.insertEntry(key, c);
        ASSERT_EQ(m_resuming.insertEntry(key, c), inserted);
        ASSERT_EQ(m_fast.insertEntry(key, c), inserted);
        if (inserted) {
            m_listed[std::size_t(c)] = true;
            m_key[std::size_t(c)] = key;
        }
    }

    // A move: the customer's entry comes out, its holding changes, and it goes back in with a
    // new key. An unlisted customer may change its holding freely.
    void handOver() {
        const int c = int(m_rng() % std::uint32_t(m_n));
        if (m_listed[std::size_t(c)]) {
            const float key = m_key[std::size_t(c)];
            ASSERT_TRUE(m_plain.removeEntry(key, c));
            ASSERT_TRUE(m_resuming.removeEntry(key, c));
            ASSERT_TRUE(m_fast.removeEntry(key, c));
            m_holds[std::size_t(c)] ^= 1;
            const float newKey = keyFor(c);
            ASSERT_TRUE(m_plain.insertEntry(newKey, c));
            ASSERT_TRUE(m_resuming.insertEntry(newKey, c));
            ASSERT_TRUE(m_fast.insertEntry(newKey, c));
            m_key[std::size_t(c)] = newKey;
        } else {
            m_holds[std::size_t(c)] ^= 1;
        }
    }

    // Gaining the product needs no re-keying: scans skip holders wherever they stand.
    void takeWithoutRekeying() { m_holds[m_rng() % std::uint32_t(m_n)] = 1; }

    int m_n;
    bool m_heldFirst;
    std::mt19937 m_rng;
    std::vector<unsigned char> m_holds;
    std::vector<float> m_key;
    std::vector<bool> m_listed;
    CandidateList m_fast;
    MultimapCandidateList m_plain;
    MultimapCandidateList m_resuming;
};

TEST(CandidateList, MatchesMultimapOnRandomSequences) {
    const int sizes[] = {1, 2, 9, 60, 400, 1500};
    for (bool heldFirst : {false, true}) {
        for (int n : sizes) {
            for (unsigned seed = 1; seed <= (n < 1000 ? 25u : 4u); ++seed) {
                SCOPED_TRACE("customers " + std::to_string(n) + " seed " + std::to_string(seed)
                             + (heldFirst ? " held first" : ""));
                RandomSequence(n, seed, heldFirst).run(n < 100 ? 1500 : 3 * n + 3000);
                if (HasFailure())
                    return;
            }
        }
    }
}

// ---- all products, keyed from the solver's state, through the moves of a search

class SearchLikeRun {
public:
    static constexpr int kCustomers = 150;
    static constexpr int kProducts = 5;
    static constexpr int kAds = 3;

    explicit SearchLikeRun(unsigned seed)
        : m_rng(seed), m_revenue(std::size_t(kCustomers * kProducts)),
          m_residence(std::size_t(kCustomers * kProducts)),
          m_holds(std::size_t(kCustomers * kProducts), 0), m_count(std::size_t(kCustomers), 0) {
        // Few distinct revenues, so that equal keys are everywhere.
        const float pool[] = {0.00001f, 0.5f, 1.0f, 2.5f};
        for (std::size_t i = 0; i < m_revenue.size(); ++i) {
            const std::uint32_t r = m_rng();
            m_revenue[i] = r % 2 == 0 ? pool[(r / 2) % 4] : float((r / 2) % 1000) * 0.003f;
            m_residence[i] = int(m_rng() % 6);
            if (m_rng() % 3 == 0) {
                m_holds[i] = 1;
                ++m_count[i / kProducts];
            }
        }
        CandidateSource source;
        source.nCustomers = kCustomers;
        source.nProducts = kProducts;
        source.nAds = kAds;
        source.revenueMatrix = m_revenue.data();
        source.residenceCount = m_residence.data();
        source.assignedFlags = m_holds.data();
        m_lists = std::make_unique<CandidateLists>(source);
        for (int p = 0; p < kProducts; ++p)
            m_reference.emplace_back(kCustomers, p, m_holds.data(), kProducts, false);
    }

    void run(int moves, int mode) {
        for (int move = 0; move < moves && !::testing::Test::HasFailure(); ++move) {
            SCOPED_TRACE("move " + std::to_string(move));
            if (move % 40 == 0)
                rebuild(0.25f + float(m_rng() % 8) * 0.5f, mode);
            const int c = int(m_rng() % kCustomers);
            const int p = int(m_rng() % kProducts);
            const int receiver = compareScans(p);
            if (!holds(c, p)) {
                giveTo(c, p); // as a repair would
                continue;
            }
            if (receiver >= 0 && m_rng() % 3 != 0)
                giveTo(receiver, p); // a shift; otherwise a drop
            take(c, p);
        }
    }

private:
    bool holds(int c, int p) const { return m_holds[std::size_t(c * kProducts + p)] != 0; }

    float key(int c, int q) const {
        return insertionCost(insertionPenalty(m_count[std::size_t(c)], kAds, m_rho),
                             m_revenue[std::size_t(c * kProducts + q)],
                             m_residence[std::size_t(c * kProducts + q)], m_mode);
    }

    void rebuild(float rho, int mode) {
        m_rho = rho;
        m_mode = mode;
        m_lists->rebuildCandidateLists(rho, mode, m_count.data());
        std::vector<float> keys(kCustomers);
        for (int q = 0; q < kProducts; ++q) {
            for (int c = 0; c < kCustomers; ++c)
                keys[std::size_t(c)] = key(c, q);
            m_reference[std::size_t(q)].rebuild(keys.data());
        }
    }

    // Scans product p in both and returns the first candidate.
    int compareScans(int p) {
        m_lists->beginScan(p);
        m_reference[std::size_t(p)].beginScan();
        int first = -1;
        for (int i = 0;; ++i) {
            float fastKey = 0.0f, referenceKey = 0.0f;
            const int fast = m_lists->nextCandidate(p, fastKey);
            const int expected = m_reference[std::size_t(p)].nextCandidate(referenceKey);
            EXPECT_EQ(fast, expected) << "product " << p << " candidate " << i;
            if (fast != expected || expected < 0)
                return first;
            EXPECT_EQ(fastKey, referenceKey);
            if (i == 0)
                first = expected;
            if (m_rng() % 8 == 0)
                return first; // scans mostly stop early
        }
    }

    // The re-keying around a change of c's count, in both.
    void rekey(int c, int p, bool gains) {
        for (int q = kProducts - 1; q >= 0; --q)
            ASSERT_TRUE(m_reference[std::size_t(q)].removeEntry(key(c, q), c));
        ASSERT_TRUE(m_lists->removeCustomer(c, m_count[std::size_t(c)]));
        m_holds[std::size_t(c * kProducts + p)] = gains ? 1 : 0;
        m_count[std::size_t(c)] += gains ? 1 : -1;
        ASSERT_TRUE(m_lists->insertCustomer(c, m_count[std::size_t(c)]));
        for (int q = kProducts - 1; q >= 0; --q)
            ASSERT_TRUE(m_reference[std::size_t(q)].insertEntry(key(c, q), c));
        EXPECT_EQ(m_lists->keyOf(c, p, m_count[std::size_t(c)]), key(c, p));
    }
    void giveTo(int c, int p) { rekey(c, p, true); }
    void take(int c, int p) { rekey(c, p, false); }

    std::mt19937 m_rng;
    std::vector<float> m_revenue;
    std::vector<int> m_residence;
    std::vector<unsigned char> m_holds;
    std::vector<int> m_count;
    std::unique_ptr<CandidateLists> m_lists;
    std::vector<MultimapCandidateList> m_reference;
    float m_rho = 1.0f;
    int m_mode = -1;
};

TEST(CandidateLists, MatchMultimapsThroughShiftsAndDrops) {
    for (int mode : {-1, 12}) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
            SearchLikeRun(seed).run(1500, mode);
            if (HasFailure())
                return;
        }
    }
}

TEST(CandidateLists, KeysFollowCountsRevenueAndResidence) {
    // Customer 0 holds product 1; customer 1 holds nothing.
    const float revenue[] = {0.5f, 2.0f, 1.25f, 0.75f};
    const int residence[] = {3, 1, 0, 2};
    const unsigned char holds[] = {0, 1, 0, 0};
    const int counts[] = {1, 0};
    CandidateSource source;
    source.nCustomers = 2;
    source.nProducts = 2;
    source.nAds = 3;
    source.revenueMatrix = revenue;
    source.residenceCount = residence;
    source.assignedFlags = holds;
    CandidateLists lists(source);
    struct Expected {
        int mode;
        int product;
        std::vector<int> customers;
        std::vector<float> keys;
    };
    const float rho = 0.5f; // X = 3: gaining a second product or a first one both cost +rho
    const Expected expected[] = {
        {-1, 0, {1, 0}, {rho - 1.25f, rho - 0.5f}},
        {-1, 1, {1}, {rho - 0.75f}},
        {4, 0, {0, 1}, {rho - 0.5f - 3, rho - 1.25f}},
        {4, 1, {1}, {rho - 0.75f - 2}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE("mode " + std::to_string(e.mode) + " product " + std::to_string(e.product));
        lists.rebuildCandidateLists(rho, e.mode, counts);
        lists.beginScan(e.product);
        std::vector<int> customers;
        std::vector<float> keys;
        float key;
        for (int c = lists.nextCandidate(e.product, key); c >= 0;
             c = lists.nextCandidate(e.product, key)) {
            customers.push_back(c);
            keys.push_back(key);
        }
        EXPECT_EQ(customers, e.customers);
        EXPECT_EQ(keys, e.keys);
    }

    lists.release();
    float key;
    lists.beginScan(0);
    EXPECT_EQ(lists.nextCandidate(0, key), -1);
    EXPECT_FALSE(lists.insertCustomer(0, 1));
    lists.rebuildCandidateLists(rho, -1, counts);
    lists.beginScan(0);
    EXPECT_EQ(lists.nextCandidate(0, key), 1);
}

} // namespace
} // namespace assignment
