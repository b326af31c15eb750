// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/support/table_run.h"

#include "host/services/layout_first_run.h"

namespace {

// Operators of this module have at most this many output pins.
constexpr int kCollectedOutputPins = 2;

} // namespace

TableRunBinding::TableRunBinding() {
    // Every pin gets a sink up front, whether or not the operator writes to it.
    for (int pin = 0; pin < kCollectedOutputPins; ++pin) {
        auto sink = std::make_unique<MemoryTableSink>();
        // The raw pointer is taken before std::move hands the sink over, so that the accessors
        // below can still read it.
        m_sinks.insert(pin, sink.get());
        setOutput(pin, std::move(sink));
    }
}

void TableRunBinding::setInput(int pin, const QStringList &columns,
                               const QVector<QStringList> &rows) {
    StreamRunBinding::setInput(pin,
                               std::make_unique<MemoryTableSource>(MemoryTable{columns, rows}));
}

void TableRunBinding::outputRowReady(int pin) {
    StreamRunBinding::outputRowReady(pin);
    // The limit starts at -1, which no count of rows equals, so without stopAfterRowsWritten()
    // this never stops the run.
    if (rowsWritten() == m_stopAfterWritten)
        stop();
}

// A pin without a sink, such as 2, reads as null from the map and gives the shared empty table,
// which is static so that the returned reference stays valid.
const MemoryTable &TableRunBinding::output(int pin) const {
    static const MemoryTable none;
    MemoryTableSink *sink = m_sinks.value(pin);
    return sink ? sink->table() : none;
}

QVector<MetaInfo> TableRunBinding::outputMetaTypes(int pin) const {
    MemoryTableSink *sink = m_sinks.value(pin);
    return sink ? sink->metaTypes() : QVector<MetaInfo>();
}

// False for an unknown pin as well: the sink must exist, have been finished and have ended in
// success.
bool TableRunBinding::outputKept(int pin) const {
    MemoryTableSink *sink = m_sinks.value(pin);
    return sink && sink->finished() && sink->succeeded();
}

RunOutcome runOperator(ActionItem &op, RunBinding &binding) {
    RunDriver driver;
    return driver.run(op, binding);
}

RunOutcome runAsHost(ActionItem &op, StreamRunBinding &binding) {
    RunDriver driver;
    return runLayoutFirst(driver, op, binding);
}
