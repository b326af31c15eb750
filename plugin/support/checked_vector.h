// SPDX-License-Identifier: LicenseRef-Koralith
// Standard vectors whose failed allocation is the fatal stop, not an exception.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>
#include <vector>

/// Allocates through allocateArrayOrStop, whose failure is the operator's fatal stop ("Memory
/// Allocation Error", exit code 99): this code base has no exceptions, and an uncaught
/// std::bad_alloc would end the host without a word.
template <class T, Pages P = Pages::Small> struct CheckedAllocator {
    using value_type = T;
    template <class U> struct rebind { using other = CheckedAllocator<U, P>; };
    CheckedAllocator() = default;
    template <class U> CheckedAllocator(const CheckedAllocator<U, P> &) {}

    T *allocate(std::size_t n) { return allocateArrayOrStop<T>(n, MemoryOwner::Operator, P); }
    void deallocate(T *memory, std::size_t) { alignedFree(memory); }

    template <class U> bool operator==(const CheckedAllocator<U, P> &) const { return true; }
    template <class U> bool operator!=(const CheckedAllocator<U, P> &) const { return false; }
};

/// For every array whose size follows the input.
template <class T> using CheckedVector = std::vector<T, CheckedAllocator<T>>;
/// For a large array that is read all over at random (see Pages).
template <class T> using RandomAccessVector = std::vector<T, CheckedAllocator<T, Pages::Huge>>;
