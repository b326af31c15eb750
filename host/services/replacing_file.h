// SPDX-License-Identifier: LicenseRef-Koralith
// A new version of a file, written beside it and put in its place only once it is whole.
#pragma once

#include <QString>
#include <QTemporaryFile>

/// Writes a temporary file in the folder of path and renames it over path on commit(), so what
/// path held stays until then and nobody ever reads half a file; without a commit the temporary
/// file goes. Unlike QSaveFile it does not wait for the disk before the rename (the system writes
/// the file back in its own time), so a large table is replaced at the speed it is written. The
/// new file keeps the permissions of the one it replaces (a new one gets those the umask
/// leaves), and a symbolic link keeps pointing where it did: its target is replaced.
class ReplacingFile : public QTemporaryFile {
public:
    explicit ReplacingFile(const QString &path);

    /// Creates the temporary file; false with errorString() when the folder takes none.
    bool create();
    /// Puts the written file in place of path; false with errorString().
    bool commit();

private:
    QString m_target;
};
