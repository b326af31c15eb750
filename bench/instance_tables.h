// SPDX-License-Identifier: LicenseRef-Koralith
// A generated instance streamed into an operator as a host does, and the assignment it writes.
#pragma once

#include "bench/assignment_instances.h"
#include "host/lib/run_binding.h"
#include "plugin/contract/row.h"

#include <QString>

namespace bench {

/// Products (name, margin, maximum quantity) on pin 1 and customers (key, one probability
/// column per product) on pin 0, one row at a time; the output rows are read back into the
/// assignment they describe (loaded product indices per customer, as LoadedInstance counts them).
class InstanceTables : public RunBinding {
public:
    explicit InstanceTables(const GeneratedInstance &instance);

    static QString productName(int p) { return QStringLiteral("P%1").arg(p); }

    OneRow *nextInputRow(int pin) override;
    OneRow *outputRow(int) override { return &m_output; }
    void outputRowReady(int) override;

    const Assignment &written() const { return m_written; }
    int outputRows() const { return m_outputRows; }

private:
    const GeneratedInstance &m_instance;
    int m_loadedProducts = 0;
    OneRow m_productRow;
    OneRow m_customerRow;
    OneRow m_output;
    RowBuffer m_buffer{0};
    int m_productsGiven = 0;
    int m_customersGiven = 0;
    int m_outputRows = 0;
    Assignment m_written;
};

} // namespace bench
