// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/replacing_file.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// Where a chain of symbolic links at path ends; path itself when it is none.
QString linkTarget(const QString &path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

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

} // namespace

ReplacingFile::ReplacingFile(const QString &path) : m_target(linkTarget(path)) {
    const QFileInfo target(m_target);
    setFileTemplate(target.absolutePath() + QLatin1String("/.") + target.fileName()
                    + QLatin1String(".XXXXXX"));
}

bool ReplacingFile::create() { return QTemporaryFile::open(); }

bool ReplacingFile::commit() {
    if (!flush())
        return false;
    struct stat existing;
    const QByteArray target = QFile::encodeName(m_target);
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777
                                                                   : 0666 & ~currentUmask();
    if (::fchmod(handle(), mode) != 0) {
        setErrorString(systemError());
        return false;
    }
    const QByteArray written = QFile::encodeName(fileName());
    close();
    if (std::rename(written.constData(), target.constData()) != 0) {
        setErrorString(systemError());
        return false;
    }
    setAutoRemove(false); // it has the name of the file now
    return true;
}
