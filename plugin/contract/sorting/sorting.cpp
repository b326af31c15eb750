// SPDX-License-Identifier: LicenseRef-Koralith
// Stable ascending sorts: LSD radix on order-preserving key bits, insertion sort for short runs.
#include "plugin/contract/sorting/sorting.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// Up to this many entries an insertion sort is fastest.
constexpr int kInsertionLimit = 32;
// Up to this many entries a comparison sort of (key, position) pairs beats the radix passes,
// whose histograms cost the same for few entries as for many.
constexpr int kComparisonLimit = 3072;
// 64-bit keys need twice the radix passes, so a stable merge of pairs wins for longer.
constexpr int kDoubleMergeLimit = 2048;
// Below this many entries 8-bit digits are cheaper than 11-bit ones: fewer buckets to scan.
constexpr int kSmallDigitLimit = 4096;

[[noreturn]] void outOfMemory() {
    std::fputs("Memory Allocation Error: Aborting...\n", stderr);
    std::_Exit(99);
}

// Order-preserving maps of keys to unsigned integers. -0 maps like +0 (they compare equal, so
// their input order must be kept) and every NaN maps past +infinity, all NaNs alike.
inline std::uint32_t floatBits(float value) {
    std::uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

inline bool isSpecialFloat(std::uint32_t u) {
    return u == 0x80000000u || (u & 0x7fffffffu) > 0x7f800000u;
}

inline std::uint32_t orderedFloat(std::uint32_t u) {
    if ((u & 0x7fffffffu) > 0x7f800000u)
        return 0xffffffffu;
    if (u == 0x80000000u)
        u = 0;
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// orderedFloat for keys known to be neither NaN nor -0, without branches: signs are random in
// real data, and a mispredicted branch per key costs more than the radix pass itself.
inline std::uint32_t orderedPlainFloat(std::uint32_t u) {
    return u ^ (std::uint32_t(std::int32_t(u) >> 31) | 0x80000000u);
}

// The inverse of orderedFloat for keys that are neither NaN nor -0.
inline float floatFromOrdered(std::uint32_t o) {
    const std::uint32_t u = o ^ (std::uint32_t(std::int32_t(~o) >> 31) | 0x80000000u);
    float value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

inline std::uint64_t doubleBits(double value) {
    std::uint64_t u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

constexpr std::uint64_t kDoubleSign = 0x8000000000000000ull;
constexpr std::uint64_t kDoubleInf = 0x7ff0000000000000ull;

inline bool isSpecialDouble(std::uint64_t u) {
    return u == kDoubleSign || (u & ~kDoubleSign) > kDoubleInf;
}

inline std::uint64_t orderedDouble(std::uint64_t u) {
    if ((u & ~kDoubleSign) > kDoubleInf)
        return ~0ull;
    if (u == kDoubleSign)
        u = 0;
    return (u & kDoubleSign) ? ~u : (u | kDoubleSign);
}

inline std::uint64_t orderedPlainDouble(std::uint64_t u) {
    return u ^ (std::uint64_t(std::int64_t(u) >> 63) | kDoubleSign);
}

inline double doubleFromOrdered(std::uint64_t o) {
    const std::uint64_t u = o ^ (std::uint64_t(std::int64_t(~o) >> 63) | kDoubleSign);
    double value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

inline std::uint32_t orderedInt(int value) {
    return static_cast<std::uint32_t>(value) ^ 0x80000000u;
}

inline int intFromOrdered(std::uint32_t o) { return static_cast<int>(o ^ 0x80000000u); }

// Radix items: the ordered key and one 32-bit payload (a companion value or a position).
struct Item32 {
    std::uint64_t bits; // key in the high half, payload in the low half
    std::uint32_t key() const { return static_cast<std::uint32_t>(bits >> 32); }
    std::uint32_t payload() const { return static_cast<std::uint32_t>(bits); }
    static Item32 make(std::uint32_t key, std::uint32_t payload) {
        return {(std::uint64_t(key) << 32) | payload};
    }
};

struct Item64 {
    std::uint64_t orderedKey;
    std::uint32_t value;
    std::uint32_t unused;
    std::uint64_t key() const { return orderedKey; }
    std::uint32_t payload() const { return value; }
    static Item64 make(std::uint64_t key, std::uint32_t payload) { return {key, payload, 0}; }
};

struct KeyOnly {
    std::uint32_t bits;
    std::uint32_t key() const { return bits; }
};

/// Counts the digits of every key in one read, then scatters once per digit position, skipping
/// positions where all keys share the digit. Returns the buffer that holds the sorted items.
template <typename Key, int kBits> class RadixSorter {
public:
    static constexpr int kPasses = (int(sizeof(Key)) * 8 + kBits - 1) / kBits;
    static constexpr int kBuckets = 1 << kBits;
    static constexpr Key kMask = Key(kBuckets - 1);

    RadixSorter() { std::memset(m_counts, 0, sizeof m_counts); }

    void count(Key key) {
        for (int p = 0; p < kPasses; ++p)
            ++m_counts[p][(key >> (p * kBits)) & kMask];
    }

    template <typename Item> Item *sort(Item *items, Item *spare, std::uint32_t n) {
        Item *src = items;
        Item *dst = spare;
        for (int p = 0; p < kPasses; ++p) {
            const int shift = p * kBits;
            std::uint32_t *offsets = m_counts[p];
            if (offsets[(src[0].key() >> shift) & kMask] == n)
                continue;
            std::uint32_t sum = 0;
            for (int d = 0; d < kBuckets; ++d) {
                const std::uint32_t c = offsets[d];
                offsets[d] = sum;
                sum += c;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const Item item = src[i];
                dst[offsets[(item.key() >> shift) & kMask]++] = item;
            }
            std::swap(src, dst);
        }
        return src;
    }

private:
    std::uint32_t m_counts[kPasses][kBuckets];
};

/// Scratch memory: a small stack area for short arrays, else the heap, else the caller's area.
class Scratch {
public:
    explicit Scratch(std::size_t bytes, void *callerArea = nullptr) {
        if (callerArea)
            m_memory = callerArea;
        else if (bytes <= sizeof m_stack)
            m_memory = m_stack;
        else {
            m_heap = std::malloc(bytes);
            if (!m_heap)
                outOfMemory();
            m_memory = m_heap;
        }
    }
    ~Scratch() { std::free(m_heap); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    template <typename T> T *as(std::size_t offsetBytes = 0) const {
        return reinterpret_cast<T *>(static_cast<char *>(m_memory) + offsetBytes);
    }

private:
    // Short arrays sort without touching the heap; the area stays small so that sorts on worker
    // threads with small stacks are safe.
    alignas(16) unsigned char m_stack[8192];
    void *m_heap = nullptr;
    void *m_memory = nullptr;
};

// Stable insertion sort on the ordered form of the keys; companions move with their key.
template <typename Key, typename Ordered, typename... Companions>
void insertionSort(int n, Ordered ordered, Key *keys, Companions *...companions) {
    for (int i = 1; i < n; ++i) {
        const Key key = keys[i];
        const auto order = ordered(key);
        const auto carried = std::make_tuple(companions[i]...);
        int j = i;
        for (; j > 0 && ordered(keys[j - 1]) > order; --j) {
            keys[j] = keys[j - 1];
            ((companions[j] = companions[j - 1]), ...);
        }
        keys[j] = key;
        std::apply([&](auto... values) { ((companions[j] = values), ...); }, carried);
    }
}

// Insertion sort of floating keys: plain comparisons when there is no NaN (-0 and +0 compare
// equal, which keeps them in input order as the ordered form does), else the ordered form.
template <typename Key, typename... Companions>
void insertionSortFloating(int n, Key *keys, Companions *...companions) {
    bool nan = false;
    for (int i = 0; i < n; ++i)
        nan |= keys[i] != keys[i];
    if (!nan) {
        insertionSort(
            n, [](Key key) { return key; }, keys, companions...);
        return;
    }
    if constexpr (sizeof(Key) == 4)
        insertionSort(
            n, [](Key key) { return orderedFloat(floatBits(key)); }, keys, companions...);
    else
        insertionSort(
            n, [](Key key) { return orderedDouble(doubleBits(key)); }, keys, companions...);
}

template <int kBits, typename Item, typename Build, typename Finish>
void radixItems(std::uint32_t n, Item *items, Item *spare, Build build, Finish finish) {
    using Key = decltype(items[0].key());
    RadixSorter<Key, kBits> sorter;
    for (std::uint32_t i = 0; i < n; ++i) {
        items[i] = build(i);
        sorter.count(items[i].key());
    }
    finish(sorter.sort(items, spare, n));
}

template <typename Item, typename Build, typename Finish>
void radixAny(std::uint32_t n, Item *items, Item *spare, Build build, Finish finish) {
    if (n < std::uint32_t(kSmallDigitLimit))
        radixItems<8>(n, items, spare, build, finish);
    else
        radixItems<11>(n, items, spare, build, finish);
}

bool hasSpecialFloat(const float *keys, int n) {
    bool special = false;
    for (int i = 0; i < n; ++i)
        special |= isSpecialFloat(floatBits(keys[i]));
    return special;
}

bool hasSpecialDouble(const double *keys, int n) {
    bool special = false;
    for (int i = 0; i < n; ++i)
        special |= isSpecialDouble(doubleBits(keys[i]));
    return special;
}

// Puts array into the order given by positions (the old position of each new entry), using
// spare (room for n entries) for the copy.
template <typename T>
void applyOrder(T *array, const std::uint32_t *positions, int n, void *spare) {
    if (!array)
        return;
    T *old = static_cast<T *>(spare);
    std::memcpy(old, array, sizeof(T) * std::size_t(n));
    for (int i = 0; i < n; ++i)
        array[i] = old[positions[i]];
}

// The stable order of n 32-bit ordered keys, as old positions into positions[0..n). The keys
// are unique once the position is appended, so an unstable sort gives the stable order; radix
// passes take over for long arrays. work holds 16 bytes per entry.
template <typename OrderedAt>
void stableOrder32(int n, OrderedAt orderedAt, std::uint32_t *positions, void *work) {
    Item32 *items = static_cast<Item32 *>(work);
    if (n <= kComparisonLimit) {
        for (int i = 0; i < n; ++i)
            items[i] = Item32::make(orderedAt(i), std::uint32_t(i));
        std::sort(items, items + n, [](Item32 a, Item32 b) { return a.bits < b.bits; });
        for (int i = 0; i < n; ++i)
            positions[i] = items[i].payload();
        return;
    }
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) { return Item32::make(orderedAt(int(i)), i); },
        [&](Item32 *sorted) {
            for (int i = 0; i < n; ++i)
                positions[i] = sorted[i].payload();
        });
}

// Sorts keys by position: the way for keys whose bits the ordered form does not keep (-0, NaN
// payloads), for short arrays and for more than one companion. workArea, when given, holds
// 20 bytes per entry: 16 for the sort, then 4 for the order.
void sortFloatByPosition(float *keys, int *values, int *values2, int n, void *workArea) {
    Scratch scratch(std::size_t(n) * 20, workArea);
    void *work = scratch.as<char>();
    std::uint32_t *positions = scratch.as<std::uint32_t>(std::size_t(n) * 16);
    stableOrder32(
        n, [&](int i) { return orderedFloat(floatBits(keys[i])); }, positions, work);
    applyOrder(keys, positions, n, work);
    applyOrder(values, positions, n, work);
    applyOrder(values2, positions, n, work);
}

void sortFloatIntImpl(float *keys, int *values, int n, void *workArea) {
    if (n < 2)
        return;
    if (n <= kInsertionLimit) {
        insertionSortFloating(n, keys, values);
        return;
    }
    if (n <= kComparisonLimit || hasSpecialFloat(keys, n)) {
        sortFloatByPosition(keys, values, nullptr, n, workArea);
        return;
    }
    Scratch scratch(std::size_t(n) * 16, workArea);
    Item32 *items = scratch.as<Item32>();
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) {
            return Item32::make(orderedPlainFloat(floatBits(keys[i])), std::uint32_t(values[i]));
        },
        [&](Item32 *sorted) {
            for (int i = 0; i < n; ++i) {
                keys[i] = floatFromOrdered(sorted[i].key());
                values[i] = int(sorted[i].payload());
            }
        });
}

} // namespace

void sortFloat(float *keys, int begin, int end) {
    const int n = end - begin;
    if (!keys || n < 2)
        return;
    keys += begin;
    if (n <= kInsertionLimit) {
        insertionSortFloating(n, keys);
        return;
    }
    if (hasSpecialFloat(keys, n)) {
        sortFloatByPosition(keys, nullptr, nullptr, n, nullptr);
        return;
    }
    if (n <= kComparisonLimit) {
        // Without NaN and -0, equal keys are equal bit for bit: any order of them is the stable
        // one.
        std::sort(keys, keys + n);
        return;
    }
    Scratch scratch(std::size_t(n) * 8);
    KeyOnly *items = scratch.as<KeyOnly>();
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) { return KeyOnly{orderedPlainFloat(floatBits(keys[i]))}; },
        [&](KeyOnly *sorted) {
            for (int i = 0; i < n; ++i)
                keys[i] = floatFromOrdered(sorted[i].bits);
        });
}

