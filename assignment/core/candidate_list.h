// SPDX-License-Identifier: LicenseRef-Koralith
// Per-product lists of the customers that could receive the product, cheapest shift first.
#pragma once

#include "assignment/core/checked_array.h"

#include <cstddef>

namespace assignment {

// Keys. X is the number of products a served customer holds (the parsed nAds), n a customer's
// current number of products and rho the penalty weight of infeasibility.

/// Products to add or remove until a customer holding n products holds 0 or nAds, whichever is
/// nearer: min(n, nAds - n) below nAds, n - nAds from nAds on.
int feasibilityDistance(int n, int nAds);

/// Penalty change when a customer holding n products gains one: rho times the change of
/// feasibilityDistance, and +rho where the distance stays the same.
float insertionPenalty(int n, int nAds, float rho);

/// Penalty change when a customer holding n (>= 1) products loses one: rho times the change of
/// feasibilityDistance, and -rho where the distance stays the same.
float removalPenalty(int n, int nAds, float rho);

/// The cost of giving a product to a customer, the key of the lists: penalty (insertionPenalty of
/// the customer's count) minus the customer's revenue for the product, and in a diversification
/// phase (mode > 0) minus the pair's residence count as well. Single precision throughout, so
/// a key computed again for a removal equals the one that was inserted.
float insertionCost(float penalty, float revenue, int residence, int mode);

/// One product's list: every customer at most once, with a float key, in a fixed order: ascending
/// key, and among equal keys the entry inserted last first. Keys compare as floats (-0 equals +0)
/// with NaN above +infinity, equal to any other NaN; a key of -0 comes back from a scan as +0.
///
/// A rebuild inserts customers 0, 1, ..., C-1 in that order, so among equal keys the higher
/// customer index comes first. A scan (beginScan, then nextCandidate until it returns -1 or the
/// caller has enough) yields the listed customers that do not hold the product, in list order.
///
/// Stored as a sorted array (one stable sort per rebuild) plus a sorted sequence of small blocks
/// for the entries inserted since, both with tombstones for removals; a scan merges the two. The
/// list remembers where its last scan met the first customer not holding the product and starts the
/// next scan there: everything before that point is known to be held. Whoever changes who holds the
/// product must therefore remove and re-insert that customer's entry (as the re-keying after a
/// move does) before the next scan.
///
/// Not thread-safe; the holder flags are read, never written.
class CandidateList {
public:
    CandidateList() = default;
    CandidateList(const CandidateList &) = delete;
    CandidateList &operator=(const CandidateList &) = delete;

    /// Binds the list to product `product` of nCustomers customers: customer c holds it when
    /// assignedFlags[c * flagStride + product] is not 0. The flags stay owned by the caller and
    /// must outlive the list's use. The list is empty until the first rebuild.
    void bind(int nCustomers, int product, const unsigned char *assignedFlags, int flagStride);

    /// Rebuild in three steps: startRebuild, setRebuildKey for every customer 0..C-1 (in any
    /// order, each exactly once), finishRebuild. Clears every entry and the scan state first.
    void startRebuild();
    void setRebuildKey(int customer, float key) {
        // Filled backwards so that the stable sort leaves higher indices first among equal keys.
        const std::size_t at = std::size_t(m_nCustomers - 1 - customer);
        m_baseKey[at] = orderedKey(key);
        m_baseCustomer[at] = customer;
    }
    void finishRebuild();
    /// The three steps at once: keys[c] for c = 0..C-1.
    void rebuild(const float *keys);

    /// Starts a scan from the smallest key. Ends any scan in progress.
    void beginScan();
    /// The next customer of the scan that does not hold the product, its key in key; -1 when the
    /// list is exhausted, before the first beginScan, and after an insertEntry or removeEntry has
    /// ended the scan (key is then left alone).
    int nextCandidate(float &key);

    /// Removes the customer's entry when it has exactly this key; false (and no change, the scan
    /// in progress included) when the customer has no entry or one with another key. A removal
    /// ends a scan in progress.
    bool removeEntry(float key, int customer);
    /// Inserts an entry before every entry with an equal key; false (and no change) when the
    /// customer is outside 0..C-1 or already has an entry. An insertion ends a scan in progress.
    bool insertEntry(float key, int customer);

    /// Number of entries.
    int size() const { return m_size; }
    /// Frees the storage. The list is then empty and refuses entries until it is bound again.
    void release();

private:
    static constexpr int kNone = -1;
    // Entries per block of the newer part: a full block splits in two halves. 64 entries keep
    // the shift on insertion within a few cache lines and the blocks few enough to bisect fast.
    static constexpr int kBlockCapacity = 64;

    struct Entry {
        int key;
        int customer; // kNone once removed
    };

    // Floats mapped to ints in the same order (-0 as +0, every NaN as the largest value), so
    // the hot loops compare integers and the host's integer sort orders the rebuild.
    static int orderedKey(float key);
    static float keyValue(int ordered);

