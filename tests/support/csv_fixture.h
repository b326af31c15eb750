// SPDX-License-Identifier: LicenseRef-Koralith
// Small files for tests, written into a temporary folder that is removed afterwards.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class FileFixture {
public:
    /// The full path of name in the fixture's folder, written with exactly these bytes.
    QString write(const QString &name, const QByteArray &content);
    /// The full path of name, without creating it.
    QString path(const QString &name) const;
    static QByteArray read(const QString &path);

private:
    QTemporaryDir m_dir;
};
