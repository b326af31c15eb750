// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/host/runner_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

// Starts koralith-run as a child process under chosen conditions and collects its exit code and
// both output streams for the tests. startRunner composes the command line and hands the started
// QProcess to the caller; finishRunner closes its input, waits, gathers the output and deletes it,
// and runRunner is the two in sequence. A caller that must act while the runner is alive puts
// waitForLine in between and passes the text it read on to finishRunner, or those lines would be
// missing from the result.
RunnerSetup RunnerSetup::withoutPlugin() {
    RunnerSetup setup;
    setup.withPlugin = false;
    return setup;
}

RunnerSetup RunnerSetup::nobody() {
    RunnerSetup setup;
    setup.asNobody = true;
    return setup;
}

// The ids run from 200000 to 299999: process 123456 gets 223456. Two live test processes share one
// only when their pids differ by a multiple of 100000.
uid_t threadLimitUser() { return uid_t(200000 + ::getpid() % 100000); }

QString RunnerResult::lastLine() const { return err.trimmed().split('\n').last(); }

QProcess *startRunner(const QStringList &arguments, const RunnerSetup &setup) {
    auto *process = new QProcess;
    QStringList all;
    if (setup.withPlugin)
        all << "--plugin" << QStringLiteral(KORALITH_TEST_PLUGIN_GOOD);
    all += arguments;
    if (!setup.appendOutputTo.isEmpty())
        process->setStandardOutputFile(setup.appendOutputTo, QIODevice::Append);
    if (!setup.appendErrorTo.isEmpty())
        process->setStandardErrorFile(setup.appendErrorTo, QIODevice::Append);
    if (!setup.inputFrom.isEmpty())
        process->setStandardInputFile(setup.inputFrom);
    QStringList command{QStringLiteral(KORALITH_RUNNER)};
    QStringList limits;
    if (setup.threadLimit > 0)
        limits << "--nproc=" + QString::number(setup.threadLimit);
    if (setup.addressSpaceLimit > 0)
        limits << "--as=" + QString::number(setup.addressSpaceLimit);
    if (setup.stackLimit > 0)
        limits << "--stack=" + QString::number(setup.stackLimit);
    if (!limits.isEmpty())
        command = QStringList{"prlimit"} + limits + QStringList{"--"} + command;
    if (setup.threadLimit > 0) {
        // A sanitized runner's leak check starts a thread of its own at the exit, which the limit
        // refuses: it would end the run's last line with its complaint.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
        process->setProcessEnvironment(environment);
    }
    // Wrapped last, so it runs first: setpriv changes the user, then prlimit sets the limits as
    // that user, then the runner starts. A thread limit of 5 gives setpriv ... -- prlimit
    // --nproc=5 -- RUNNER.
    if (setup.asNobody || setup.threadLimit > 0) {
        const QString id = QString::number(setup.asNobody ? kNobody : threadLimitUser());
        command = QStringList{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"}
                  + command;
    }
    const QString program = command.takeFirst();
    process->start(program, command + all);
    return process;
}

bool waitForLine(QProcess *process, const QString &line, QByteArray *err) {
    process->setReadChannel(QProcess::StandardError); // what waitForReadyRead waits for
    // Tested before the first wait, since an earlier call may already have read the line into
    // *err. The newline keeps a line that has only half arrived from counting.
    while (!err->contains(line.toUtf8() + '\n')) {
        if (!process->waitForReadyRead(30000))
            return false;
        *err += process->readAllStandardError();
    }
    return true;
}

RunnerResult finishRunner(QProcess *process, const QByteArray &err) {
    RunnerResult result;
    process->closeWriteChannel();
    EXPECT_TRUE(process->waitForFinished(30000)) << "the runner did not end";
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.out = QString::fromUtf8(process->readAllStandardOutput());
    result.err = QString::fromUtf8(err + process->readAllStandardError());
    delete process;
    return result;
}

RunnerResult runRunner(const QStringList &arguments, const RunnerSetup &setup) {
    return finishRunner(startRunner(arguments, setup));
}
