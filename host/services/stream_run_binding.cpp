// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/stream_run_binding.h"

#include "plugin/contract/action_item.h"

namespace {

// The columns and meta types of row, without its cells.
OneRow layoutOf(const OneRow &row) {
    // Built afresh instead of copied from row, so that the layout holds no cell of it and stays
    // usable once the memory behind those cells is gone.
    OneRow layout;
    layout.setNumberOfColumns(row.getNumberOfColumns());
    for (int i = 0; i < row.getNumberOfColumns(); ++i) {
        layout.setColName(i, row.getColName(i));
        layout.setMetaType(i, row.getMetaType(i));
    }
    return layout;
}

} // namespace

StreamRunBinding::StreamRunBinding() = default;

StreamRunBinding::~StreamRunBinding() = default;

// Replaces the pin's whole Input, so probe rows kept from an earlier source go too. source must
// not be null, as its column names are read at once. They are set on the row here because a layout
// row needs them before anything is read.
void StreamRunBinding::setInput(int pin, std::unique_ptr<TableSource> source) {
    auto input = std::make_unique<Input>();
    const QStringList names = source->columnNames();
    input->row.setNumberOfColumns(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        input->row.setColName(i, names[i]);
    input->source = std::move(source);
    m_inputs[pin] = std::move(input);
}

void StreamRunBinding::setOutput(int pin, std::unique_ptr<TableSink> sink) {
    output(pin).sink = std::move(sink);
}

void StreamRunBinding::beginLayoutProbe() {
    setLayoutOnly(true);
    m_probe = true;
    restartRowNumbers();
}

// Restarts the numbering only. The kept rows, the ended flags and the probed layouts stay, so the
// full run goes on from where the probe left each source.
void StreamRunBinding::beginFullRun() {
    setLayoutOnly(false);
    m_probe = false;
    restartRowNumbers();
}

void StreamRunBinding::restartRowNumbers() {
    for (auto &[pin, input] : m_inputs) {
        input->rowNumber = 0;
        input->rowCurrent = false;
    }
    m_lastPin = -1;
}

void StreamRunBinding::discardOutputs() {
    for (auto &[pin, out] : m_outputs) {
        if (out->sink)
            out->sink->finish(out->row, false);
    }
}

// A layout-only pass gives the single layout row unless the operator wants the whole table; a full
// run takes the kept rows first, then the source. If the probe read rows 1 to 3 and the operator
// dropped row 2, the full run gets 1 and 3, then row 4 from the source.
OneRow *StreamRunBinding::nextInputRow(int pin) {
    const auto found = m_inputs.find(pin);
    if (found == m_inputs.end())
        return nullptr;
    Input &input = *found->second;
    // Relaxed is enough: the id is only compared with the caller's own, and no other data is
    // published through it.
    m_readingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_lastPin = pin;
    // Cleared before any return, so that a drop after a layout row or at the table's end cannot
    // remove a row kept earlier.
    input.lastRowKept = false;
    if (layoutOnly() && !wholeTableForLayout(pin, input)) {
        input.rowCurrent = false; // the names' row is no data row
        return layoutRow(input);
    }
    if (!layoutOnly() && input.nextProbeRow < input.probeRows.size())
        return handOut(input, probeRowAgain(input));
    OneRow *row = readSource(input);
    if (!row)
        return handOut(input, nullptr);
    if (m_probe) {
        // Kept as text of its own, since the next read fills the same row and buffer again.
        ProbeRow kept;
        for (int i = 0; i < row->getNumberOfColumns(); ++i)
            kept.cells.append(row->col(i));
        // handOut() raises rowNumber only afterwards, hence the 1 added here.
        kept.number = input.rowNumber + 1;
        input.probeRows.append(kept);
        input.lastRowKept = true;
    } else {
        // A probe's rows are left out here and counted when probeRowAgain() gives them out, so no
        // row counts twice.
        m_rowsRead.fetch_add(1, std::memory_order_relaxed);
    }
    return handOut(input, row);
}

void StreamRunBinding::dropInputRow(int pin) {
    const auto found = m_inputs.find(pin);
    if (found == m_inputs.end() || !found->second->lastRowKept)
        return;
    // Dropped as it is read: a large table of which the operator uses a few rows is never held.
    found->second->probeRows.removeLast();
    // A second drop of the same row then does nothing, instead of removing the row before it.
    found->second->lastRowKept = false;
}

// Every data row passes here, and so does the null at the end, which leaves no row current.
// m_rowsRead must be raised before the call, as the run point is given that total, which runs over
// all pins.
OneRow *StreamRunBinding::handOut(Input &input, OneRow *row) {
    input.rowCurrent = row != nullptr;
    if (row) {
        ++input.rowNumber;
        if (!m_probe)
            m_runPoint.rowsRead(rowsRead());
    }
    return row;
}

// Has an effect only after setInput() for the pin; a later setInput() starts again from 0.
void StreamRunBinding::setRowNumberOffset(int pin, qint64 rows) {
    const auto found = m_inputs.find(pin);
    if (found != m_inputs.end())
        found->second->rowsBefore = rows;
}

QStringList StreamRunBinding::inputColumns(int pin) const {
    const auto found = m_inputs.find(pin);
    return found == m_inputs.end() ? QStringList() : found->second->source->columnNames();
}

QString StreamRunBinding::currentRowPlace() const {
    // The reading thread changes the row without a lock, so this check has to come before anything
    // of the input is touched.
    if (m_readingThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return QString();
    const auto found = m_inputs.find(m_lastPin);
    if (found == m_inputs.end() || !found->second->rowCurrent)
        return QString();
    const Input &input = *found->second;
    const OneRow &row = input.row;
    const int named = row.getIndexOfColumn(m_keyColumn);
    // A pin without the key column falls back to column 0. With 100 rows before the source and 3
    // handed out, the text names data row 103; a row without columns gets no key part.
    const int keyColumn = m_keyColumn.isEmpty() || named < 0 ? 0 : named;
    QString place = QStringLiteral("input pin %1, data row %2")
                        .arg(m_lastPin)
                        .arg(input.rowsBefore + input.rowNumber);
    if (keyColumn < row.getNumberOfColumns()) {
        const QString key = row.col(keyColumn);
        place
            += key.isNull() ? QStringLiteral(", key null") : QStringLiteral(", key '%1'").arg(key);
    }
    return place;
}

bool StreamRunBinding::wholeTableForLayout(int pin, Input &input) {
    // The answer is kept for the life of the Input, even the "no" that results when no operator is
    // attached, so the operator must be attached before the first layout row is asked for.
    if (input.wholeTableForLayout < 0) {
        bool full = false;
        if (ActionItem *op = attachedOperator())
            op->fullTableRequiredToComputeMetas(pin, full);
        input.wholeTableForLayout = full ? 1 : 0;
    }
    return input.wholeTableForLayout == 1;
}

OneRow *StreamRunBinding::layoutRow(Input &input) {
    if (input.layoutRowGiven || isStopped())
        return nullptr;
    input.layoutRowGiven = true;
    for (int i = 0; i < input.row.getNumberOfColumns(); ++i)
        input.row.setNull(i);
    return &input.row;
}

OneRow *StreamRunBinding::probeRowAgain(Input &input) {
    // A kept row was still waiting, so the operator saw only part of the table. Skipping the rest
    // and setting ended makes later calls return null without touching the source.
    if (isStopped()) {
        input.nextProbeRow = int(input.probeRows.size());
        input.ended = true;
        m_inputCut.store(true);
        return nullptr;
    }
    // kept and cells refer into probeRows, so the list may be cleared only after the loop below is
    // done with them.
    const ProbeRow &kept = input.probeRows[input.nextProbeRow++];
    const QStringList &cells = kept.cells;
    // Numbered as in the table, so that a message about it names the right row.
    input.rowNumber = kept.number - 1;
    input.buffer.reset();
    // A source may type its columns (numbers, keys): each cell goes back as its column holds it.
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].isNull())
            input.row.setNull(i);
        else
            input.row.setColAsString(i, cells[i], input.buffer);
    }
    if (input.nextProbeRow == input.probeRows.size())
        input.probeRows.clear(); // handed out twice now: no longer needed
    m_rowsRead.fetch_add(1, std::memory_order_relaxed);
    return &input.row;
}

