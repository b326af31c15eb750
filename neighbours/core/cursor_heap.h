// SPDX-License-Identifier: LicenseRef-Koralith
// The min-heap of a query's open scan fronts, keyed by their projection gap.
#pragma once

namespace neighbours {
namespace detail {

/// A binary min-heap over arrays that the query object owns: keys (gaps) and values (cursor
/// numbers). The root at 0 has the single child 1; a position i >= 1 has the children 2i and
/// 2i + 1. Entries move only past strictly greater keys, so the order in which fronts with equal
/// gaps come up is fixed by the order of the operations, on every platform.
struct CursorHeap {
    float *keys;
    int *values;
    int &size;

    void clear() { size = 0; }
    bool empty() const { return size == 0; }
    float topKey() const { return keys[0]; }
    int topValue() const { return values[0]; }

    /// Places the entry at position size and moves it up while its parent's key is greater.
    void push(float key, int value) {
        int i = size++;
        while (i > 0) {
            const int parent = i / 2;
            if (!(keys[parent] > key))
                break;
            keys[i] = keys[parent];
            values[i] = values[parent];
            i = parent;
        }
        keys[i] = key;
        values[i] = value;
    }

    /// Removes the top: the last entry goes to the root and down.
    void popTop() {
        --size;
        if (size == 0)
            return;
        values[0] = values[size];
        siftDownFromRoot(keys[size]);
    }

    /// Gives the top a new key and keeps its value.
    void replaceTop(float key) { siftDownFromRoot(key); }

private:
    // Moves the root entry, with the given key, down: from the root the candidates are positions
    // 1 and 2, from i the positions 2i and 2i + 1; the second is taken only when it exists and
    // its key is smaller.
    void siftDownFromRoot(float key) {
        const int value = values[0];
        int i = 0;
        for (;;) {
            int child = i == 0 ? 1 : 2 * i;
            if (child >= size)
                break;
            if (child + 1 < size && keys[child + 1] < keys[child])
                ++child;
            if (!(key > keys[child]))
                break;
            keys[i] = keys[child];
            values[i] = values[child];
            i = child;
        }
        keys[i] = key;
        values[i] = value;
    }
};

} // namespace detail
} // namespace neighbours
