// SPDX-License-Identifier: LicenseRef-Koralith
// A read-only device that hands its bytes over in short reads, as pipes and slow devices may.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

/// Each read gives at most the next of readSizes bytes (the last size repeats).
class ShortReads : public QIODevice {
public:
    ShortReads(const QByteArray &bytes, std::vector<qint64> readSizes)
        : m_bytes(bytes), m_readSizes(std::move(readSizes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 size = m_readSizes[std::min(m_nextSize, m_readSizes.size() - 1)];
        ++m_nextSize;
        const qint64 n = std::min({maxSize, size, qint64(m_bytes.size()) - m_next});
        std::memcpy(data, m_bytes.constData() + m_next, std::size_t(n));
        m_next += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::vector<qint64> m_readSizes;
    std::size_t m_nextSize = 0;
    qint64 m_next = 0;
};