OneRow *StreamRunBinding::readSource(Input &input) {
    if (input.ended)
        return nullptr;
    input.buffer.reset();
    const bool read = input.source->readRow(input.row, input.buffer);
    const QString error = read ? QString() : input.source->errorString();
    // Looked at after the read, since a stop can come while the source waits. With a stop after
    // row 5, a sixth row is discarded and marks the input as cut; a clean end at that point leaves
    // it complete.
    if (isStopped()) {
        // Anything after the last row handed over shows the table went on: the operator saw
        // only part of it. (A fault in that rest no longer matters.)
        input.ended = true;
        if (read || !error.isEmpty())
            m_inputCut.store(true);
        return nullptr;
    }
    if (!read) {
        // Set for an error as well, so a failed source is not read again. The operator gets null
        // in both cases; only the host error tells them apart.
        input.ended = true;
        if (!error.isEmpty())
            failFromHost(error);
        return nullptr;
    }
    return &input.row;
}

OneRow *StreamRunBinding::outputRow(int pin) { return &output(pin).row; }

void StreamRunBinding::outputRowReady(int pin) {
    Output &out = output(pin);
    if (m_probe || !out.sink || hasHostError())
        return; // a probe's rows only show the layout; after a host error nothing is trusted
    if (!out.sink->writeRow(out.row)) {
        failFromHost(out.sink->errorString());
        return;
    }
    ++out.rowsWritten;
    m_rowsWritten.fetch_add(1, std::memory_order_relaxed);
    // Rows written after a stop still count in rowsWritten, but do not set this flag.
    if (!isStopped())
        m_wroteBeforeStop.store(true);
}

void StreamRunBinding::runFinished(bool keepOutput) {
    if (m_probe) {
        for (auto &[pin, out] : m_outputs) {
            out->layout = layoutOf(out->row);
            out->row = OneRow(); // its cells point into what the probe's run end released
        }
        return;
    }
    for (auto &[pin, out] : m_outputs) {
        // A full run that wrote nothing may have left its row without columns, so the probe's
        // layout names the table, if there is one. After even one written row, the operator's own
        // row is used.
        const bool fromProbe = out->rowsWritten == 0 && out->layout.getNumberOfColumns() > 0;
        // hasHostError() is asked anew for each pin: once one sink fails to finish, the sinks of
        // higher pins are told not to keep their output.
        const OneRow &columns = fromProbe ? out->layout : out->row;
        if (out->sink && !out->sink->finish(columns, keepOutput && !hasHostError()))
            failFromHost(out->sink->errorString());
    }
}

// Made on first use, so the operator has a row to fill even on a pin without a sink. Held by
// pointer, so the row's address stays the same while other pins are added.
StreamRunBinding::Output &StreamRunBinding::output(int pin) {
    std::unique_ptr<Output> &slot = m_outputs[pin];
    if (!slot)
        slot = std::make_unique<Output>();
    return *slot;
}
