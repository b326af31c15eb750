// SPDX-License-Identifier: LicenseRef-Koralith
// A new version of a file, written beside it and put in its place only once it is whole.
#pragma once

#include "host/services/output_path.h"

#include <QByteArray>
#include <QFile>

#include <memory>

/// Writes a temporary file in the folder of the target and renames it over the target's entry on
/// commit(), so what the file held stays until then and nobody ever reads half a file; without a
/// commit the temporary file goes. Unlike QSaveFile it does not wait for the disk before the
/// rename (the system writes the file back in its own time), so a large table is replaced at the
/// speed it is written. The target is an OutputPath, so only a file the user may write is
/// replaced, where it is (a link that may be followed keeps pointing at it). The new file keeps
/// the owner, group and permissions of the one it replaces as far as the user may give them (a
/// new one gets those the umask leaves). Other hard links keep the old file.
class ReplacingFile : public QFile {
public:
    /// target: a new or a regular file.
    explicit ReplacingFile(std::unique_ptr<OutputPath> target);
    ~ReplacingFile() override;

    /// Creates the temporary file; false with errorString() when the folder takes none.
    bool create();
    /// Puts the written file in place of the target; false with errorString().
    bool commit();
    /// The temporary file's path, through the target's folder (for other processes that write
    /// into it); empty before create().
    QString temporaryPath() const;

private:
    std::unique_ptr<OutputPath> m_target;
    QByteArray m_temporary; // its name in the folder while it is there
};
