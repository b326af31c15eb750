// SPDX-License-Identifier: LicenseRef-Koralith
// One operator run for Python: the host's two passes on a worker thread, while the calling
// thread waits without the GIL and, between waits, hands the log and the progress to Python and
// answers Ctrl-C and the caller's stop.
#pragma once

#include "host/lib/run_headline.h"
#include "host/services/run_driver.h"
#include "python/native/array_table_source.h"
#include "python/native/column_sink.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <pybind11/pybind11.h>

#include <map>
#include <memory>

class ActionItem;

/// What Python is told while the run goes on, on the thread that started it, with the GIL held.
/// An exception a hook raises stops the run and is handed back with its result.
struct RunHooks {
    pybind11::object line;       ///< line(level, text): every log line, as the host shows it
    pybind11::object tick;       ///< tick(rows_read, rows_written, seconds): now and then
    pybind11::object stopWanted; ///< stopWanted() -> bool: whether the caller asks for a stop
};

struct RunRequest {
    ActionItem *op = nullptr; ///< built from the parameters; owned by the caller
    std::map<int, std::unique_ptr<ArrayTableSource>> inputs;
    QList<QPair<QString, QString>> hostVariables;
};

struct RunReport {
    RunOutcome outcome = RunOutcome::Failed;
    QString hostError;
    /// The output pin's table (kept() says whether the run kept it).
    std::unique_ptr<ColumnSink> output;
    /// What interrupted the run on the Python side (KeyboardInterrupt, or a hook's exception),
    /// None when nothing did.
    pybind11::object exception = pybind11::none();
    /// Whether the stop came from the caller (stopWanted).
    bool stopAsked = false;
    /// The operator's headline of the run (MainUI::setRunHeadline): its values by name.
    RunHeadline headline;
};

/// Runs request.op over its inputs as koralith-run does (layout first, then the rows), one run
/// at a time in the process: the log sink, the random generator and the operators' run state
/// are the process's own. Call with the GIL held.
RunReport runOperator(RunRequest request, const RunHooks &hooks);
