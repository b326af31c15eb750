// SPDX-License-Identifier: LicenseRef-Koralith
// Standard vectors whose failed allocation is the fatal stop, not an exception.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

/// Allocates with allocateBytes and hands a failure to checkAllocation ("Memory Allocation Error",
/// exit code 99): this code base has no exceptions, and an uncaught std::bad_alloc would end the
/// host without a word.
template <class T, Pages P = Pages::Small> struct CheckedAllocator {
    using value_type = T;
    template <class U> struct rebind { using other = CheckedAllocator<U, P>; };
    CheckedAllocator() = default;
    template <class U> CheckedAllocator(const CheckedAllocator<U, P> &) {}

    T *allocate(std::size_t n) {
        void *memory = n <= std::size_t(-1) / sizeof(T) ? allocateBytes(n * sizeof(T), P) : nullptr;
        if (!memory)
            checkAllocation(memory);
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t) { std::free(memory); }

    template <class U> bool operator==(const CheckedAllocator<U, P> &) const { return true; }
    template <class U> bool operator!=(const CheckedAllocator<U, P> &) const { return false; }
};

/// For every array whose size follows the input.
template <class T> using CheckedVector = std::vector<T, CheckedAllocator<T>>;
/// For a large array that is read all over at random (see Pages).
template <class T> using RandomAccessVector = std::vector<T, CheckedAllocator<T, Pages::Huge>>;
