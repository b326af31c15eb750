// SPDX-License-Identifier: LicenseRef-Koralith
#include "stream_run_binding.h"

StreamRunBinding::StreamRunBinding() = default;

StreamRunBinding::~StreamRunBinding() = default;

void StreamRunBinding::setInput(int pin, std::unique_ptr<TableSource> source)
{
    auto input = std::make_unique<Input>();
    const QStringList names = source->columnNames();
    input->row.setNumberOfColumns(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        input->row.setColName(i, names[i]);
    input->source = std::move(source);
    m_inputs[pin] = std::move(input);
}

void StreamRunBinding::setOutput(int pin, std::unique_ptr<TableSink> sink)
{
    output(pin).sink = std::move(sink);
}

OneRow *StreamRunBinding::nextInputRow(int pin)
{
    const auto found = m_inputs.find(pin);
    if (found == m_inputs.end() || found->second->ended)
        return nullptr;
    Input &input = *found->second;
    input.buffer.reset();
    const bool read = input.source->readRow(input.row, input.buffer);
    const QString error = read ? QString() : input.source->errorString();
    if (isStopped()) {
        // Anything after the last row handed over shows the table went on: the operator saw
        // only part of it. (A fault in that rest no longer matters.)
        input.ended = true;
        if (read || !error.isEmpty())
            m_inputCut.store(true);
        return nullptr;
    }
    if (!read) {
        input.ended = true;
        if (!error.isEmpty())
            failFromHost(error);
        return nullptr;
    }
    m_rowsRead.fetch_add(1, std::memory_order_relaxed);
    return &input.row;
}

OneRow *StreamRunBinding::outputRow(int pin)
{
    return &output(pin).row;
}

void StreamRunBinding::outputRowReady(int pin)
{
    Output &out = output(pin);
    if (!out.sink || hasHostError())
        return; // after a host error the run's output is no longer trusted
    if (!out.sink->writeRow(out.row)) {
        failFromHost(out.sink->errorString());
        return;
    }
    m_rowsWritten.fetch_add(1, std::memory_order_relaxed);
}

void StreamRunBinding::runFinished(bool keepOutput)
{
    for (auto &[pin, out] : m_outputs) {
        if (out->sink && !out->sink->finish(out->row, keepOutput && !hasHostError()))
            failFromHost(out->sink->errorString());
    }
}

StreamRunBinding::Output &StreamRunBinding::output(int pin)
{
    std::unique_ptr<Output> &slot = m_outputs[pin];
    if (!slot)
        slot = std::make_unique<Output>();
    return *slot;
}
