// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run where the system gives few threads (`ulimit -u`, or an address space that holds
// few stacks: `ulimit -v` and `-s`): every operator runs on the threads that start, the
// read-ahead reader and the block writer included, and the runner says so when not even its
// worker starts.
#include "tests/host/runner_process.h"
#include "tests/support/csv_fixture.h"
#include "tests/support/sanitized.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Above the size from which a file is read ahead on threads of its own.
constexpr int kLargeBytes = 9 << 20;

// Rows of a key, numbers and a note that pads each row to rowBytes: a large file of few rows,
// which every operator gets through quickly.
QByteArray table(const QStringList &numbers, int rows, int rowBytes, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray text = "id," + numbers.join(',').toUtf8() + ",note\n";
    for (int r = 0; r < rows; ++r) {
        QByteArray row = "r" + QByteArray::number(r);
        for (int i = 0; i < numbers.size(); ++i)
            row += ',' + QByteArray::number(double(random() % 100000) / 100000.0, 'g', 5);
        row += ',';
        text += row + QByteArray(std::max(1, rowBytes - int(row.size()) - 1), 'n') + '\n';
    }
    return text;
}

struct OperatorCase {
    const char *name;
    // The operator and its parameters, the tables named IN and PRODUCTS. Four threads at most
    // where the operator takes a limit: more only wait on each other on a busy machine.
    QStringList arguments;
    bool resultFollowsThreads;
};

void PrintTo(const OperatorCase &c, std::ostream *out) { *out << c.name; }

class RunnerThreads : public testing::TestWithParam<OperatorCase> {};

// The threads a run went on with, from its warning; 0 without one.
int threadsWarnedOf(const RunnerResult &result) {
    static const QRegularExpression warning(
        "^WARNING only (\\d+) of \\d+ threads could be started: the run goes on with \\d+ \\(a "
        "clustering's last digits may depend on the thread count\\)$",
        QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator matches = warning.globalMatch(result.err);
    if (!matches.hasNext())
        return 0;
    const int threads = matches.next().captured(1).toInt();
    EXPECT_FALSE(matches.hasNext()) << "one warning only: " << result.err.toStdString();
    return threads;
}

// The operator's tables, one below and one above the read-ahead size, each with the arguments
// that run the operator on it and the table a run without limits writes.
struct SizedRun {
    std::string size;
    QStringList arguments;
    QByteArray unlimitedTable;
};

std::vector<SizedRun> prepareRuns(const OperatorCase &op, FileFixture &files) {
    const QString products = files.write(
        "products.csv", "ProductName,Margin,MaxQuantity\na,4,900\nb,7,600\nc,2,2000\n");
    const QStringList numbers = op.arguments.contains("AssignmentSolver")
                                    ? QStringList{"a", "b", "c"}
                                    : QStringList{"x", "y"};
    const struct {
        const char *name;
        int rows;
        int rowBytes;
    } sizes[] = {{"small", 600, 40}, {"large", 3000, kLargeBytes / 3000 + 1}};
    std::vector<SizedRun> runs;
    for (const auto &size : sizes) {
        const QString in = files.write(QString("%1.csv").arg(size.name),
                                       table(numbers, size.rows, size.rowBytes, 7));
        QStringList arguments = op.arguments;
        arguments.replaceInStrings("IN", in).replaceInStrings("PRODUCTS", products);
        const QString reference = files.path("reference.csv");
        const RunnerResult unlimited
            = runRunner(arguments + QStringList{"--out", reference}, RunnerSetup::withoutPlugin());
        EXPECT_EQ(unlimited.exitCode, 0) << unlimited.err.toStdString();
        runs.push_back({size.name, arguments, FileFixture::read(reference)});
    }
    return runs;
}

// Checks a run that succeeded on fewer threads: one warning at most, naming threads when given,
// and the unlimited run's table (an operator whose result follows the thread count: that of a
// run asked for the count the warning names).
void expectTableOfTheThreadsStarted(const OperatorCase &op, const SizedRun &sized,
                                    const RunnerResult &result, const QString &written, int threads,
                                    FileFixture &files) {
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // Without a warning the run had every thread it wanted.
    const int warned = threadsWarnedOf(result);
    if (warned > 0 && threads > 0) {
        EXPECT_EQ(warned, threads);
    }
    QByteArray expected = sized.unlimitedTable;
    if (op.resultFollowsThreads && warned > 0) {
        const QString same = files.path("same_threads.csv");
        const RunnerResult peer = runRunner(
            QStringList(sized.arguments).replaceInStrings("ncpu=4", QString("ncpu=%1").arg(warned))
                + QStringList{"--out", same},
            RunnerSetup::withoutPlugin());
        ASSERT_EQ(peer.exitCode, 0) << peer.err.toStdString();
        expected = FileFixture::read(same);
    }
    EXPECT_EQ(FileFixture::read(written), expected);
}

} // namespace

