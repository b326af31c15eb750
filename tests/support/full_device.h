// SPDX-License-Identifier: LicenseRef-Koralith
// A device with room for a few bytes, as a file on a full disk.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

/// A write past the room is taken in part, the next one fails with "No space left on device".
class FullAfter : public QIODevice {
public:
    explicit FullAfter(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override {
        if (m_room == 0) {
            setErrorString("No space left on device");
            return -1;
        }
        const qint64 n = std::min(size, m_room);
        taken.append(data, n);
        m_room -= n;
        return n;
    }

private:
    qint64 m_room;
};
