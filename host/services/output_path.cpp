// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/output_path.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The name under which the kernel reopens an open descriptor, for what O_PATH leaves to do.
QByteArray reopenName(int descriptor) {
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor a path spelt /dev/fd/N or /proc/self/fd/N names, or -1; standard input, output
// and error are looked at whatever the spelling.
int spelledDescriptor(const QString &path) {
    static const QRegularExpression pattern(
        QStringLiteral("^/(?:dev/fd|proc/(?:self|thread-self|[0-9]+)/fd)/([0-9]{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(path);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Only a descriptor that writes can take the output (standard input is the file read, mostly).
bool opensForWriting(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// fs.protected_symlinks' rule: in a sticky folder anyone may write, a link is followed only by
// its owner, or when it belongs to the folder's owner.
bool mayFollow(const struct stat &link, const struct stat &folder) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The folder part and the last part of a path, as the kernel splits it.
void splitPath(const QByteArray &path, QByteArray *folder, QByteArray *entry) {
    const qsizetype slash = path.lastIndexOf('/');
    *folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    *entry = path.mid(slash + 1);
}

void closeIfOpen(int descriptor) {
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace

OutputPath::~OutputPath() {
    closeIfOpen(m_folder);
    closeIfOpen(m_named);
    closeIfOpen(m_writable);
}

std::unique_ptr<OutputPath> OutputPath::resolve(const QString &path, QString *error) {
    auto fail = [error](const QString &reason) {
        *error = reason;
        return nullptr;
    };
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty())
        return fail(systemReason(ENOENT));
    std::unique_ptr<OutputPath> out(new OutputPath);
    QByteArray folder;
    splitPath(bytes, &folder, &out->m_entry);
    if (out->m_entry.isEmpty() || out->m_entry == "." || out->m_entry == "..") {
        // Only a folder has such a name (or nothing at all).
        const int named = ::open(bytes.constData(), O_PATH | O_CLOEXEC);
        if (named < 0)
            return fail(systemReason(errno));
        ::close(named);
        return fail(QStringLiteral("it is a folder"));
    }
    out->m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out->m_folder < 0 || ::fstat(out->m_folder, &out->m_folderStatus) != 0)
        return fail(systemReason(errno));

    int named = ::openat(out->m_folder, out->m_entry.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (named < 0) {
        if (errno != ENOENT)
            return fail(systemReason(errno));
        out->m_kind = Kind::NewFile;
        return out;
    }
    struct stat entry;
    if (::fstat(named, &entry) != 0) {
        const int why = errno;
        ::close(named);
        return fail(systemReason(why));
    }
    const bool link = S_ISLNK(entry.st_mode);
    if (link) {
        ::close(named);
        if (!mayFollow(entry, out->m_folderStatus))
            return fail(systemReason(EACCES)
                        + QStringLiteral(" (a link another user put in a sticky folder anyone "
                                         "may write is not followed)"));
        named = ::openat(out->m_folder, out->m_entry.constData(), O_PATH | O_CLOEXEC);
        if (named < 0)
            return fail(errno == ENOENT
                            ? systemReason(ENOENT) + QStringLiteral(" (the link leads to no file)")
                            : systemReason(errno));
    }
    out->m_named = named;
    if (!out->classify(path, link, error))
        return nullptr;
    return out;
}

bool OutputPath::classify(const QString &path, bool followedLink, QString *error) {
    if (::fstat(m_named, &m_status) != 0) {
        *error = systemReason(errno);
        return false;
    }
    if (S_ISDIR(m_status.st_mode)) {
        *error = QStringLiteral("it is a folder");
        return false;
    }
    for (const int descriptor : {0, 1, 2, spelledDescriptor(path)}) {
        struct stat open;
        if (descriptor >= 0 && descriptor != m_named && descriptor != m_folder
            && opensForWriting(descriptor) && ::fstat(descriptor, &open) == 0
            && sameFile(open, m_status)) {
            m_kind = Kind::Descriptor;
            m_descriptor = descriptor;
            return true;
        }
    }
    if (!S_ISREG(m_status.st_mode)) {
        // A pipe, a terminal or another device: the kernel's permissions decide now, the
        // opening waits for the end of the run (a pipe's reader may not be there yet).
        if (::faccessat(AT_FDCWD, reopenName(m_named).constData(), W_OK, AT_EACCESS) != 0) {
            *error = systemReason(errno);
            return false;
        }
        m_kind = Kind::Device;
        return true;
    }
    // What `>` would write, it may replace; what it would refuse, it leaves alone.
    m_writable = ::open(reopenName(m_named).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (m_writable < 0) {
        *error = systemReason(errno);
        return false;
    }
    m_kind = Kind::RegularFile;
    return !followedLink || findLinkTarget(error);
}

bool OutputPath::findLinkTarget(QString *error) {
    // The file is replaced where it is, beside the file the link leads to.
    char target[PATH_MAX];
    const ssize_t size = ::readlink(reopenName(m_named).constData(), target, sizeof target);
    if (size <= 0 || size >= ssize_t(sizeof target) || target[0] != '/') {
        *error = QStringLiteral("the file the link leads to cannot be found");
        return false;
    }
    QByteArray folder;
    splitPath(QByteArray(target, size), &folder, &m_entry);
    closeIfOpen(m_folder);
    m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there;
    if (m_folder < 0 || ::fstat(m_folder, &m_folderStatus) != 0
        || ::fstatat(m_folder, m_entry.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || !sameFile(there, m_status)) {
        *error = QStringLiteral("the file the link leads to moved while it was opened");
        return false;
    }
    return true;
}

QString OutputPath::folderName() const {
    char name[PATH_MAX];
    const ssize_t size = ::readlink(reopenName(m_folder).constData(), name, sizeof name);
    return size > 0 && size < ssize_t(sizeof name) ? QFile::decodeName(QByteArray(name, size))
                                                   : QStringLiteral("its folder");
}

int OutputPath::openForWriting(QString *error) const {
    int descriptor = -1;
    switch (m_kind) {
    case Kind::NewFile:
        descriptor
            = ::openat(m_folder, m_entry.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        break;
    case Kind::RegularFile:
        // The kernel's own emptying, which files that cannot be truncated (/proc) ignore.
        descriptor
            = ::open(reopenName(m_named).constData(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        break;
    case Kind::Descriptor:
        descriptor = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
        break;
    case Kind::Device:
        descriptor = ::open(reopenName(m_named).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        break;
    }
    if (descriptor < 0)
        *error = systemReason(errno);
    return descriptor;
}

OutputPath::Identity OutputPath::identity() const {
    if (m_kind == Kind::NewFile)
        return {m_folderStatus.st_dev, m_folderStatus.st_ino, m_entry};
    return {m_status.st_dev, m_status.st_ino, QByteArray()};
}

bool OutputPath::holdsData() const { return m_kind == Kind::NewFile || S_ISREG(m_status.st_mode); }

bool readPathIdentity(const QString &path, OutputPath::Identity *identity) {
    struct stat status;
    const bool found = path == QLatin1String("-")
                           ? ::fstat(STDIN_FILENO, &status) == 0
                           : ::stat(QFile::encodeName(path).constData(), &status) == 0;
    if (found)
        *identity = {status.st_dev, status.st_ino, QByteArray()};
    return found;
}
