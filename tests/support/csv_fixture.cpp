// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/support/csv_fixture.h"

#include <QFile>

// Keeps test files in one temporary folder and handles them as raw bytes; read returns an empty
// array for a file it cannot open.
QString FileFixture::write(const QString &name, const QByteArray &content) {
    const QString file = path(name);
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(content);
    return file;
}

QString FileFixture::path(const QString &name) const { return m_dir.filePath(name); }

QByteArray FileFixture::read(const QString &path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}