void sortFloatInt(float *keys, int *values, int begin, int end) {
    if (!keys || !values || end - begin < 2)
        return;
    sortFloatIntImpl(keys + begin, values + begin, end - begin, nullptr);
}

std::size_t sortFloatIntWorkAreaBytes(int n) { return n > 0 ? std::size_t(n) * 20 : 0; }

void sortFloatIntNoAllocation(float *keys, int *values, int begin, int end, void *workArea) {
    if (!keys || !values || end - begin < 2)
        return;
    sortFloatIntImpl(keys + begin, values + begin, end - begin, workArea);
}

void sortFloatIntInt(float *keys, int *values, int *values2, int begin, int end) {
    const int n = end - begin;
    if (!keys || !values || !values2 || n < 2)
        return;
    keys += begin;
    values += begin;
    values2 += begin;
    if (n <= kInsertionLimit) {
        insertionSortFloating(n, keys, values, values2);
        return;
    }
    sortFloatByPosition(keys, values, values2, n, nullptr);
}

void sortIntInt(int *keys, int *values, int begin, int end) {
    const int n = end - begin;
    if (!keys || !values || n < 2)
        return;
    keys += begin;
    values += begin;
    if (n <= kInsertionLimit) {
        insertionSort(
            n, [](int key) { return key; }, keys, values);
        return;
    }
    Scratch scratch(std::size_t(n) * 20);
    if (n <= kComparisonLimit) {
        void *work = scratch.as<char>();
        std::uint32_t *positions = scratch.as<std::uint32_t>(std::size_t(n) * 16);
        stableOrder32(
            n, [&](int i) { return orderedInt(keys[i]); }, positions, work);
        applyOrder(keys, positions, n, work);
        applyOrder(values, positions, n, work);
        return;
    }
    Item32 *items = scratch.as<Item32>();
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) {
            return Item32::make(orderedInt(keys[i]), std::uint32_t(values[i]));
        },
        [&](Item32 *sorted) {
            for (int i = 0; i < n; ++i) {
                keys[i] = intFromOrdered(sorted[i].key());
                values[i] = int(sorted[i].payload());
            }
        });
}

