// SPDX-License-Identifier: LicenseRef-Koralith
// Runs an operator over tables held in memory: no CSV files, no plug-in loading.
#pragma once

#include "host/services/memory_table.h"
#include "host/services/run_driver.h"
#include "host/services/stream_run_binding.h"

#include <QMap>

class ActionItem;

/// Feeds input pins from QVector<QStringList> tables and collects every output pin.
/// Cells are text; a null QString() is a null cell. Output cells come back as text, numbers in
/// their shortest exact form ("0.5", "17").
///
///     TableRunBinding tables;
///     tables.setInput(0, {"id", "x", "y"}, {{"a", "0", "0"}, {"b", "3", "4"}});
///     tables.setVariable("MIN", "0");
///     ASSERT_EQ(runOperator(knn, tables), RunOutcome::Succeeded);
///     EXPECT_EQ(tables.output().rows[0][3], "5");
class TableRunBinding : public StreamRunBinding {
public:
    TableRunBinding();

    void setInput(int pin, const QStringList &columns, const QVector<QStringList> &rows);

    /// Stops the run (as a Ctrl-C would) once rows input rows were handed to the operator.
    void stopAfterRowsRead(qint64 rows) {
        whenReached({rows, QString()}, [this] { stop(); });
    }
    /// Stops the run once the operator handed over rows output rows.
    void stopAfterRowsWritten(qint64 rows) { m_stopAfterWritten = rows; }

    void outputRowReady(int pin) override;

    /// What the operator wrote on pin: the column names (also when no row was written) and
    /// the rows, in order.
    const MemoryTable &output(int pin = 0) const;
    /// The meta types the operator gave the output columns of pin.
    QVector<MetaInfo> outputMetaTypes(int pin = 0) const;
    /// Whether the run's end kept what was written on pin, as a file output would be kept.
    bool outputKept(int pin = 0) const;

private:
    QMap<int, MemoryTableSink *> m_sinks; // owned by the base
    qint64 m_stopAfterWritten = -1;
};

/// Runs op over binding once (startRun, the compute routine, endRun).
RunOutcome runOperator(ActionItem &op, RunBinding &binding);
/// Runs op over binding as the hosts do: a layout-only pass, then the full run.
RunOutcome runAsHost(ActionItem &op, StreamRunBinding &binding);
