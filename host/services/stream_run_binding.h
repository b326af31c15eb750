// SPDX-License-Identifier: LicenseRef-Koralith
// A run binding over table sources and sinks, one per pin.
#pragma once

#include "host/lib/run_binding.h"
#include "host/lib/run_headline.h"
#include "host/services/run_point.h"
#include "host/services/table_stream.h"
#include "plugin/contract/row.h"

#include <QStringList>
#include <QVector>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

/// Input pins read from sources, output pins write to sinks. A pin without a source has an
/// empty table; rows of an output pin without a sink are dropped. A source or sink error ends
/// the run as a host error (hostError()), so an operator never sees a half-read row.
///
/// In a layout-only run (layoutOnly()) an input pin gives one row of its column names with
/// null cells, unless the attached operator needs its whole table for the layout
/// (fullTableRequiredToComputeMetas): that pin gives its rows. A layout probe keeps those rows
/// for the full run, except the ones the operator drops (dropInputRow).
class StreamRunBinding : public RunBinding {
public:
    StreamRunBinding();
    ~StreamRunBinding() override;

    void setInput(int pin, std::unique_ptr<TableSource> source);
    void setOutput(int pin, std::unique_ptr<TableSink> sink);

    /// The next run is a layout-only pass ahead of the full run: its output rows are held as
    /// each output pin's layout, not written, and the rows it reads are handed out again first
    /// by the full run.
    void beginLayoutProbe();
    /// The next run reads every row and writes to the sinks. An output pin that gets no row
    /// then takes its columns from the layout probe.
    void beginFullRun();
    /// Ends every sink without keeping what it got (no run follows a probe that failed).
    void discardOutputs();

    OneRow *nextInputRow(int pin) override;
    void dropInputRow(int pin) override;
    OneRow *outputRow(int pin) override;
    void outputRowReady(int pin) override;
    void runFinished(bool keepOutput) override;
    bool inputComplete() const override { return !m_inputCut.load(); }
    bool wroteRows() const override { return rowsWritten() > 0; }
    bool wroteRowsBeforeStop() const override { return m_wroteBeforeStop.load(); }

    /// Counts for a progress display; safe to read from any thread. A probe counts no rows.
    qint64 rowsRead() const { return m_rowsRead.load(std::memory_order_relaxed); }
    qint64 rowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }

    /// Calls action once, when the run passes point (see RunPointWatch). Set before the run; a
    /// host that stops there does what a user's stop at that moment would.
    void whenReached(const RunPoint &point, std::function<void()> action) {
        m_runPoint.watch(point, std::move(action));
    }
    /// Whether the run passed the point of whenReached.
    bool pointReached() const { return m_runPoint.reached(); }
    /// Every line the run logs, for a point at a log line (RunLogContext reports them).
    void lineLogged(int level, const QString &text) { m_runPoint.lineLogged(level, text); }

    /// The operator's headline of the run (MainUI::setRunHeadline, which RunLogContext brings
    /// here); read it once the run is over.
    void setHeadline(const RunHeadline &headline) { m_headline = headline; }
    const RunHeadline &headline() const { return m_headline; }

    /// The column that names a row in messages, on every pin that has it; other pins use their
    /// first column. Set before the run.
    void setKeyColumn(const QString &name) { m_keyColumn = name; }
    /// The data rows of input pin's table that come before its first (another process reads
    /// them), for the row numbers in messages.
    void setRowNumberOffset(int pin, qint64 rows);
    /// The column names of input pin (empty for a pin without a table).
    QStringList inputColumns(int pin) const;
    /// Where the row being read is, for an error about it: "input pin 0, data row 3, key 'c'"
    /// for the data row an input pin handed out last, while that pin has not ended; empty when
    /// no data row is current. Data rows count from 1 after the header. Only the thread that
    /// reads the rows gets an answer, since only it may look at the row; others get an empty
    /// text.
    QString currentRowPlace() const;

private:
    // A row a layout probe read, to hand out again in the full run.
    struct ProbeRow {
        QStringList cells;
        qint64 number = 0; // its data row, counted from 1
    };
    struct Input {
        std::unique_ptr<TableSource> source;
        OneRow row;
        RowBuffer buffer;
        bool ended = false;
        int wholeTableForLayout = -1; // the operator's answer, asked once: -1 not yet, 0, 1
        bool layoutRowGiven = false;
        QVector<ProbeRow> probeRows; // read by the probe and not dropped, handed out again first
        bool lastRowKept = false;    // the row handed out last is probeRows' last
        int nextProbeRow = 0;
        qint64 rowNumber = 0;    // data rows handed out in this pass
        qint64 rowsBefore = 0;   // data rows of the table before the source's first
        bool rowCurrent = false; // the last one handed out is a data row, and more may follow
    };
    struct Output {
        std::unique_ptr<TableSink> sink;
        OneRow row;
        OneRow layout; // the columns the probe declared, cells null
        qint64 rowsWritten = 0;
    };

    Output &output(int pin);
    bool wholeTableForLayout(int pin, Input &input);
    OneRow *layoutRow(Input &input);
    OneRow *probeRowAgain(Input &input);
    OneRow *readSource(Input &input);
    OneRow *handOut(Input &input, OneRow *row);
    void restartRowNumbers();

    std::map<int, std::unique_ptr<Input>> m_inputs;
    std::map<int, std::unique_ptr<Output>> m_outputs;
    bool m_probe = false;
    std::atomic<qint64> m_rowsRead{0};
    std::atomic<qint64> m_rowsWritten{0};
    std::atomic<bool> m_inputCut{false};
    std::atomic<bool> m_wroteBeforeStop{false};
    QString m_keyColumn;
    RunHeadline m_headline;
    int m_lastPin = -1; // the pin that handed out a row last
    RunPointWatch m_runPoint;
    std::atomic<std::thread::id> m_readingThread{};
};
