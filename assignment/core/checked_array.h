// SPDX-License-Identifier: LicenseRef-Koralith
// A contiguous array of plain values, its memory from the allocation owner, which stops on failure.
#pragma once

#include "plugin/support/allocation.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace assignment {

/// The solver's working matrices: one block each, allocated once per run. A failed allocation is
/// the operator's fatal stop ("ERROR") instead of an exception, so the solver has no failure path
/// for memory. Copies are deep (solutions are copied as values).
template <typename T> class CheckedArray {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");

public:
    CheckedArray() = default;
    explicit CheckedArray(std::size_t n) { allocate(n); }
    CheckedArray(std::size_t n, T value) { assign(n, value); }
    CheckedArray(const CheckedArray &other) { copyFrom(other); }
    CheckedArray(CheckedArray &&other) noexcept { swap(other); }
    ~CheckedArray() { alignedFree(m_data); }

    CheckedArray &operator=(const CheckedArray &other) {
        if (this != &other)
            copyFrom(other);
        return *this;
    }
    CheckedArray &operator=(CheckedArray &&other) noexcept {
        CheckedArray moved(std::move(other));
        swap(moved);
        return *this;
    }

    /// n values, left uninitialised; the previous content is dropped.
    void allocate(std::size_t n) {
        if (n != m_size || !m_data) {
            release();
            m_data = allocateArrayOrStop<T>(n);
            m_size = n;
        }
    }
    void assign(std::size_t n, T value) {
        allocate(n);
        fill(value);
    }
    void fill(T value) {
        for (std::size_t i = 0; i < m_size; ++i)
            m_data[i] = value;
    }
    /// Keeps the first min(n, size) values.
    void resize(std::size_t n) {
        m_data = static_cast<T *>(reallocateOrStop(m_data, n * sizeof(T)));
        m_size = n;
    }
    void release() {
        alignedFree(m_data);
        m_data = nullptr;
        m_size = 0;
    }
    void swap(CheckedArray &other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](std::size_t i) { return m_data[i]; }
    const T &operator[](std::size_t i) const { return m_data[i]; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_size; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_size; }

private:
    void copyFrom(const CheckedArray &other) {
        if (!other.m_data) {
            release();
            return;
        }
        allocate(other.m_size);
        if (m_size)
            std::memcpy(m_data, other.m_data, m_size * sizeof(T));
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace assignment
