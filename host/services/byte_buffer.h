// SPDX-License-Identifier: LicenseRef-Koralith
// A growing run of bytes for text being built; memory that is not there ends in the fatal stop.
#pragma once

#include "host/lib/out_of_memory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

/// Writers ask for room, write into it and say where they stopped, so a number or a field goes
/// straight into place without a check per byte.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { std::free(m_data); }
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ByteBuffer(ByteBuffer &&other) noexcept { swap(other); }
    ByteBuffer &operator=(ByteBuffer &&other) noexcept {
        swap(other);
        return *this;
    }

    const char *data() const { return m_data; }
    char *data() { return m_data; }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    /// Forgets the bytes, keeps the memory.
    void clear() { m_size = 0; }

    /// Where the next bytes go, with room for at least bytes of them.
    char *room(std::size_t bytes) {
        if (m_capacity - m_size < bytes)
            grow(bytes);
        return m_data + m_size;
    }
    /// The bytes written from room() up to end are kept.
    void keepUpTo(const char *end) { m_size = std::size_t(end - m_data); }

    void append(const char *bytes, std::size_t size) {
        if (size == 0)
            return; // bytes may then be null, which memcpy does not take
        std::memcpy(room(size), bytes, size);
        m_size += size;
    }
    void append(char c) {
        *room(1) = c;
        ++m_size;
    }

private:
    void grow(std::size_t bytes) {
        std::size_t capacity = m_capacity < 4096 ? 4096 : m_capacity * 2;
        while (capacity - m_size < bytes)
            capacity *= 2;
        m_data = static_cast<char *>(hostReallocate(m_data, capacity));
        m_capacity = capacity;
    }
    void swap(ByteBuffer &other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};
