// SPDX-License-Identifier: LicenseRef-Koralith
// What an output path names, found the way a shell's `>` opens it, before anything is written.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/stat.h>

/// The kernel resolves the path and checks the permissions, as when a shell opens the path for
/// writing. On top of that the last part of the path, when it is a symbolic link in a sticky
/// folder anyone may write, is followed only when it belongs to this user or to the folder's
/// owner: the rule the kernel applies with fs.protected_symlinks, kept even where that is off,
/// so a link another user planted in /tmp never leads a run to a file of ours. What the path
/// names is held open, so it cannot be swapped for something else before it is written.
class OutputPath {
public:
    enum class Kind {
        NewFile,     // nothing there yet: folder() takes it under entryName()
        RegularFile, // a file this process may open for writing, named entryName() in folder()
        Descriptor,  // the file of standard input, output or error (/dev/stdout, /dev/fd/2)
        Device,      // a pipe, a terminal or another device
    };

    /// Null with *error, the system's reason ("Permission denied", "it is a folder"), when the
    /// path cannot be written.
    static std::unique_ptr<OutputPath> resolve(const QString &path, QString *error);
    ~OutputPath();
    OutputPath(const OutputPath &) = delete;
    OutputPath &operator=(const OutputPath &) = delete;

    Kind kind() const { return m_kind; }
    /// The folder of a new or regular file, as a descriptor (O_PATH), and the entry in it.
    int folder() const { return m_folder; }
    const QByteArray &entryName() const { return m_entry; }
    /// The folder's name, for messages.
    QString folderName() const;
    /// What the path names (not for a new file).
    const struct stat &status() const { return m_status; }

    /// Opens it for writing now, as `>` does: a new file is created (mode 0666 less the umask),
    /// a regular file emptied, a device opened (a pipe waits for its reader), a descriptor
    /// duplicated, so what is written goes where the descriptor writes (appending when it
    /// appends). The caller closes the result; -1 with *error.
    int openForWriting(QString *error) const;

    /// Identifies what the path names for comparisons with other paths: for a new file its
    /// folder and name, otherwise the device and inode of the file.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        QByteArray newEntry; // the name in the folder (device, inode) for a new file
        bool operator==(const Identity &other) const {
            return device == other.device && inode == other.inode && newEntry == other.newEntry;
        }
    };
    Identity identity() const;
    /// Whether writing it would put something in the place of stored data (a regular file, new
    /// or not, also one behind a descriptor), which is what an output must not share with an
    /// input.
    bool holdsData() const;

private:
    OutputPath() = default;
    bool classify(const QString &path, bool followedLink, QString *error);
    bool findLinkTarget(QString *error);

    Kind m_kind = Kind::NewFile;
    int m_folder = -1;
    QByteArray m_entry;
    int m_named = -1;      // O_PATH descriptor of what the path names (not for a new file)
    int m_writable = -1;   // a regular file opened for writing: the proof that it may be written
    int m_descriptor = -1; // Kind::Descriptor: which one
    struct stat m_status = {};
    struct stat m_folderStatus = {};
};

/// The identity of an existing file the run reads (an input, an element file) as OutputPath
/// gives it; false when there is no such file. "-" names standard input.
bool readPathIdentity(const QString &path, OutputPath::Identity *identity);
