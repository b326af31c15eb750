// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run started for a test, and what it gave back.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

#include <sys/types.h>

/// Shows texts as texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

/// How the runner is started.
struct RunnerSetup {
    bool withPlugin = true; // --plugin with the test module
    bool asNobody = false;  // as user and group 65534 (through setpriv; the test must be root)
    QString appendOutputTo; // standard output appended to this file, as `>> FILE`
    QString appendErrorTo;  // the same for standard error
    QString inputFrom;      // standard input read from this file, as `< FILE`
    // At most this many threads (processes) of the runner's user, as `ulimit -u` sets it, the
    // runner run as threadLimitUser() (a limit that does not bind root); 0: no limit.
    int threadLimit = 0;
    // The address space and the stack of each thread, in bytes, as `ulimit -v` and `ulimit -s`
    // set them (through prlimit); 0: no limit.
    qint64 addressSpaceLimit = 0;
    qint64 stackLimit = 0;

    static RunnerSetup withoutPlugin();
    static RunnerSetup nobody();
};

/// The user asNobody runs as.
constexpr uid_t kNobody = 65534;
/// The user a runner with a thread limit runs as: one of this test process's own, since the limit
/// counts every thread of the user on the machine, other tests' included.
uid_t threadLimitUser();

struct RunnerResult {
    int exitCode = -1; // -1 when a signal ended it
    QString out;
    QString err;
    /// The last line of stderr.
    QString lastLine() const;
};

QProcess *startRunner(const QStringList &arguments, const RunnerSetup &setup = RunnerSetup());
/// Reads process's stderr until it holds line (a whole line); false when the runner ended or
/// went quiet for 30 s first. *err keeps what was read.
bool waitForLine(QProcess *process, const QString &line, QByteArray *err);
/// Closes its standard input, waits for the end and deletes the process; err is what was read
/// of its stderr before.
RunnerResult finishRunner(QProcess *process, const QByteArray &err = QByteArray());
RunnerResult runRunner(const QStringList &arguments, const RunnerSetup &setup = RunnerSetup());
