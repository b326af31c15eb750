// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/instance_csv.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Collects output in memory and writes it in blocks of a little over 4 MiB (1 << 22 bytes). Write
// errors do not surface in add or number: they are kept in m_ok, and close() reports them.
class FileText {
public:
    explicit FileText(const std::string &path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~FileText() { close(); }
    bool open() const { return m_file != nullptr; }
    void add(const char *text, std::size_t size) {
        m_buffer.insert(m_buffer.end(), text, text + size);
        if (m_buffer.size() > (1u << 22))
            flush();
    }
    // Has no size check of its own; the next text or number added triggers the flush.
    void add(char c) { m_buffer.push_back(c); }
    template <typename T> void number(T value) {
        char text[64];
        // to_chars ignores the locale, so a decimal point can never become a comma and split a
        // field, and it writes the shortest text that reads back to the same value.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        add(text, std::size_t(end - text));
    }
    // The first call gives the verdict, including fclose, which may still have bytes to write.
    // Later calls, such as the destructor's, find a null m_file and do nothing.
    bool close() {
        if (!m_file)
            return false;
        flush();
        const bool ok = std::fclose(m_file) == 0 && m_ok;
        m_file = nullptr;
        return ok;
    }

private:
    void flush() {
        // After one failed write the later ones are skipped, yet the buffer is still cleared, so
        // memory stays bounded.
        m_ok = m_ok && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) == m_buffer.size();
        m_buffer.clear();
    }
    std::FILE *m_file;
    std::vector<char> m_buffer;
    bool m_ok = true;
};

void productName(FileText &out, int p) {
    out.add('P');
    out.number(p);
}

} // namespace

bool writeInstanceCsv(const GeneratedInstance &instance, const std::string &customersPath,
                      const std::string &productsPath) {
    const int C = instance.shape.customers;
    const int P = instance.shape.products;
    FileText products(productsPath);
    if (!products.open())
        return false;
    const char header[] = "ProductName,Margin,MaxQuantity\n";
    // The - 1 leaves out the string's terminating zero.
    products.add(header, sizeof header - 1);
    for (int p = 0; p < P; ++p) {
        productName(products, p);
        products.add(',');
        products.number(instance.margins[std::size_t(p)]);
        products.add(',');
        products.number(instance.maxQuantities[std::size_t(p)]);
        products.add('\n');
    }
    FileText customers(customersPath);
    if (!customers.open())
        return false;
    customers.add("Key", 3);
    for (int p = 0; p < P; ++p) {
        customers.add(',');
        productName(customers, p);
    }
    customers.add('\n');
    for (int c = 0; c < C; ++c) {
        customers.number(c);
        // Probabilities lie customer by customer: with P = 20, customer 3 starts at index 60.
        const float *row = instance.probabilities.data() + std::size_t(c) * std::size_t(P);
        for (int p = 0; p < P; ++p) {
            customers.add(',');
            customers.number(row[p]);
        }
        customers.add('\n');
    }
    return products.close() && customers.close();
}

// Row i of the result is the i-th line after the header; the key itself is not used. With
// loadedProducts = 2, the line "7,0,1,1" gives {1}: field 2 is product 1, and field 3 lies past
// the loaded products.
bool readWrittenAssignment(const std::string &path, int loadedProducts, Assignment &assignment) {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    assignment.clear();
    std::vector<char> buffer(1u << 22);
    // The row, header flag and field state live outside the read loop because a line or field may
    // straddle two blocks.
    std::vector<int> row;
    bool header = true;
    int field = 0; // of the current line
    bool fieldIsOne = false;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == ',' || c == '\n') {
                if (!header && field >= 1 && field <= loadedProducts && fieldIsOne)
                    row.push_back(field - 1);
                ++field;
                fieldIsOne = false;
                if (c == '\n') {
                    if (!header)
                        assignment.push_back(row);
                    header = false;
                    row.clear();
                    field = 0;
                }
            } else if (field >= 1 && field <= loadedProducts) {
                fieldIsOne = c == '1';
            }
        }
    }
    std::fclose(in);
    return true;
}

} // namespace bench