void sortDoubleInt(double *keys, int *values, int begin, int end) {
    const int n = end - begin;
    if (!keys || !values || n < 2)
        return;
    keys += begin;
    values += begin;
    if (n <= kInsertionLimit) {
        insertionSortFloating(n, keys, values);
        return;
    }
    if (n <= kDoubleMergeLimit) {
        // A stable merge of (key, value) pairs; NaN compares after everything, -0 equal to +0.
        struct Pair {
            double key;
            int value;
        };
        Scratch scratch(std::size_t(n) * sizeof(Pair));
        Pair *pairs = scratch.as<Pair>();
        for (int i = 0; i < n; ++i)
            pairs[i] = {keys[i], values[i]};
        std::stable_sort(pairs, pairs + n, [](const Pair &a, const Pair &b) {
            return a.key < b.key || (b.key != b.key && a.key == a.key);
        });
        for (int i = 0; i < n; ++i) {
            keys[i] = pairs[i].key;
            values[i] = pairs[i].value;
        }
        return;
    }
    // Keys whose bits the ordered form does not keep travel by position.
    const bool byPosition = hasSpecialDouble(keys, n);
    Scratch scratch(std::size_t(n) * 32);
    Item64 *items = scratch.as<Item64>();
    Item64 *spare = items + n;
    auto gather = [&](const Item64 *sorted, void *free) {
        auto *positions = static_cast<std::uint32_t *>(free);
        for (int i = 0; i < n; ++i)
            positions[i] = sorted[i].payload();
        // Doubles need 8-byte alignment after the 4-byte positions.
        void *copies = static_cast<char *>(free) + (std::size_t(n) * 4 + 7) / 8 * 8;
        applyOrder(keys, positions, n, copies);
        applyOrder(values, positions, n, copies);
    };
    radixAny(
        std::uint32_t(n), items, spare,
        [&](std::uint32_t i) {
            return byPosition ? Item64::make(orderedDouble(doubleBits(keys[i])), i)
                              : Item64::make(orderedPlainDouble(doubleBits(keys[i])),
                                             std::uint32_t(values[i]));
        },
        [&](Item64 *sorted) {
            if (byPosition) {
                gather(sorted, sorted == items ? spare : items);
                return;
            }
            for (int i = 0; i < n; ++i) {
                keys[i] = doubleFromOrdered(sorted[i].key());
                values[i] = int(sorted[i].payload());
            }
        });
}
