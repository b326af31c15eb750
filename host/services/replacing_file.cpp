// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/replacing_file.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// ".NAME.XXXXXX", the name cut (at a character's start) so the whole fits in any folder that
// takes NAME itself.
QByteArray temporaryName(const QByteArray &entry) {
    constexpr qsizetype kAround = 8; // the dot before, the dot and six letters after
    qsizetype kept = std::min(entry.size(), qsizetype(NAME_MAX) - kAround);
    while (kept > 0 && kept < entry.size() && (uchar(entry[kept]) & 0xc0) == 0x80)
        --kept;
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = '.' + entry.left(kept) + '.';
    for (int i = 0; i < 6; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return name;
}

// Gives the new file the owner and group of old as far as this user may: root gives it back to
// its owner, others keep at least its group where they belong to it. False when the new file
// stays the user's own.
bool keepOwnership(int descriptor, const struct stat &old) {
    return ::fchown(descriptor, old.st_uid, old.st_gid) == 0
           || ::fchown(descriptor, uid_t(-1), old.st_gid) == 0;
}

} // namespace

ReplacingFile::ReplacingFile(std::unique_ptr<OutputPath> target) : m_target(std::move(target)) {}

ReplacingFile::~ReplacingFile() {
    close();
    if (!m_temporary.isEmpty())
        ::unlinkat(m_target->folder(), m_temporary.constData(), 0);
}

bool ReplacingFile::create() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryName(m_target->entryName());
        const int descriptor = ::openat(m_target->folder(), name.constData(),
                                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            m_temporary = name;
            return open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
        }
        if (errno == EEXIST)
            continue;
        const QString folder = m_target->folderName();
        setErrorString(
            m_target->kind() == OutputPath::Kind::NewFile
                ? QStringLiteral("the folder %1 takes no new file: %2").arg(folder, systemError())
                : QStringLiteral("the file may be written, but it is replaced by a new "
                                 "file and its folder %1 takes no new file: %2")
                      .arg(folder, systemError()));
        return false;
    }
    setErrorString(QStringLiteral("no free name for a temporary file"));
    return false;
}

bool ReplacingFile::commit() {
    if (!flush())
        return false;
    mode_t mode = 0666 & ~currentUmask();
    if (m_target->kind() == OutputPath::Kind::RegularFile) {
        const struct stat &old = m_target->status();
        keepOwnership(handle(), old); // before the mode: a change of owner clears set-id bits
        mode = old.st_mode & 07777;
    }
    if (::fchmod(handle(), mode) != 0) {
        setErrorString(systemError());
        return false;
    }
    close();
    if (::renameat(m_target->folder(), m_temporary.constData(), m_target->folder(),
                   m_target->entryName().constData())
        != 0) {
        setErrorString(systemError());
        return false;
    }
    m_temporary.clear(); // it has the name of the file now
    return true;
}

QString ReplacingFile::temporaryPath() const {
    if (m_temporary.isEmpty())
        return QString();
    return m_target->folderName() + QLatin1Char('/') + QFile::decodeName(m_temporary);
}
