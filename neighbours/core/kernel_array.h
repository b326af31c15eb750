// SPDX-License-Identifier: LicenseRef-Koralith
// Arrays the kernel owns for the length of one search, from the one allocation owner.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>
#include <type_traits>

namespace neighbours {

/// count values of T, uninitialised, released with the array; a failed allocation is the
/// kernel's fatal stop. T must be trivially copyable: nothing is constructed or destroyed.
template <class T> class KernelArray {
    static_assert(std::is_trivially_copyable<T>::value, "a kernel array holds plain values");

public:
    KernelArray() = default;
    explicit KernelArray(std::size_t count, Pages pages = Pages::Small)
        : m_data(allocateArrayOrStop<T>(count, MemoryOwner::Kernel, pages)), m_count(count) {}
    ~KernelArray() { alignedFree(m_data); }
    KernelArray(KernelArray &&other) noexcept : m_data(other.m_data), m_count(other.m_count) {
        other.m_data = nullptr;
        other.m_count = 0;
    }
    KernelArray &operator=(KernelArray &&other) noexcept {
        if (this != &other) {
            alignedFree(m_data);
            m_data = other.m_data;
            m_count = other.m_count;
            other.m_data = nullptr;
            other.m_count = 0;
        }
        return *this;
    }
    KernelArray(const KernelArray &) = delete;
    KernelArray &operator=(const KernelArray &) = delete;

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_count; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    /// Every value set to value.
    void fill(const T &value) {
        for (std::size_t i = 0; i < m_count; ++i)
            m_data[i] = value;
    }

private:
    T *m_data = nullptr;
    std::size_t m_count = 0;
};

/// A list of values of T that grows by doubling through the allocation owner (the kernel's fatal
/// stop when memory is not there); clear() keeps the room for the next use.
template <class T> class GrowingArray {
    static_assert(std::is_trivially_copyable<T>::value, "a kernel array holds plain values");

public:
    GrowingArray() = default;
    ~GrowingArray() { alignedFree(m_data); }
    GrowingArray(GrowingArray &&other) noexcept
        : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity) {
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;
    GrowingArray &operator=(GrowingArray &&) = delete;

    void push(const T &value) {
        if (m_size == m_capacity)
            grow();
        m_data[m_size++] = value;
    }
    void clear() { m_size = 0; }
    std::size_t size() const { return m_size; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }

private:
    void grow() {
        const std::size_t capacity = m_capacity ? 2 * m_capacity : 64;
        if (capacity > std::size_t(-1) / sizeof(T))
            stopForMemory(MemoryOwner::Kernel);
        m_data
            = static_cast<T *>(reallocateOrStop(m_data, capacity * sizeof(T), MemoryOwner::Kernel));
        m_capacity = capacity;
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace neighbours
