// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/replay_device.h"

#include <algorithm>
#include <cstring>

// Input consumed while peeking is not lost: readUpTo collects it in a buffer, and a ReplayDevice
// given that buffer and the same device serves the buffer first, then the device.
ReplayDevice::ReplayDevice(QByteArray readAhead, std::unique_ptr<QIODevice> inner)
    : m_readAhead(std::move(readAhead)), m_inner(std::move(inner)) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 ReplayDevice::readData(char *data, qint64 maxSize) {
    if (m_given < m_readAhead.size()) {
        // A read never spans both sources: with 10 bytes left and maxSize 64 it returns 10, and
        // the next one goes to m_inner.
        const qsizetype part = std::min<qsizetype>(m_readAhead.size() - m_given, maxSize);
        std::memcpy(data, m_readAhead.constData() + m_given, std::size_t(part));
        m_given += part;
        if (m_given == m_readAhead.size())
            m_readAhead = QByteArray(); // given back whole: its memory is not needed any more
        return part;
    }
    const qint64 got = m_inner->read(data, maxSize);
    if (got < 0)
        setErrorString(m_inner->errorString());
    return got;
}

bool readUpTo(QIODevice *device, qsizetype wanted, QByteArray *bytes, bool *atEnd, QString *error) {
    *atEnd = false;
    while (bytes->size() < wanted) {
        const qsizetype had = bytes->size();
        bytes->resize(wanted);
        const qint64 got = device->read(bytes->data() + had, wanted - had);
        // Trims the buffer to what arrived; a failed read's -1 counts as 0, so the bytes had
        // before stay.
        bytes->resize(had + std::max<qint64>(got, 0));
        if (got < 0) {
            *error = device->errorString();
            return false;
        }
        if (got == 0) {
            *atEnd = true;
            return true;
        }
    }
    return true;
}
