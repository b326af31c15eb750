// SPDX-License-Identifier: LicenseRef-Koralith
// Stable ascending sorts: LSD radix on order-preserving key bits, insertion sort for short runs.
#include "sorting.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Below this many entries an insertion sort beats setting up the radix histograms.
constexpr int kInsertionLimit = 48;
// Below this many entries 8-bit digits are cheaper: fewer buckets to clear and scan.
constexpr int kSmallDigitLimit = 4096;

// Ends the process at once with status 99; _Exit runs no destructors and no atexit handlers.
[[noreturn]] void outOfMemory()
{
    std::fputs("Memory Allocation Error: Aborting...\n", stderr);
    std::_Exit(99);
}

// Order-preserving maps of keys to unsigned integers. -0 maps like +0 (they compare equal, so
// their input order must be kept) and every NaN maps past +infinity, all NaNs alike.
inline std::uint32_t floatBits(float value)
{
    std::uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

// Finds the keys that do not survive the round trip through orderedFloat: -0, whose bits are the
// sign alone, and NaN, whose magnitude bits lie above those of infinity (0x7f800000).
inline bool isSpecialFloat(std::uint32_t u)
{
    return u == 0x80000000u || (u & 0x7fffffffu) > 0x7f800000u;
}

inline std::uint32_t orderedFloat(std::uint32_t u)
{
    // Tested before the sign is looked at: a NaN with its sign bit set would otherwise be inverted
    // and land below -infinity. +infinity maps to 0xff800000, so 0xffffffff sorts after it.
    if ((u & 0x7fffffffu) > 0x7f800000u)
        return 0xffffffffu;
    if (u == 0x80000000u)
        u = 0;
    // Among negative floats a larger magnitude has larger bits, so inverting them reverses their
    // order and clears the top bit; the others get the top bit set and land above. -2.0
    // (0xc0000000) becomes 0x3fffffff, -1.0 (0xbf800000) becomes 0x407fffff and 1.0 (0x3f800000)
    // becomes 0xbf800000.
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The inverse of orderedFloat for keys that are neither NaN nor -0.
inline float floatFromOrdered(std::uint32_t o)
{
    const std::uint32_t u = (o & 0x80000000u) ? (o & 0x7fffffffu) : ~o;
    float value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

inline std::uint64_t doubleBits(double value)
{
    std::uint64_t u;
    std::memcpy(&u, &value, sizeof u);
    return u;
}

constexpr std::uint64_t kDoubleSign = 0x8000000000000000ull;
constexpr std::uint64_t kDoubleInf = 0x7ff0000000000000ull;

inline bool isSpecialDouble(std::uint64_t u)
{
    return u == kDoubleSign || (u & ~kDoubleSign) > kDoubleInf;
}

// The same mapping as orderedFloat on 64 bits: -1.0 (0xbff0000000000000) becomes
// 0x400fffffffffffff, and +0 and -0 both become 0x8000000000000000.
inline std::uint64_t orderedDouble(std::uint64_t u)
{
    if ((u & ~kDoubleSign) > kDoubleInf)
        return ~0ull;
    if (u == kDoubleSign)
        u = 0;
    return (u & kDoubleSign) ? ~u : (u | kDoubleSign);
}

inline double doubleFromOrdered(std::uint64_t o)
{
    const std::uint64_t u = (o & kDoubleSign) ? (o & ~kDoubleSign) : ~o;
    double value;
    std::memcpy(&value, &u, sizeof value);
    return value;
}

inline std::uint32_t orderedInt(int value)
{
    // Flipping the sign bit puts negative values below the others in unsigned order: -1 becomes
    // 0x7fffffff and 0 becomes 0x80000000. Every int survives the round trip, so sortIntInt needs
    // no check for special keys.
    return static_cast<std::uint32_t>(value) ^ 0x80000000u;
}

inline int intFromOrdered(std::uint32_t o)
{
    return static_cast<int>(o ^ 0x80000000u);
}

// Radix items: the ordered key and one 32-bit payload (a companion value or a position).
struct Item32
{
    std::uint64_t bits; // key in the high half, payload in the low half
    std::uint32_t key() const { return static_cast<std::uint32_t>(bits >> 32); }
    std::uint32_t payload() const { return static_cast<std::uint32_t>(bits); }
    static Item32 make(std::uint32_t key, std::uint32_t payload)
    {
        return {(std::uint64_t(key) << 32) | payload};
    }
};

// The counterpart of Item32 for 64-bit keys. An item takes 16 bytes, and sortDoubleInt sizes its
// work area by that.
struct Item64
{
    std::uint64_t orderedKey;
    std::uint32_t value;
    std::uint32_t unused;
    std::uint64_t key() const { return orderedKey; }
    std::uint32_t payload() const { return value; }
    static Item64 make(std::uint64_t key, std::uint32_t payload) { return {key, payload, 0}; }
};

struct KeyOnly
{
    std::uint32_t bits;
    std::uint32_t key() const { return bits; }
};

/// Counts the digits of every key in one read, then scatters once per digit position, skipping
/// positions where all keys share the digit. Returns the buffer that holds the sorted items.
template <typename Key, int kBits>
class RadixSorter
{
public:
    // Rounded up so the top bits get a pass too: a 32-bit key takes 4 passes of 8 bits or 3 of 11,
    // a 64-bit key 8 or 6.
    static constexpr int kPasses = (int(sizeof(Key)) * 8 + kBits - 1) / kBits;
    static constexpr int kBuckets = 1 << kBits;
    static constexpr Key kMask = Key(kBuckets - 1);

    RadixSorter() { std::memset(m_counts, 0, sizeof m_counts); }

    // Adds one key to the histograms of every pass at once. That works before any item has moved
    // because the count of a digit does not depend on the order of the items.
    void count(Key key)
    {
        for (int p = 0; p < kPasses; ++p)
            ++m_counts[p][(key >> (p * kBits)) & kMask];
    }

    template <typename Item>
    Item *sort(Item *items, Item *spare, std::uint32_t n)
    {
        Item *src = items;
        Item *dst = spare;
        for (int p = 0; p < kPasses; ++p) {
            const int shift = p * kBits;
            std::uint32_t *offsets = m_counts[p];
            // If the bucket of the first key holds all n items, this pass would only copy them.
            // Reading src[0] requires n to be at least 1.
            if (offsets[(src[0].key() >> shift) & kMask] == n)
                continue;
            std::uint32_t sum = 0;
            // Turns counts into start positions: counts 3, 0, 2 become 0, 3, 3. This overwrites
            // the histogram, so a sorter serves for one sort.
            for (int d = 0; d < kBuckets; ++d) {
                const std::uint32_t c = offsets[d];
                offsets[d] = sum;
                sum += c;
            }
            // Goes from front to back so that items with equal digits keep their order. The order
            // built by the lower digits has to survive the passes for the higher ones.
            for (std::uint32_t i = 0; i < n; ++i) {
                const Item item = src[i];
                dst[offsets[(item.key() >> shift) & kMask]++] = item;
            }
            std::swap(src, dst);
        }
        return src;
    }

private:
    // Lives on the stack of radixItems: 4 KB for 32-bit keys with 8-bit digits, 48 KB for 64-bit
    // keys with 11-bit digits.
    std::uint32_t m_counts[kPasses][kBuckets];
};

/// Scratch memory: a small stack area for short arrays, else the heap, else the caller's area.
class Scratch
{
public:
    // A caller's area takes precedence over the stack and the heap. It has to hold at least bytes
    // and be aligned for the items.
    Scratch(std::size_t bytes, void *callerArea = nullptr)
    {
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

    template <typename T>
    T *as(std::size_t offsetBytes = 0) const
    {
        return reinterpret_cast<T *>(static_cast<char *>(m_memory) + offsetBytes);
    }

private:
    alignas(16) unsigned char m_stack[8192];
    void *m_heap = nullptr;
    void *m_memory = nullptr;
};

// Stable insertion sort on the ordered form of the keys; companions move with their key.
template <typename Ordered, typename Move>
void insertionSort(int n, Ordered ordered, Move move)
{
    for (int i = 1; i < n; ++i) {
        const auto key = ordered(i);
        int j = i;
        // Strictly greater, so the search stops behind an equal key and the sort stays stable.
        // Nothing is moved until the place is known; then one move call shifts keys and companions
        // by the same positions.
        while (j > 0 && ordered(j - 1) > key)
            --j;
        if (j != i)
            move(i, j);
    }
}

// Shifts positions [to, from) of array one place up and puts the entry of from at to.
template <typename T>
inline void rotateInto(T *array, int from, int to)
{
    const T value = array[from];
    // memmove because source and target overlap. With from 3 and to 1, the array 1 5 7 3 becomes 1
    // 5 5 7 here and 1 3 5 7 after the next line.
    std::memmove(array + to + 1, array + to, sizeof(T) * std::size_t(from - to));
    array[to] = value;
}

// Reads the caller's arrays through build for all n entries before finish runs, so finish may
// overwrite them. Building and counting share one loop, and finish receives whichever buffer holds
// the result.
template <int kBits, typename Item, typename Build, typename Finish>
void radixItems(std::uint32_t n, Item *items, Item *spare, Build build, Finish finish)
{
    using Key = decltype(items[0].key());
    RadixSorter<Key, kBits> sorter;
    for (std::uint32_t i = 0; i < n; ++i) {
        items[i] = build(i);
        sorter.count(items[i].key());
    }
    finish(sorter.sort(items, spare, n));
}

template <typename Item, typename Build, typename Finish>
void radixAny(std::uint32_t n, Item *items, Item *spare, Build build, Finish finish)
{
    if (n < std::uint32_t(kSmallDigitLimit))
        radixItems<8>(n, items, spare, build, finish);
    else
        radixItems<11>(n, items, spare, build, finish);
}

bool hasSpecialFloat(const float *keys, int n)
{
    bool special = false;
    for (int i = 0; i < n; ++i)
        special |= isSpecialFloat(floatBits(keys[i]));
    return special;
}

bool hasSpecialDouble(const double *keys, int n)
{
    bool special = false;
    for (int i = 0; i < n; ++i)
        special |= isSpecialDouble(doubleBits(keys[i]));
    return special;
}

// Sorts (ordered float key, position) pairs and applies the resulting order to the key array and
// to every companion array. The way for keys whose bits the ordered form does not keep (-0, NaN
// payloads) and for more than one companion. Needs 16 bytes per entry of work area.
void sortFloatByPosition(float *keys, int *values, int *values2, int n, void *workArea)
{
    Scratch scratch(std::size_t(n) * 16, workArea);
    Item32 *items = scratch.as<Item32>();
    Item32 *spare = items + n;
    radixAny(
        std::uint32_t(n), items, spare,
        [&](std::uint32_t i) { return Item32::make(orderedFloat(floatBits(keys[i])), i); },
        [&](Item32 *sorted) {
            // The other buffer is free now: keep the originals there while gathering.
            char *free = reinterpret_cast<char *>(sorted == items ? spare : items);
            // n old entries of 4 bytes fill half of this buffer of 8-byte items. It is reused for
            // each companion in turn, once the array before has been gathered.
            float *oldKeys = reinterpret_cast<float *>(free);
            std::memcpy(oldKeys, keys, sizeof(float) * std::size_t(n));
            for (int i = 0; i < n; ++i)
                keys[i] = oldKeys[sorted[i].payload()];
            for (int *companion : {values, values2}) {
                if (!companion)
                    continue;
                int *old = reinterpret_cast<int *>(free);
                std::memcpy(old, companion, sizeof(int) * std::size_t(n));
                for (int i = 0; i < n; ++i)
                    companion[i] = old[sorted[i].payload()];
            }
        });
}

void sortFloatIntImpl(float *keys, int *values, int n, void *workArea)
{
    if (n < 2)
        return;
    if (n <= kInsertionLimit) {
        // Moves the original entries and uses the ordered bits for comparing alone, so -0 and NaN
        // payloads are kept without the check below.
        insertionSort(
            n, [&](int i) { return orderedFloat(floatBits(keys[i])); },
            [&](int from, int to) {
                rotateInto(keys, from, to);
                rotateInto(values, from, to);
            });
        return;
    }
    if (hasSpecialFloat(keys, n)) {
        sortFloatByPosition(keys, values, nullptr, n, workArea);
        return;
    }
    Scratch scratch(std::size_t(n) * 16, workArea);
    Item32 *items = scratch.as<Item32>();
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) {
            // The value itself travels as payload, so the result is written back without a lookup
            // by position.
            return Item32::make(orderedFloat(floatBits(keys[i])), std::uint32_t(values[i]));
        },
        [&](Item32 *sorted) {
            for (int i = 0; i < n; ++i) {
                keys[i] = floatFromOrdered(sorted[i].key());
                values[i] = int(sorted[i].payload());
            }
        });
}

} // namespace

void sortFloat(float *keys, int begin, int end)
{
    const int n = end - begin;
    if (!keys || n < 2)
        return;
    keys += begin;
    if (n <= kInsertionLimit) {
        insertionSort(
            n, [&](int i) { return orderedFloat(floatBits(keys[i])); },
            [&](int from, int to) { rotateInto(keys, from, to); });
        return;
    }
    if (hasSpecialFloat(keys, n)) {
        sortFloatByPosition(keys, nullptr, nullptr, n, nullptr);
        return;
    }
    Scratch scratch(std::size_t(n) * 8);
    KeyOnly *items = scratch.as<KeyOnly>();
    radixAny(
        std::uint32_t(n), items, items + n,
        [&](std::uint32_t i) { return KeyOnly{orderedFloat(floatBits(keys[i]))}; },
        [&](KeyOnly *sorted) {
            for (int i = 0; i < n; ++i)
                keys[i] = floatFromOrdered(sorted[i].bits);
        });
}

void sortFloatInt(float *keys, int *values, int begin, int end)
{
    if (!keys || !values || end - begin < 2)
        return;
    sortFloatIntImpl(keys + begin, values + begin, end - begin, nullptr);
}

// Room for two buffers of n eight-byte Item32, the size sortFloatIntImpl and sortFloatByPosition
// ask of Scratch; the three must change together. 1000 entries need 16000 bytes.
std::size_t sortFloatIntWorkAreaBytes(int n)
{
    return n > 0 ? std::size_t(n) * 16 : 0;
}

// The work area is sized for end - begin entries. With a null workArea, Scratch falls back to its
// stack area or the heap.
void sortFloatIntNoAllocation(float *keys, int *values, int begin, int end, void *workArea)
{
    if (!keys || !values || end - begin < 2)
        return;
    sortFloatIntImpl(keys + begin, values + begin, end - begin, workArea);
}

void sortFloatIntInt(float *keys, int *values, int *values2, int begin, int end)
{
    const int n = end - begin;
    if (!keys || !values || !values2 || n < 2)
        return;
    keys += begin;
    values += begin;
    values2 += begin;
    if (n <= kInsertionLimit) {
        insertionSort(
            n, [&](int i) { return orderedFloat(floatBits(keys[i])); },
            [&](int from, int to) {
                rotateInto(keys, from, to);
                rotateInto(values, from, to);
                rotateInto(values2, from, to);
            });
        return;
    }
    // Two companions do not fit into one 32-bit payload, so the position travels instead, whether
    // or not the keys hold -0 or NaN.
    sortFloatByPosition(keys, values, values2, n, nullptr);
}

void sortIntInt(int *keys, int *values, int begin, int end)
{
    const int n = end - begin;
    if (!keys || !values || n < 2)
        return;
    keys += begin;
    values += begin;
    if (n <= kInsertionLimit) {
        insertionSort(
            n, [&](int i) { return keys[i]; },
            [&](int from, int to) {
                rotateInto(keys, from, to);
                rotateInto(values, from, to);
            });
        return;
    }
    Scratch scratch(std::size_t(n) * 16);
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

void sortDoubleInt(double *keys, int *values, int begin, int end)
{
    const int n = end - begin;
    if (!keys || !values || n < 2)
        return;
    keys += begin;
    values += begin;
    if (n <= kInsertionLimit) {
        insertionSort(
            n, [&](int i) { return orderedDouble(doubleBits(keys[i])); },
            [&](int from, int to) {
                rotateInto(keys, from, to);
                rotateInto(values, from, to);
            });
        return;
    }
    // Keys whose bits the ordered form does not keep travel by position instead.
    const bool byPosition = hasSpecialDouble(keys, n);
    Scratch scratch(std::size_t(n) * 32);
    Item64 *items = scratch.as<Item64>();
    Item64 *spare = items + n;
    radixAny(
        std::uint32_t(n), items, spare,
        [&](std::uint32_t i) {
            // The payload is either the companion itself or, with special keys present, the
            // position to gather both arrays from.
            return Item64::make(orderedDouble(doubleBits(keys[i])),
                                byPosition ? i : std::uint32_t(values[i]));
        },
        [&](Item64 *sorted) {
            if (!byPosition) {
                for (int i = 0; i < n; ++i) {
                    keys[i] = doubleFromOrdered(sorted[i].key());
                    values[i] = int(sorted[i].payload());
                }
                return;
            }
            char *free = reinterpret_cast<char *>(sorted == items ? spare : items);
            double *oldKeys = reinterpret_cast<double *>(free);
            // Old keys take 8 bytes per entry and old values 4, which fits into the 16 bytes per
            // entry of the free buffer. The doubles come first so that they stay aligned.
            int *oldValues = reinterpret_cast<int *>(oldKeys + n);
            std::memcpy(oldKeys, keys, sizeof(double) * std::size_t(n));
            std::memcpy(oldValues, values, sizeof(int) * std::size_t(n));
            for (int i = 0; i < n; ++i) {
                keys[i] = oldKeys[sorted[i].payload()];
                values[i] = oldValues[sorted[i].payload()];
            }
        });
}
