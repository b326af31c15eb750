// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run on streams: a pipe's rows as they come, a Ctrl-C while a pipe is paused, a log
// that cannot be written.
#include "tests/host/runner_process.h"
#include "tests/support/csv_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kPatience = 10000; // ms a runner that works may take at most

// A pipe the test writes and keeps open, one page large: it is writable again only once the
// reader has taken every byte, which is how the test knows the runner waits for more.
class PausedPipe {
public:
    PausedPipe() {
        EXPECT_EQ(::pipe2(m_ends, O_CLOEXEC), 0);
        EXPECT_GT(::fcntl(m_ends[1], F_SETPIPE_SZ, 4096), 0);
    }
    ~PausedPipe() {
        for (const int end : m_ends)
            ::close(end);
    }
    PausedPipe(const PausedPipe &) = delete;
    PausedPipe &operator=(const PausedPipe &) = delete;

    /// A name that opens the reading end, for a process's standard input.
    QString readingEnd() const { return QStringLiteral("/proc/self/fd/%1").arg(m_ends[0]); }
    void write(const QByteArray &bytes) {
        ASSERT_EQ(::write(m_ends[1], bytes.constData(), std::size_t(bytes.size())),
                  ssize_t(bytes.size()));
    }
    /// Waits until the reader took all that was written.
    bool taken() {
        pollfd writable = {m_ends[1], POLLOUT, 0};
        return ::poll(&writable, 1, kPatience) == 1;
    }

private:
    int m_ends[2] = {-1, -1};
};

QProcess *startReading(const PausedPipe &pipe, const QStringList &arguments) {
    RunnerSetup setup;
    setup.inputFrom = pipe.readingEnd();
    return startRunner(arguments, setup);
}

// The runner's end, while the test still holds its pipe open.
RunnerResult endWithPipeOpen(QProcess *process) {
    RunnerResult result;
    EXPECT_TRUE(process->waitForFinished(kPatience)) << "the runner waits for the pipe";
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.err = QString::fromUtf8(process->readAllStandardError());
    result.out = QString::fromUtf8(process->readAllStandardOutput());
    delete process;
    return result;
}

