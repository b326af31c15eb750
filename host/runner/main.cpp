// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run: loads the plug-in module and runs one operator on CSV files.
#include "host/runner/command_line.h"
#include "host/runner/log_file_check.h"
#include "host/runner/operator_element.h"
#include "host/runner/rank_run.h"
#include "host/runner/terminal_log.h"

#include "host/distributed/mpi_job.h"
#include "host/lib/log_sink.h"
#include "host/lib/run_headline.h"
#include "host/services/csv_table.h"
#include "host/services/element_file.h"
#include "host/services/layout_first_run.h"
#include "host/services/operator_help.h"
#include "host/services/plugin_loader.h"
#include "host/services/progress_text.h"
#include "host/services/run_driver.h"
#include "host/services/run_log_context.h"
#include "host/services/stream_device.h"
#include "host/services/stream_run_binding.h"
#include "host/services/thread_start.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLogIncomplete = 3;

std::atomic<int> g_interrupts{0};
bool g_quietRank = false; // a rank other than the first: rank 0 says what all of them would
std::atomic<bool> g_runStarted{false};

void onInterrupt(int) {
    // The first Ctrl-C asks for an orderly stop; a second one means "now".
    if (g_interrupts.fetch_add(1) >= 1)
        _exit(130);
    // Before the run (while the tables' headers are read) nothing else ends a wait for input;
    // once it runs, the reads are ended after the stop, so they fail as a stopped run's do.
    if (!g_runStarted.load())
        interruptStreamReads();
}

