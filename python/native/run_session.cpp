// SPDX-License-Identifier: LicenseRef-Koralith
#include "python/native/run_session.h"

#include "host/lib/log_sink.h"
#include "host/services/layout_first_run.h"
#include "host/services/run_log_context.h"
#include "host/services/stream_run_binding.h"
#include "host/services/thread_start.h"
#include "python/native/log_queue.h"

#include <chrono>
#include <clocale>
#include <mutex>
#include <string>
#include <thread>

namespace py = pybind11;

namespace {

// Often enough for a progress bar and a prompt Ctrl-C, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kPumpWait(50);

// The log sink, the random generator and the operators' run state belong to the process.
std::mutex g_oneRunAtATime;

// The C library's number format on the thread that runs the operator: its log numbers must not
// follow a locale the Python program chose (only this thread's format changes).
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread() : m_c(newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr))) {
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CNumbersOnThisThread() {
        if (!m_c)
            return;
        uselocale(m_previous);
        freelocale(m_c);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread &) = delete;
    CNumbersOnThisThread &operator=(const CNumbersOnThisThread &) = delete;

private:
    locale_t m_c;
    locale_t m_previous = locale_t(nullptr);
};

// The binding owns its sinks; the report keeps the table after the binding is gone.
class SinkInto : public TableSink {
public:
    explicit SinkInto(ColumnSink &sink) : m_sink(sink) {}
    bool writeRow(const OneRow &row) override { return m_sink.writeRow(row); }
    bool finish(const OneRow &row, bool succeeded) override {
        return m_sink.finish(row, succeeded);
    }
    QString errorString() const override { return m_sink.errorString(); }

private:
    ColumnSink &m_sink;
};

// The exception being raised, with its traceback, as an object to hand back.
py::object raisedException(py::error_already_set &raised) {
    py::object exception = raised.value();
    if (raised.trace())
        PyException_SetTraceback(exception.ptr(), raised.trace().ptr());
    return exception;
}

// Waits for the run to end, holding the GIL only to call the hooks between waits.
class Pump {
public:
    Pump(LogQueue &queue, RunDriver &driver, const StreamRunBinding &binding, const RunHooks &hooks,
         RunReport &report)
        : m_queue(queue), m_driver(driver), m_binding(binding), m_hooks(hooks), m_report(report) {}

    void untilClosed() {
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        while (!closed) {
            auto taken = m_queue.take(kPumpWait);
            closed = taken.second;
            const double seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const py::gil_scoped_acquire gil;
            for (const LoggedLine &line : taken.first)
                guarded([&] { deliver(line); });
            guarded([&] { m_hooks.tick(m_binding.rowsRead(), m_binding.rowsWritten(), seconds); });
            if (PyErr_CheckSignals() != 0)
                guarded([] { throw py::error_already_set(); });
            if (!m_report.stopAsked)
                guarded([&] {
                    if (py::bool_(m_hooks.stopWanted())) {
                        m_report.stopAsked = true;
                        m_driver.stop();
                    }
                });
        }
    }

private:
    void deliver(const LoggedLine &line) {
        QString bare = line.text;
        if (bare.startsWith(QLatin1Char('\n')))
            bare.remove(0, 1);
        m_hooks.line(line.level, formatLogLine(line.level, line.text).toStdString(),
                     printableText(bare).toStdString());
    }
    // The first exception on the Python side stops the run; it is raised once the run is over.
    template <typename Call> void guarded(Call call) {
        try {
            call();
        } catch (py::error_already_set &raised) {
            keep(raisedException(raised));
        } catch (const std::exception &failure) {
            // A hook's value Python could not convert (a cast), raised as Python would.
            PyErr_Clear();
            keep(py::reinterpret_steal<py::object>(
                PyObject_CallFunction(PyExc_RuntimeError, "s", failure.what())));
        }
    }
    void keep(py::object exception) {
        if (m_report.exception.is_none())
            m_report.exception = std::move(exception);
        m_driver.stop();
    }

    LogQueue &m_queue;
    RunDriver &m_driver;
    const StreamRunBinding &m_binding;
    const RunHooks &m_hooks;
    RunReport &m_report;
};

} // namespace

RunReport runOperator(RunRequest request, const RunHooks &hooks) {
    RunReport report;
    StreamRunBinding binding;
    const auto pin0 = request.inputs.find(0);
    report.output
        = std::make_unique<ColumnSink>(pin0 == request.inputs.end() ? 0 : pin0->second->rowCount());
    for (auto &[pin, source] : request.inputs)
        binding.setInput(pin, std::move(source));
    binding.setOutput(0, std::make_unique<SinkInto>(*report.output));
    for (const auto &[name, value] : request.hostVariables)
        binding.setVariable(name, value);
    binding.setKeyColumn(keyColumnOf(*request.op));

    LogQueue queue;
    RunDriver driver;
    RunOutcome outcome = RunOutcome::Failed;
    QString threadError;
    {
        const py::gil_scoped_release released;
        const std::lock_guard<std::mutex> oneRun(g_oneRunAtATime);
        const LogSink previous
            = installLogSink([&queue](int level, const QString &text) { queue.push(level, text); });
        std::thread worker;
        std::string refused;
        if (tryStartThread(
                worker,
                [&] {
                    {
                        const CNumbersOnThisThread numbers;
                        const RunLogContext context(binding);
                        outcome = runLayoutFirst(driver, *request.op, binding);
                    }
                    queue.close();
                },
                &refused)) {
            Pump(queue, driver, binding, hooks, report).untilClosed();
            worker.join();
        } else {
            threadError
                = QStringLiteral("cannot start a thread: %1").arg(QString::fromStdString(refused));
            binding.discardOutputs();
        }
        installLogSink(previous);
    }
    report.outcome = outcome;
    report.hostError = threadError.isEmpty() ? binding.hostError() : threadError;
    report.headline = binding.headline();
    return report;
}