// What the runner writes to a terminal: its stderr is a pseudo-terminal the test reads (standard
// output goes to out, so the table does not mix in). The exit code, or -1.
int runOnATerminal(const QStringList &arguments, const QString &out, QByteArray *shown) {
    QList<QByteArray> owned{QByteArray(KORALITH_RUNNER), QByteArray("--plugin"),
                            QByteArray(KORALITH_TEST_PLUGIN_GOOD)};
    for (const QString &argument : arguments)
        owned.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(out);
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        const int table = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(table, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (child < 0)
        return -1;
    char chunk[4096];
    while (true) {
        const ssize_t got = ::read(terminal, chunk, sizeof chunk);
        if (got > 0)
            shown->append(chunk, got);
        else if (!(got < 0 && errno == EINTR))
            break; // EIO once the runner's side is closed
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(RunnerStreams, ATerminalShowsCountedStepsOnTheProgressLineAndEndsWithASummary) {
    FileFixture files;
    const QString in = files.write("in.csv", "id\na\nb\nc\n");
    const QString log = files.path("run.log");
    const QStringList echo = {"Echo", "--set", "steps=40", "--in", "0=" + in, "--log", log};
    QByteArray shown;
    ASSERT_EQ(runOnATerminal(echo, files.path("out.csv"), &shown), 0) << shown.toStdString();
    const QString terminal = QString::fromUtf8(shown);
    // The steps are the progress line's news, not lines of their own.
    EXPECT_FALSE(terminal.contains("INFO:    Step ")) << terminal.toStdString();
    EXPECT_FALSE(terminal.contains("INFO:   Iteration=")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains("INFO: Starting the steps")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains("INFO: Steps done")) << terminal.toStdString();
    EXPECT_TRUE(QRegularExpression("koralith-run: Echo: 3 rows read, 3 written in [0-9.]+ s, peak "
                                   "memory [0-9.]+ MiB; steps 40\r?\n$")
                    .match(terminal)
                    .hasMatch())
        << terminal.toStdString();
    EXPECT_EQ(FileFixture::read(files.path("out.csv")), "id\na\nb\nc\n");

    // The log keeps every line; so does stderr that is no terminal, without the summary.
    const QString logged = QString::fromUtf8(FileFixture::read(log));
    EXPECT_EQ(logged.count("INFO:    Step "), 40) << logged.toStdString();
    EXPECT_EQ(logged.count("INFO:   Iteration="), 40);
    EXPECT_TRUE(logged.contains("koralith-run: Echo: 3 rows read"));
    const RunnerResult piped = runRunner(echo);
    EXPECT_EQ(piped.err.count("INFO:    Step "), 40) << piped.err.toStdString();
    EXPECT_FALSE(piped.err.contains("rows read")) << piped.err.toStdString();
}

TEST(RunnerStreams, RowsOfAPipeReachTheOperatorAsTheyCome) {
    // The second row fails the run: it must be read without the pipe ending or filling.
    const QStringList echo = {"Echo", "--set", "failOn=b"};
    {
        PausedPipe pipe;
        pipe.write("id\na\nb\n");
        const RunnerResult result
            = endWithPipeOpen(startReading(pipe, echo + QStringList{"--in", "0=-"}));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains("ERROR found 'b' (input pin 0, data row 2, key 'b')"))
            << result.err.toStdString();
    }

    // The same from a named pipe, whose opening does not wait for its writer.
    FileFixture files;
    const QString fifo = files.path("rows.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess *process = startRunner(echo + QStringList{"--in", "0=" + fifo});
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0); // opens once the runner opened its end
    ASSERT_EQ(::write(writer, "id\na\nb\n", 7), 7);
    const RunnerResult named = endWithPipeOpen(process);
    ::close(writer);
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(named.err.contains("ERROR found 'b'")) << named.err.toStdString();
}

TEST(RunnerStreams, CtrlCEndsTheWaitOfAPausedPipeInOrder) {
    FileFixture files;
    const QString folder = files.path("out");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString out = folder + "/out.csv";
    const struct {
        const char *name;
        QByteArray written; // before the pipe pauses
    } cases[] = {
        {"in the header", "id"},
        {"after a row", "id\na\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PausedPipe pipe;
        QProcess *process = startReading(pipe, {"Echo", "--in", "0=-", "--out", out});
        pipe.write(c.written);
        ASSERT_TRUE(pipe.taken());
        ::kill(pid_t(process->processId()), SIGINT);
        const RunnerResult result = endWithPipeOpen(process);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.lastLine(),
                  "koralith-run: the run of Echo was stopped; " + out + " was not written");
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

TEST(RunnerStreams, ALogThatCannotBeWrittenIsToldAndMakesASuccessExitThree) {
    FileFixture files;
    const QString out = files.path("out.csv");
    const QString input = QStringLiteral("0=" KORALITH_DATA_DIR "/knn_points.csv");
    const QStringList knn
        = {"KNN", "--in", input, "--set", "primaryKey=id", "--quiet", "--out", out};
    struct Case {
        QString log;
        QString reason;
    };
    std::vector<Case> cases = {{"/dev/full", "No space left on device"}};
    if (::geteuid() == 0) // others may not open it for writing at all
        cases.push_back({"/proc/version", "Input/output error"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        const QString told = "koralith-run: the log " + c.log + " cannot be written: " + c.reason;
        QFile::remove(out);
        const RunnerResult succeeded
            = runRunner(knn + QStringList{"--set-list", "variables=x,y", "--log", c.log},
                        RunnerSetup::withoutPlugin());
        EXPECT_EQ(succeeded.exitCode, 3);
        EXPECT_EQ(succeeded.err, told + "\n");
        EXPECT_TRUE(QFileInfo::exists(out)) << "the table is whole: it is kept";

        const RunnerResult failed
            = runRunner(knn + QStringList{"--set-list", "variables=x,why", "--log", c.log},
                        RunnerSetup::withoutPlugin());
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_TRUE(failed.err.startsWith("ERROR cannot find column 'why'"))
            << failed.err.toStdString();
        EXPECT_TRUE(failed.err.contains(told + "\n")) << failed.err.toStdString();
    }
}