void handleInterrupts() {
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void printLine(const QString &line) {
    if (g_quietRank)
        return;
    // Reasons quote file names and values, which may hold anything a terminal acts on.
    const QByteArray bytes = printableText(line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

// For mistakes found before main has a TerminalLog; from then on fail does the reporting.
int usageError(const QString &reason) {
    printLine(QStringLiteral("koralith-run: %1 (see koralith-run --help)").arg(reason));
    return kExitUsage;
}

int fail(TerminalLog &log, int code, const QString &reason, int level = MainUI::Error) {
    log.note(reason, level);
    return code;
}

// The process's largest resident set so far.
double peakMemoryBytes() {
    rusage usage = {};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? double(usage.ru_maxrss) * 1024 : 0;
}

// The output pin's sink, which ends the progress line before the table goes out: standard output
// may be the very terminal the line is on.
class ProgressEndingSink : public TableSink {
public:
    // The wrapper owns the sink but only refers to the log, so the log must outlive the binding
    // that holds the wrapper.
    ProgressEndingSink(std::unique_ptr<TableSink> sink, TerminalLog &log)
        : m_sink(std::move(sink)), m_log(log) {}

    bool writeRow(const OneRow &row) override { return m_sink->writeRow(row); }
    // The progress line is ended whether or not the run succeeded, and before the inner sink gets
    // its turn.
    bool finish(const OneRow &row, bool succeeded) override {
        m_log.endProgress();
        return m_sink->finish(row, succeeded);
    }
    QString errorString() const override { return m_sink->errorString(); }

private:
    std::unique_ptr<TableSink> m_sink;
    TerminalLog &m_log;
};

void printUtf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void listOperators(const PluginLoader &loader) {
    QString text;
    for (const auto &op : loader.operators()) {
        text += QString::fromUtf8(op->getName()) + QLatin1Char('\n');
        text += QStringLiteral("    description: ") + op->getDescription() + QLatin1Char('\n');
        text += QStringLiteral("    categories:  ") + op->getCategories().join(QLatin1String(", "))
                + QLatin1Char('\n');
        text += QStringLiteral("    keywords:    ") + op->getKeywords().join(QLatin1String(", "))
                + QLatin1Char('\n');
    }
    printUtf8(text);
}

void bindSettings(const RunnerOptions &options, ActionItem &op, StreamRunBinding &binding) {
    for (const auto &[name, value] : options.variables)
        binding.setVariable(name, value);
    binding.setLayoutOnly(options.layoutOnly);
    binding.setKeyColumn(keyColumnOf(op));
}

// Gives pin source's table; says which separator it found, and takes it for the output when asked.
void bindInput(const RunnerOptions &options, int pin, std::unique_ptr<CsvTableSource> source,
               StreamRunBinding &binding, char *outSeparator) {
    if (const QString found = source->separatorNote(); !found.isEmpty())
        MainUI::addLog(MainUI::Information, found);
    if (options.outSeparatorOfInput && pin == 0)
        *outSeparator = source->separator();
    binding.setInput(pin, std::move(source));
}

// Under mpirun: this rank's part of every input, and its share of the output.
bool bindRankTables(const RunnerOptions &options, StreamRunBinding &binding, TerminalLog &log,
                    RankRun &ranks, QString *error) {
    if (!ranks.agree(!options.stopPoint.afterRowsRead, QString(), error)
        || options.stopPoint.afterRowsRead) {
        *error = QStringLiteral("--stop-after-rows counts the rows of one process; start it "
                                "without mpirun");
        return false;
    }
    char outSeparator = options.outSeparator;
    for (auto it = options.inputs.cbegin(); it != options.inputs.cend(); ++it) {
        long long rowsBefore = 0;
        std::unique_ptr<CsvTableSource> source
            = ranks.openInput(it.value(), options.inSeparator, &rowsBefore, error);
        if (!source)
            return false;
        bindInput(options, it.key(), std::move(source), binding, &outSeparator);
        binding.setRowNumberOffset(it.key(), rowsBefore);
    }
    std::unique_ptr<TableSink> sink = ranks.openOutput(options.outFile, outSeparator, error);
    if (!sink)
        return false;
    binding.setOutput(0, std::make_unique<ProgressEndingSink>(std::move(sink), log));
    binding.setCollectives(&ranks.collectives(binding));
    return true;
}

// Opens the tables of the command line; false with *error when a file cannot be used.
bool bindTables(const RunnerOptions &options, ActionItem &op, StreamRunBinding &binding,
                TerminalLog &log, RankRun *ranks, QString *error) {
    const QString operatorName = QString::fromUtf8(op.getName());
    const int lastPin = options.inputs.isEmpty() ? -1 : options.inputs.lastKey();
    if (lastPin >= op.inputPinCount) {
        *error = QStringLiteral("%1 has %2 input pin(s); there is no pin %3")
                     .arg(operatorName)
                     .arg(op.inputPinCount)
                     .arg(lastPin);
        return false;
    }
    // An operator reads every one of its pins: a table it is not given is a mistake, not an
    // empty table.
    for (int pin = 0; pin < op.inputPinCount; ++pin) {
        if (!options.inputs.contains(pin)) {
            *error = QStringLiteral("%1 reads input pin %2: give its table with --in %2=FILE")
                         .arg(operatorName)
                         .arg(pin);
            return false;
        }
    }
    if (ranks)
        return bindRankTables(options, binding, log, *ranks, error);
    char outSeparator = options.outSeparator;
    for (auto it = options.inputs.cbegin(); it != options.inputs.cend(); ++it) {
        std::unique_ptr<CsvTableSource> source
            = it.value() == QLatin1String("-")
                  ? CsvTableSource::fromStandardInput(options.inSeparator, error)
                  : CsvTableSource::open(it.value(), options.inSeparator, error);
        if (!source)
            return false;
        bindInput(options, it.key(), std::move(source), binding, &outSeparator);
    }
    std::unique_ptr<CsvTableSink> sink
        = options.outFile.isEmpty() ? CsvTableSink::toStandardOutput(outSeparator, error)
                                    : CsvTableSink::toFile(options.outFile, outSeparator, error);
    if (!sink)
        return false;
    binding.setOutput(0, std::make_unique<ProgressEndingSink>(std::move(sink), log));
    return true;
}

// Runs op on a worker thread while this one watches for Ctrl-C and keeps the progress line. A
// stop point raises the stop on the worker, at the row or line itself, so it comes at the same
// place in every run. When the worker cannot start, nothing runs: *threadError says why.
RunOutcome runWithProgress(ActionItem &op, StreamRunBinding &binding, const RunPoint &stopPoint,
                           TerminalLog &log, RankRun *ranks, QString *threadError) {
    RunDriver driver;
    if (stopPoint.isSet())
        binding.whenReached(stopPoint, [&driver] { driver.stop(); });
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    RunOutcome outcome = RunOutcome::Failed;

    bool stopSent = false;
    const auto stopOnInterrupt = [&] {
        if (stopSent || g_interrupts.load() == 0)
            return;
        stopSent = true;
        driver.stop();
        interruptStreamReads(); // after the stop: a paused pipe must not hold the stopped run
        log.note(QStringLiteral("stopping the run; Ctrl-C again ends at once"), MainUI::Warning);
    };
    // Paired with the handler's order (count, then look): a Ctrl-C either finds the run started
    // or is found here, and stops the run before it starts.
    g_runStarted.store(true);
    stopOnInterrupt();
    std::thread worker;
    std::string refused;
    const bool started = tryStartThread(
        worker,
        [&] {
            const RunLogContext context(binding);
            const RunOutcome result = binding.layoutOnly() ? driver.run(op, binding)
                                                           : runLayoutFirst(driver, op, binding);
            std::lock_guard<std::mutex> lock(mutex);
            outcome = result;
            done = true;
            finished.notify_one();
        },
        &refused);
    if (!started) {
        *threadError
            = QStringLiteral("cannot start a thread: %1").arg(QString::fromStdString(refused));
        binding.discardOutputs();
        return RunOutcome::Failed;
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        stopOnInterrupt();
        qint64 read = binding.rowsRead();
        qint64 written = binding.rowsWritten();
        if (ranks)
            ranks->countRows(read, written, &read, &written); // the job's, on rank 0's line
        log.showProgress(read, written);
    }
    lock.unlock();
    worker.join();
    log.endProgress();
    return outcome;
}

int runOperator(const RunnerOptions &options, ActionItem &op, TerminalLog &log, RankRun *ranks) {
    const QString name = QString::fromUtf8(op.getName());
    const QString written = options.outFile.isEmpty()
                                ? QString()
                                : QStringLiteral("; %1 was not written").arg(options.outFile);
    // Before the tables are opened: reading a header may wait on a pipe.
    handleInterrupts();
    StreamRunBinding binding;
    bindSettings(options, op, binding);
    QString error;
    if (!bindTables(options, op, binding, log, ranks, &error)) {
        if (g_interrupts.load() > 0)
            return fail(log, kExitFailed,
                        QStringLiteral("the run of %1 was stopped%2").arg(name, written));
        return fail(log, kExitUsage, error);
    }
    QString threadError;
    const RunOutcome outcome
        = runWithProgress(op, binding, options.stopPoint, log, ranks, &threadError);
    if (ranks)
        ranks->runEnded(binding);
    if (!threadError.isEmpty())
        return fail(log, kExitFailed, threadError);
    if (options.stopPoint.isSet() && !binding.pointReached() && outcome == RunOutcome::Succeeded)
        log.note(QStringLiteral("the run ended before its stop point (--stop-after-rows, "
                                "--stop-at-log)"),
                 MainUI::Warning);
    if (binding.hasHostError())
        return fail(log, kExitUsage, binding.hostError() + written);
    switch (outcome) {
    case RunOutcome::Succeeded:
        if (ranks) {
            // Once the ranks agree that all succeeded, rank 0 sums up the job's rows.
            const QString headline = headlineText(binding.headline());
            ranks->setSummary([=, &log](qint64 jobRead, qint64 jobWritten) {
                return runSummary(name, jobRead, jobWritten, log.seconds(), peakMemoryBytes(),
                                  headline);
            });
        } else {
            log.summary(runSummary(name, binding.rowsRead(), binding.rowsWritten(), log.seconds(),
                                   peakMemoryBytes(), headlineText(binding.headline())));
        }
        return 0;
    case RunOutcome::Refused:
        return fail(log, kExitFailed, QStringLiteral("%1 refused to run%2").arg(name, written));
    case RunOutcome::Stopped:
        return fail(log, kExitFailed,
                    QStringLiteral("the run of %1 was stopped%2").arg(name, written),
                    MainUI::Warning);
    case RunOutcome::StoppedWithResult:
        // Still exit 1: the result is the operator's best so far, not a finished run.
        return fail(log, kExitFailed,
                    QStringLiteral("the run of %1 was stopped; its result so far was written%2")
                        .arg(name, options.outFile.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" to %1").arg(options.outFile)),
                    MainUI::Warning);
    case RunOutcome::Failed:
        break;
    }
    return fail(log, kExitFailed, QStringLiteral("the run of %1 failed%2").arg(name, written));
}

int runCommand(int argc, char **argv, MpiJob *job);
int runLogged(const RunnerOptions &options, TerminalLog &log, RankRun *ranks);

} // namespace

int main(int argc, char **argv) {
    if (!MpiJob::startedByMpirun())
        return runCommand(argc, argv, nullptr); // one process, as ever
    MpiJob job(&argc, &argv);
    if (!job.started())
        return kExitFailed;
    return runCommand(argc, argv, &job);
}

namespace {

int runCommand(int argc, char **argv, MpiJob *job) {
    QCoreApplication app(argc, argv);
    if (job && job->rank() > 0) {
        // Help pages, lists and elements come once, from rank 0; so does the table.
        g_quietRank = true;
        if (!std::freopen("/dev/null", "w", stdout))
            return kExitFailed;
    }
    // QCoreApplication takes the C locale from the environment; operators format and read
    // numbers with the C library, and those must not depend on where the program runs.
    std::setlocale(LC_NUMERIC, "C");
    RunnerOptions options;
    QString error;
    if (!parseCommandLine(app.arguments().mid(1), &options, &error))
        return usageError(error);
    if (options.help && options.operatorName.isEmpty() && options.xmlFile.isEmpty()) {
        printUtf8(usageText());
        return 0;
    }
    if (options.version) {
        printUtf8(QStringLiteral("koralith-run " KORALITH_VERSION "\n"));
        return 0;
    }

    TerminalLog log(options.quiet);
    std::unique_ptr<RankRun> ranks;
    if (job) {
        log.beRank(job->rank());
        job->watch(options.rankTimeout, kExitFailed);
        ranks = std::make_unique<RankRun>(*job, log);
    }
    const int code = runLogged(options, log, ranks.get());
    return ranks ? ranks->finish(code) : code;
}

int runLogged(const RunnerOptions &options, TerminalLog &log, RankRun *ranks) {
    const bool operatorHelp = options.help;
    QString error;
    // One log file for the job, rank 0's, which also gets what the other ranks kept for it.
    if (!options.logFile.isEmpty() && (!ranks || ranks->rank() == 0)) {
        const QString conflict = logFileConflict(options);
        if (!conflict.isEmpty())
            return fail(log, kExitUsage, conflict);
        if (!log.openLogFile(options.logFile, options.logFormat, &error))
            return fail(log, kExitUsage, error);
    }
    PluginLoader loader;
    if (!loader.load(modulePath(options.pluginPath), &error))
        return fail(log, kExitUsage, error);
    if (options.list) {
        listOperators(loader);
        return 0;
    }

    XMLNode saved;
    if (!options.xmlFile.isEmpty() && !readElementFile(options.xmlFile, &saved, &error))
        return fail(log, kExitUsage, error);
    const QString name = options.operatorName.isEmpty() ? saved.getName() : options.operatorName;
    if (!options.xmlFile.isEmpty() && saved.getName() != name)
        return fail(log, kExitUsage,
                    QStringLiteral("%1 holds a <%2> element, not <%3>")
                        .arg(options.xmlFile, saved.getName(), name));
    log.setOperatorName(name);
    ActionItem *prototype = loader.find(name);
    if (!prototype)
        return fail(log, kExitUsage,
                    QStringLiteral("no operator '%1'; the module has: %2")
                        .arg(name, loader.operatorNames().join(QLatin1String(", "))));
    if (operatorHelp) {
        const QString text = operatorHelpText(*prototype, &error);
        if (text.isNull())
            return fail(log, kExitUsage, error);
        printUtf8(text + operatorHelpFooter());
        return 0;
    }

    const XMLNode element = composeElement(name, saved, options, &error);
    if (!error.isEmpty())
        return fail(log, kExitUsage,
                    QStringLiteral("the parameters do not make an element: ") + error);
    std::unique_ptr<ActionItem> op(loadOperator(*prototype, element, options, &error));
    if (!op)
        return fail(log, kExitUsage, error);

    if (options.saveXml) {
        std::wostringstream out;
        op->saveXML(out, QString());
        printUtf8(QString::fromStdWString(out.str()));
        return 0;
    }
    const int code = runOperator(options, *op, log, ranks);
    if (ranks)
        return code; // the log file closes once the ranks agreed (RankRun::finish)
    // A success whose log lacks lines is no plain success; a failure keeps its own code.
    return !log.closeLogFile() && code == 0 ? kExitLogIncomplete : code;
}

} // namespace
