// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/candidate_list.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "plugin/contract/sorting/sorting.h"

namespace assignment {

// Keeps, for each product, the customers ordered by the cost of giving them that product, so that
// a search can take the cheapest shift first. CandidateLists computes the float keys from penalty,
// revenue and residence; CandidateList stores them as order-preserving ints in a sorted base array
// plus sorted blocks for later insertions. A rebuild fills the base, scans merge base and blocks,
// and a move removes a customer's entries under the old count and inserts them under the new one.
// m_slot ties each customer to its entry, and the resume point lets a scan skip entries known to
// be held.
int feasibilityDistance(int n, int nAds) {
    if (n < nAds)
        return n < nAds - n ? n : nAds - n;
    return n - nAds;
}

float insertionPenalty(int n, int nAds, float rho) {
    // With nAds = 4 the distances for n = 0..5 are 0, 1, 2, 1, 0, 1, so a third product gives -rho
    // and a fifth +rho. With nAds = 3, going from 1 to 2 leaves the distance at 1 and takes the
    // zero branch.
    const int change = feasibilityDistance(n + 1, nAds) - feasibilityDistance(n, nAds);
    // A step that leaves the distance alone is still charged (and the matching removal still
    // credited), so a shift between two such customers nets zero.
    return change == 0 ? rho : rho * float(change);
}

float removalPenalty(int n, int nAds, float rho) {
    // Needs n >= 1. With nAds = 3, going from 2 to 1 keeps the distance at 1 and yields -rho,
    // which cancels the +rho of the matching insertion.
    const int change = feasibilityDistance(n - 1, nAds) - feasibilityDistance(n, nAds);
    return change == 0 ? -rho : rho * float(change);
}

float insertionCost(float penalty, float revenue, int residence, int mode) {
    // A lower key means a cheaper shift, so revenue is subtracted; at penalty 10 a revenue of 4
    // gives 6 and a revenue of 7 gives 3, which is scanned earlier.
    float key = penalty - revenue;
    if (mode > 0)
        key -= float(residence);
    return key;
}

// ---- CandidateList

namespace {

// Doubling, so that a long run of insertions reallocates only a few times.
template <typename T> void growToHold(CheckedArray<T> &array, std::size_t n) {
    // Growth from empty gives 64 elements; from 64, a request for 65 gives 128. Callers hold live
    // data in these arrays, so they count on resize keeping it, and they must fetch their pointers
    // again afterwards.
    if (n > array.size())
        array.resize(n < 2 * array.size() ? 2 * array.size() : (n < 64 ? 64 : n));
}

} // namespace

// For floats of one sign the bit pattern without the sign grows with the magnitude, so negating it
// for negative values gives ints in float order: 1.0f becomes 1065353216 and -1.0f becomes
// -1065353216.
int CandidateList::orderedKey(float key) {
    if (key != key)
        return INT_MAX;
    if (key == 0.0f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    // Sign and magnitude to two's complement; the largest magnitude, infinity, stays below INT_MAX.
    const int magnitude = int(bits & 0x7fffffffu);
    return (bits >> 31) != 0 ? -magnitude : magnitude;
}

float CandidateList::keyValue(int ordered) {
    // Inverse of orderedKey. INT_MAX turns back into the bits 0x7fffffff, which are a NaN, so a
    // NaN key comes back as NaN.
    const std::uint32_t bits
        = ordered >= 0 ? std::uint32_t(ordered) : (0x80000000u | std::uint32_t(-ordered));
    float key;
    std::memcpy(&key, &bits, sizeof key);
    return key;
}

void CandidateList::bind(int nCustomers, int product, const unsigned char *assignedFlags,
                         int flagStride) {
    m_nCustomers = nCustomers > 0 ? nCustomers : 0;
    m_product = product;
    m_flags = assignedFlags;
    m_flagStride = flagStride;
    // Only the slots are sized here; the base arrays wait for startRebuild and the blocks for the
    // first insertion.
    m_slot.assign(std::size_t(m_nCustomers), kNone);
    clearEntries();
}

// Leaves m_slot alone. That is enough because bind fills it with kNone, finishRebuild rewrites it
// for each customer and release frees it.
void CandidateList::clearEntries() {
    m_size = 0;
    m_baseCount = 0;
    m_blockCount = 0;
    resetScanState();
}

void CandidateList::resetScanState() {
    // Base 0 with no block is the very front of a list that has no blocks yet, so the next scan
    // looks at every entry.
    m_resumeBase = 0;
    m_resumeBlock = kNone;
    m_resumeOffset = 0;
    m_saveResume = false;
    m_scanning = false;
}

void CandidateList::startRebuild() {
    m_baseKey.allocate(std::size_t(m_nCustomers));
    m_baseCustomer.allocate(std::size_t(m_nCustomers));
    clearEntries();
}

void CandidateList::finishRebuild() {
    if (m_nCustomers > 0)
        sortIntInt(m_baseKey.data(), m_baseCustomer.data(), 0, m_nCustomers);
    // The sort has moved the entries, so each customer's base position is known only now. If
    // setRebuildKey missed a customer or took one twice, a slot would be stale.
    for (int i = 0; i < m_nCustomers; ++i)
        m_slot[std::size_t(m_baseCustomer[std::size_t(i)])] = i;
    m_baseCount = m_nCustomers;
    m_size = m_nCustomers;
    resetScanState();
}

void CandidateList::rebuild(const float *keys) {
    startRebuild();
    for (int c = 0; c < m_nCustomers; ++c)
        setRebuildKey(c, keys[c]);
    finishRebuild();
}

void CandidateList::beginScan() {
    m_scanBase = m_resumeBase;
    // kNone stands for "past the last block" and is resolved here, since the number of blocks may
    // have changed since the point was saved.
    m_scanBlock = m_resumeBlock == kNone ? m_blockCount : m_resumeBlock;
    m_scanOffset = m_resumeBlock == kNone ? 0 : m_resumeOffset;
    m_scanning = true;
    // Asks nextCandidate to record the first customer it finds not holding the product; later
    // finds in the same scan leave the resume point alone.
    m_saveResume = true;
}

int CandidateList::nextCandidate(float &key) {
    if (!m_scanning)
        return -1;
    for (;;) {
        // Merge the two sorted parts; a block entry is newer than every base entry, so it comes
        // first among equal keys.
        const Entry *newer
            = m_scanBlock < m_blockCount ? blockAt(m_scanBlock) + m_scanOffset : nullptr;
        const bool fromBlock
            = newer != nullptr
              && (m_scanBase == m_baseCount || newer->key <= m_baseKey[std::size_t(m_scanBase)]);
        if (!fromBlock && m_scanBase == m_baseCount) {
            m_scanning = false;
            if (m_saveResume) {
                // Every entry is held: the next scan need not look at any of them again.
                m_resumeBase = m_baseCount;
                m_resumeBlock = kNone;
                m_saveResume = false;
            }
            return -1;
        }
        const int customer = fromBlock ? newer->customer : m_baseCustomer[std::size_t(m_scanBase)];
        const int ordered = fromBlock ? newer->key : m_baseKey[std::size_t(m_scanBase)];
        // The kNone test must come first, as holds would index the flags with -1 for a tombstone.
        const bool candidate = customer != kNone && !holds(customer);
        // Saved before the position advances, so the next scan begins with this same customer and
        // not with the one after it.
        if (candidate && m_saveResume) {
            // Only held or removed entries lie before this point.
            m_resumeBase = m_scanBase;
            m_resumeBlock = m_scanBlock < m_blockCount ? m_scanBlock : kNone;
            m_resumeOffset = m_scanOffset;
            m_saveResume = false;
        }
        // Only the part that supplied the entry moves on; the other part's head is compared again
        // in the next round.
        if (!fromBlock) {
            ++m_scanBase;
        } else if (++m_scanOffset == blockSize(m_scanBlock)) {
            ++m_scanBlock;
            m_scanOffset = 0;
        }
        if (candidate) {
            key = keyValue(ordered);
            return customer;
        }
    }
}

bool CandidateList::removeEntry(float key, int customer) {
    if (customer < 0 || customer >= m_nCustomers)
        return false;
    const int slot = m_slot[std::size_t(customer)];
    if (slot == kNone)
        return false;
    const int ordered = orderedKey(key);
    if (slot >= 0) {
        // A key that differs from the stored one means the caller's count, rho, mode or residence
        // no longer matches the insertion, so nothing is changed.
        if (m_baseKey[std::size_t(slot)] != ordered)
            return false;
        m_baseCustomer[std::size_t(slot)] = kNone;
    } else {
        // Block ids are stored as -2 - id to keep clear of kNone: slot -2 is block 0, slot -3 is
        // block 1. The slot does not give the offset, hence the search through at most 64 entries.
        const int block = -2 - slot;
        Entry *entries = m_blockEntries.data() + std::size_t(block) * kBlockCapacity;
        const int size = m_blockSize[std::size_t(block)];
        int at = 0;
        while (at < size && entries[at].customer != customer)
            ++at;
        if (at == size || entries[at].key != ordered)
            return false;
        // The key is kept, so the block stays sorted and bisection over it still works.
        entries[at].customer = kNone;
    }
    // The entry stays in place as a tombstone, so no position needs adjusting.
    m_slot[std::size_t(customer)] = kNone;
    --m_size;
    m_scanning = false;
    return true;
}

void CandidateList::splitBlock(int orderIndex) {
    constexpr int kHalf = kBlockCapacity / 2;
    const int block = m_blockOrder[std::size_t(orderIndex)];
    const int added = m_blockCount;
    // All growth comes before any pointer is taken, because a resize may move the storage.
    growToHold(m_blockEntries, std::size_t(added + 1) * kBlockCapacity);
    growToHold(m_blockSize, std::size_t(added + 1));
    growToHold(m_blockOrder, std::size_t(added + 1));
    growToHold(m_lastKey, std::size_t(added + 1));

    Entry *from = m_blockEntries.data() + std::size_t(block) * kBlockCapacity + kHalf;
    Entry *to = m_blockEntries.data() + std::size_t(added) * kBlockCapacity;
    std::memcpy(to, from, sizeof(Entry) * kHalf);
    // The upper 32 entries now live in the new block, so their customers' slots must follow;
    // tombstones have no slot to update.
    for (int i = 0; i < kHalf; ++i)
        if (to[i].customer != kNone)
            m_slot[std::size_t(to[i].customer)] = -2 - added;
    m_blockSize[std::size_t(block)] = kHalf;
    m_blockSize[std::size_t(added)] = kHalf;

    // Shifts the positions behind the split by one. With 3 blocks and a split at position 0, two
    // elements move from 1 to 2.
    const std::size_t tail = std::size_t(m_blockCount - orderIndex - 1);
    std::memmove(m_blockOrder.data() + orderIndex + 2, m_blockOrder.data() + orderIndex + 1,
                 sizeof(int) * tail);
    std::memmove(m_lastKey.data() + orderIndex + 2, m_lastKey.data() + orderIndex + 1,
                 sizeof(int) * tail);
    m_blockOrder[std::size_t(orderIndex + 1)] = added;
    m_lastKey[std::size_t(orderIndex + 1)] = m_lastKey[std::size_t(orderIndex)];
    // The new block inherits the old last key, and the lower half now ends at its entry 31, which
    // is from[-1].
    m_lastKey[std::size_t(orderIndex)] = from[-1].key;
    ++m_blockCount;

    // Keeps the resume point on the same entry: a later block moves up one position, and offset 40
    // in the split block becomes offset 8 in the new one.
    if (m_resumeBlock > orderIndex) {
        ++m_resumeBlock;
    } else if (m_resumeBlock == orderIndex && m_resumeOffset >= kHalf) {
        ++m_resumeBlock;
        m_resumeOffset -= kHalf;
    }
}

bool CandidateList::insertEntry(float key, int customer) {
    if (customer < 0 || customer >= m_nCustomers || m_slot[std::size_t(customer)] != kNone)
        return false;
    const int ordered = orderedKey(key);

    int orderIndex = 0;
    int offset = 0;
    if (m_blockCount == 0) {
        growToHold(m_blockEntries, kBlockCapacity);
        growToHold(m_blockSize, 1);
        growToHold(m_blockOrder, 1);
        growToHold(m_lastKey, 1);
        m_blockSize[0] = 0;
        m_blockOrder[0] = 0;
        m_lastKey[0] = ordered;
        m_blockCount = 1;
    } else {
        // Before the first entry whose key is not smaller: the first block whose last key is
        // not smaller holds it; past every block's last key the entry goes at the very end.
        const int *lastKey = m_lastKey.data();
        orderIndex = int(std::lower_bound(lastKey, lastKey + m_blockCount, ordered) - lastKey);
        if (orderIndex == m_blockCount)
            --orderIndex;
        const Entry *entries = blockAt(orderIndex);
        // lower_bound stops at the first key that is not smaller, so the new entry lands in front
        // of equal keys. Past every last key it gives the block's size, which appends.
        offset = int(std::lower_bound(entries, entries + blockSize(orderIndex), ordered,
                                      [](const Entry &e, int k) { return e.key < k; })
                     - entries);
        if (blockSize(orderIndex) == kBlockCapacity) {
            splitBlock(orderIndex);
            // An offset of 40 becomes 8 in the upper half. An offset of exactly 32 stays and
            // appends to the lower half, which keeps the order as well.
            if (offset > kBlockCapacity / 2) {
                ++orderIndex;
                offset -= kBlockCapacity / 2;
            }
        }
    }

    // Everything before the resume point is held; a new entry in front of it need not be, so the
    // next scan starts at the new entry. The base part of the resume point stays valid. An entry
    // behind the resume point leaves it alone: the insertion shifts nothing in front of it.
    const bool beforeResume
        = m_resumeBlock == kNone || ordered <= blockAt(m_resumeBlock)[m_resumeOffset].key;

    const int block = m_blockOrder[std::size_t(orderIndex)];
    // Fetched afresh, since a split may have moved the storage. The block has fewer than 64
    // entries here, so the shift has room.
    Entry *entries = blockAt(orderIndex);
    int &size = m_blockSize[std::size_t(block)];
    std::memmove(entries + offset + 1, entries + offset,
                 sizeof(Entry) * std::size_t(size - offset));
    entries[offset] = Entry{ordered, customer};
    // Appending is the one case that changes a block's last key; bisection over m_lastKey relies
    // on it being current.
    if (offset == size)
        m_lastKey[std::size_t(orderIndex)] = ordered;
    ++size;

    m_slot[std::size_t(customer)] = -2 - block;
    ++m_size;
    m_scanning = false;
    if (beforeResume) {
        m_resumeBlock = orderIndex;
        m_resumeOffset = offset;
    }
    return true;
}

void CandidateList::release() {
    m_baseKey.release();
    m_baseCustomer.release();
    m_slot.release();
    m_blockEntries.release();
    m_blockSize.release();
    m_blockOrder.release();
    m_lastKey.release();
    // With no customers the range checks in insertEntry and removeEntry refuse every call, so the
    // freed m_slot is never read.
    m_nCustomers = 0;
    clearEntries();
}

// ---- CandidateLists

CandidateLists::CandidateLists(const CandidateSource &source) : m_source(source) {
    const int nProducts = m_source.nProducts > 0 ? m_source.nProducts : 0;
    // A negative product count was clamped to 0 above, as converting it to size_t would ask for a
    // huge array.
    m_lists = new (std::nothrow) CandidateList[std::size_t(nProducts)];
    checkAllocation(m_lists);
    bindLists();
}

CandidateLists::~CandidateLists() { delete[] m_lists; }

void CandidateLists::bindLists() {
    // The flags are laid out customer by customer, so the stride between two customers of one
    // product is nProducts.
    for (int p = 0; p < m_source.nProducts; ++p)
        m_lists[p].bind(m_source.nCustomers, p, m_source.assignedFlags, m_source.nProducts);
    m_released = false;
}

void CandidateLists::rebuildCandidateLists(float rho, int mode, const int *productCounts) {
    // release dropped the slots and the customer count, so the lists must be bound again before
    // they can be filled.
    if (m_released)
        bindLists();
    m_rho = rho;
    m_mode = mode;
    const int nCustomers = m_source.nCustomers;
    const int nProducts = m_source.nProducts;
    for (int q = 0; q < nProducts; ++q)
        m_lists[q].startRebuild();
    // Customer by customer, so the revenue and residence rows are read once, in order.
    for (int c = 0; c < nCustomers; ++c) {
        // The penalty depends only on the customer's count, so one value serves the whole row.
        const float penalty = insertionPenalty(productCounts[c], m_source.nAds, rho);
        const std::size_t row = std::size_t(c) * std::size_t(nProducts);
        const float *revenue = m_source.revenueMatrix + row;
        // Outside a diversification phase the residence array is not touched and may be null.
        const int *residence = mode > 0 ? m_source.residenceCount + row : nullptr;
        for (int q = nProducts - 1; q >= 0; --q)
            m_lists[q].setRebuildKey(
                c, insertionCost(penalty, revenue[q], residence ? residence[q] : 0, mode));
    }
    for (int q = 0; q < nProducts; ++q)
        m_lists[q].finishRebuild();
}

float CandidateLists::keyOf(int c, int p, int productCount) const {
    const std::size_t at = std::size_t(c) * std::size_t(m_source.nProducts) + std::size_t(p);
    // In a diversification phase the count is read as it is now. If it changes between inserting
    // and removing an entry, the keys can differ and the removal is refused.
    const int residence = m_mode > 0 ? m_source.residenceCount[at] : 0;
    return insertionCost(insertionPenalty(productCount, m_source.nAds, m_rho),
                         m_source.revenueMatrix[at], residence, m_mode);
}

bool CandidateLists::removeCustomer(int c, int productCount) {
    if (m_released)
        return false;
    bool all = true;
    // The count enters every product's key, so all lists are re-keyed. With nAds = 2 and rho = 10,
    // going from 1 to 2 products changes the penalty from -10 to +10. The call stands before "&&
    // all" so that a refusal in one list does not skip the rest.
    for (int q = m_source.nProducts - 1; q >= 0; --q)
        all = m_lists[q].removeEntry(keyOf(c, q, productCount), c) && all;
    return all;
}

bool CandidateLists::insertCustomer(int c, int productCount) {
    if (m_released)
        return false;
    bool all = true;
    // Must follow a successful removeCustomer, because a list refuses a customer that still has an
    // entry. Lists that accepted keep their new entry even when the result is false.
    for (int q = m_source.nProducts - 1; q >= 0; --q)
        all = m_lists[q].insertEntry(keyOf(c, q, productCount), c) && all;
    return all;
}

void CandidateLists::release() {
    for (int p = 0; p < m_source.nProducts; ++p)
        m_lists[p].release();
    // Makes removeCustomer and insertCustomer return false at once and tells the next rebuild to
    // bind the lists again.
    m_released = true;
}

} // namespace assignment
