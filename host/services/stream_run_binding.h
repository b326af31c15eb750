// SPDX-License-Identifier: LicenseRef-Koralith
// A run binding over table sources and sinks, one per pin.
#pragma once

#include "row.h"
#include "run_binding.h"
#include "table_stream.h"

#include <atomic>
#include <map>
#include <memory>

/// Input pins read from sources, output pins write to sinks. A pin without a source has an
/// empty table; rows of an output pin without a sink are dropped. A source or sink error ends
/// the run as a host error (hostError()), so an operator never sees a half-read row.
class StreamRunBinding : public RunBinding
{
public:
    StreamRunBinding();
    ~StreamRunBinding() override;

    void setInput(int pin, std::unique_ptr<TableSource> source);
    void setOutput(int pin, std::unique_ptr<TableSink> sink);

    OneRow *nextInputRow(int pin) override;
    OneRow *outputRow(int pin) override;
    void outputRowReady(int pin) override;
    void runFinished(bool keepOutput) override;
    bool inputComplete() const override { return !m_inputCut.load(); }
    bool wroteRows() const override { return rowsWritten() > 0; }

    /// Counts for a progress display; safe to read from any thread.
    qint64 rowsRead() const { return m_rowsRead.load(std::memory_order_relaxed); }
    qint64 rowsWritten() const { return m_rowsWritten.load(std::memory_order_relaxed); }

private:
    struct Input
    {
        std::unique_ptr<TableSource> source;
        OneRow row;
        RowBuffer buffer;
        bool ended = false;
    };
    struct Output
    {
        std::unique_ptr<TableSink> sink;
        OneRow row;
    };

    Output &output(int pin);

    std::map<int, std::unique_ptr<Input>> m_inputs;
    std::map<int, std::unique_ptr<Output>> m_outputs;
    std::atomic<qint64> m_rowsRead{0};
    std::atomic<qint64> m_rowsWritten{0};
    std::atomic<bool> m_inputCut{false};
};