    bool holds(int customer) const {
        return m_flags[std::size_t(customer) * std::size_t(m_flagStride) + std::size_t(m_product)]
               != 0;
    }
    Entry *blockAt(int orderIndex) {
        return m_blockEntries.data()
               + std::size_t(m_blockOrder[std::size_t(orderIndex)]) * kBlockCapacity;
    }
    int blockSize(int orderIndex) const {
        return m_blockSize[std::size_t(m_blockOrder[std::size_t(orderIndex)])];
    }
    void splitBlock(int orderIndex);
    void resetScanState();
    void clearEntries();

    int m_nCustomers = 0;
    int m_product = 0;
    const unsigned char *m_flags = nullptr;
    int m_flagStride = 0;
    int m_size = 0;

    // The rebuild's entries, sorted; customer kNone marks a removed entry.
    CheckedArray<int> m_baseKey;
    CheckedArray<int> m_baseCustomer;
    int m_baseCount = 0; // 0 before the first rebuild, C after it

    // The entries inserted since the rebuild, sorted, in blocks of up to kBlockCapacity.
    // m_blockOrder lists the block ids in list order and m_lastKey the last key of each of them
    // (removed entries included), so an insertion finds its block by bisection.
    CheckedArray<Entry> m_blockEntries; // block b at b * kBlockCapacity
    CheckedArray<int> m_blockSize;      // by block id
    CheckedArray<int> m_blockOrder;
    CheckedArray<int> m_lastKey; // by position in m_blockOrder
    int m_blockCount = 0;

    // Where each customer's entry is: kNone, a base position (>= 0), or -2 - block id.
    CheckedArray<int> m_slot;

    // A position is a base index (m_baseCount past the end) and a block position (order index
    // and offset; for the resume point kNone past the end, for the scan m_blockCount).
    int m_resumeBase = 0;
    int m_resumeBlock = kNone;
    int m_resumeOffset = 0;
    bool m_saveResume = false;
    bool m_scanning = false;
    int m_scanBase = 0;
    int m_scanBlock = 0;
    int m_scanOffset = 0;
};

/// What the lists read from the solver's state. The arrays stay owned by the solver.
struct CandidateSource {
    int nCustomers = 0; ///< C
    int nProducts = 0;  ///< P
    int nAds = 1;       ///< X
    /// Revenue of product p for customer c at c * P + p (at least C * P entries).
    const float *revenueMatrix = nullptr;
    /// Minor iterations the pair (c, p) has been assigned, at c * P + p; read only in a
    /// diversification phase (mode > 0).
    const int *residenceCount = nullptr;
    /// Not 0 when customer c holds product p, at c * P + p.
    const unsigned char *assignedFlags = nullptr;
};

/// The candidate lists of every product, with their keys computed from the solver's state: the
/// key of customer c in product q's list is insertionCost(insertionPenalty(n(c), X, rho),
/// revenue of (c, q), residence of (c, q), mode). Per minor iteration of the search: one
/// rebuildCandidateLists, then scans, and around every move the re-keying of each customer whose
/// count changes. The lists are empty until the first rebuild.
class CandidateLists {
public:
    /// Binds one list per product to the source's arrays, which must outlive the lists.
    explicit CandidateLists(const CandidateSource &source);
    CandidateLists(const CandidateLists &) = delete;
    CandidateLists &operator=(const CandidateLists &) = delete;
    ~CandidateLists();

    /// Re-fills every list with one entry per customer, keyed for rho and mode (mode > 0:
    /// diversification, the residence counts lower the keys); customers go in as 0..C-1, so among
    /// equal keys the higher index comes first. productCounts[c] is customer c's number of
    /// products. rho and mode stay in force for keyOf and the re-keying until the next rebuild.
    void rebuildCandidateLists(float rho, int mode, const int *productCounts);

    /// Product p's list, as CandidateList: a scan yields the customers not holding p from the
    /// smallest key on; an insertion or removal on p's list ends a scan of p in progress.
    void beginScan(int p) { m_lists[p].beginScan(); }
    int nextCandidate(int p, float &key) { return m_lists[p].nextCandidate(key); }
    bool removeEntry(int p, float key, int customer) {
        return m_lists[p].removeEntry(key, customer);
    }
    bool insertEntry(int p, float key, int customer) {
        return m_lists[p].insertEntry(key, customer);
    }

    /// Key of customer c in product p's list when c holds productCount products, for the rho and
    /// mode of the last rebuild (and the residence counts as they are now).
    float keyOf(int c, int p, int productCount) const;

    /// Re-keying around a move that changes customer c's product count: removeCustomer with the
    /// count before the change (and before its holder flags change), insertCustomer with the count
    /// after it. Both walk the products from P-1 down to 0 and return false when some list
    /// refused (no entry with that key to remove, or an entry already there to insert).
    bool removeCustomer(int c, int productCount);
    bool insertCustomer(int c, int productCount);

    /// Frees every list's storage. Scans then find nothing and entries are refused until the
    /// next rebuild fills the lists again.
    void release();

private:
    void bindLists();

    CandidateSource m_source;
    CandidateList *m_lists = nullptr;
    bool m_released = false;
    float m_rho = 0.0f;
    int m_mode = -1;
};

} // namespace assignment
