// SPDX-License-Identifier: LicenseRef-Koralith
// A device whose first bytes were read ahead (to tell what the input is) and are given again.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <memory>

/// Gives the bytes read ahead first, then reads on from inner, which it owns; a read takes what
/// one read of inner gives, as inner's own reads do, so a pipe's rows still come as they come.
class ReplayDevice : public QIODevice {
public:
    ReplayDevice(QByteArray readAhead, std::unique_ptr<QIODevice> inner);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_readAhead;
    qsizetype m_given = 0;
    std::unique_ptr<QIODevice> m_inner;
};

/// Reads from device until bytes holds at least wanted bytes or the input ends; false (with the
/// device's reason) when a read fails.
bool readUpTo(QIODevice *device, qsizetype wanted, QByteArray *bytes, bool *atEnd, QString *error);
