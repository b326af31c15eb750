// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/instance_tables.h"

namespace bench {

// Keeps a reference to the instance, which must therefore outlive this object. Column names and
// types are set once here, so nextInputRow only fills in values.
InstanceTables::InstanceTables(const GeneratedInstance &instance) : m_instance(instance) {
    const int P = instance.shape.products;
    // Maximum quantities 3, 0, 5 give two loaded products, hence two flag columns to read back.
    for (int quantity : instance.maxQuantities)
        m_loadedProducts += quantity > 0 ? 1 : 0;
    m_productRow.setNumberOfColumns(3);
    m_productRow.setColName(0, QStringLiteral("ProductName"));
    m_productRow.setColName(1, QStringLiteral("Margin"));
    m_productRow.setColName(2, QStringLiteral("MaxQuantity"));
    m_productRow.setMetaType(1, MetaInfo(kMetaDouble, -1));
    m_productRow.setMetaType(2, MetaInfo(kMetaDouble, -1));
    m_customerRow.setNumberOfColumns(P + 1);
    m_customerRow.setColName(0, QStringLiteral("Key"));
    for (int p = 0; p < P; ++p) {
        m_customerRow.setColName(p + 1, productName(p));
        m_customerRow.setMetaType(p + 1, MetaInfo(kMetaDouble, -1));
    }
    m_written.assign(std::size_t(instance.shape.customers), {});
}

// Both pins share m_buffer, reset on every call, so use a returned row before asking for the next
// one.
OneRow *InstanceTables::nextInputRow(int pin) {
    m_buffer.reset();
    const int P = m_instance.shape.products;
    if (pin == 1) {
        if (m_productsGiven == P)
            return nullptr;
        const int p = m_productsGiven++;
        m_productRow.setColAsString(0, productName(p), m_buffer);
        m_productRow.setColAsDouble(1, m_instance.margins[std::size_t(p)], m_buffer);
        m_productRow.setColAsDouble(2, m_instance.maxQuantities[std::size_t(p)], m_buffer);
        return &m_productRow;
    }
    if (m_customersGiven == m_instance.shape.customers)
        return nullptr;
    const int c = m_customersGiven++;
    m_customerRow.setColAsString(0, QString::number(c), m_buffer);
    // Probabilities lie customer after customer: with P = 3, customer 2 starts at offset 6.
    const float *row = m_instance.probabilities.data() + std::size_t(c) * std::size_t(P);
    for (int p = 0; p < P; ++p)
        m_customerRow.setColAsDouble(p + 1, double(row[p]), m_buffer);
    return &m_customerRow;
}

void InstanceTables::outputRowReady(int) {
    // Rows are matched to customers by arrival order, not by key. Surplus rows are counted but not
    // stored.
    const int c = m_outputRows++;
    if (c >= int(m_written.size()))
        return;
    // Columns 1..P' flag the loaded products with the one-character text cells "0" and "1".
    for (int i = 1; i <= m_loadedProducts; ++i) {
        const char *cell = m_output.getCol(i);
        // The cast matters where char is signed, as 0x82 would compare as -126. With quantities 3,
        // 0, 5, column 2 stores index 1, meaning product P2.
        if (cell && (unsigned char)cell[0] == 0x82 && cell[1] == '1')
            m_written[std::size_t(c)].push_back(i - 1);
    }
}

} // namespace bench