TEST_P(RunnerThreads, RunsOnTheThreadsThatStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process limit does not bind root alone: the runner must run as "
                        "another user (setpriv), which only root may choose";
    const OperatorCase &op = GetParam();
    FileFixture files;
    ASSERT_EQ(::chmod(QFile::encodeName(files.path(QString())).constData(), 0755), 0);
    const QString out = files.path("out");
    ASSERT_EQ(::mkdir(QFile::encodeName(out).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(out).constData(), threadLimitUser(), threadLimitUser()), 0);
    for (const SizedRun &sized : prepareRuns(op, files)) {
        for (int limit = 1; limit <= 4; ++limit) {
            SCOPED_TRACE(sized.size + ", at most " + std::to_string(limit) + " threads");
            RunnerSetup setup = RunnerSetup::withoutPlugin();
            setup.threadLimit = limit;
            const QString written
                = out + QString("/%1_%2.csv").arg(QString::fromStdString(sized.size)).arg(limit);
            const RunnerResult result
                = runRunner(sized.arguments + QStringList{"--out", written}, setup);
            if (limit == 1) {
                // The runner's worker is one thread beside the one it watches from.
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(result.lastLine(),
                          "koralith-run: cannot start a thread: Resource temporarily unavailable");
                EXPECT_FALSE(QFile::exists(written));
                continue;
            }
            // All but the runner's watching thread: those the reader started have ended with the
            // table.
            expectTableOfTheThreadsStarted(op, sized, result, written, limit - 1, files);
        }
    }
}

TEST_P(RunnerThreads, RunsOnTheStacksThatFitTheAddressSpace) {
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer reserves terabytes of address space: no limit fits beside it";
    const OperatorCase &op = GetParam();
    FileFixture files;
    for (const SizedRun &sized : prepareRuns(op, files)) {
        // Each thread's stack takes 2 GiB of the address space: a few fit in 8 GiB beside what
        // the runner holds, far fewer than the machine's processors or a read-ahead wants.
        SCOPED_TRACE(sized.size);
        RunnerSetup setup = RunnerSetup::withoutPlugin();
        setup.addressSpaceLimit = qint64(8) << 30;
        setup.stackLimit = qint64(2) << 30;
        const QString written = files.path("limited.csv");
        const RunnerResult result
            = runRunner(sized.arguments + QStringList{"--out", written}, setup);
        expectTableOfTheThreadsStarted(op, sized, result, written, 0, files);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperator, RunnerThreads,
    testing::Values(OperatorCase{"KNN",
                                 {"KNN", "--in", "0=IN", "--set", "primaryKey=id", "--set-list",
                                  "variables=x,y", "--set", "k=4", "--set", "ncpu=4"},
                                 false},
                    OperatorCase{"KMeans",
                                 {"DatasetReduction", "--in", "0=IN", "--set", "primaryKey=id",
                                  "--set-list", "variables=x,y", "--set", "algo=2", "--set",
                                  "newSize=12", "--set", "ncpu=4"},
                                 true},
                    OperatorCase{"NearestGroups",
                                 {"DatasetReduction", "--in", "0=IN", "--set", "primaryKey=id",
                                  "--set-list", "variables=x,y", "--set", "algo=0", "--set",
                                  "reductionFactor=4", "--set", "ncpu=4"},
                                 false},
                    OperatorCase{"LagrangianStart",
                                 {"AssignmentSolver", "--in", "0=IN", "--in", "1=PRODUCTS", "--set",
                                  "primaryKey=id", "--set", "nAds=2", "--set-list",
                                  "productList=a,b,c", "--set", "lagrangianStart=1"},
                                 false}),
    [](const testing::TestParamInfo<OperatorCase> &param) {
        return std::string(param.param.name);
    });
