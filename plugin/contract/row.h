// SPDX-License-Identifier: LicenseRef-Koralith
// Rows and cells as the host hands them to operators, and the buffer that owns written values.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <vector>

/// A column's value type. Codes used by this module: 70 = 64-bit floats, 75 = 32-bit integer keys.
/// A column without a meta type (code 0) holds text cells.
struct MetaInfo {
    MetaInfo(int typeCode = 0, int subType = -1) : type(typeCode), sub(subType) {}
    int type;
    int sub;
};

constexpr int kMetaDouble = 70;
constexpr int kMetaKey = 75;

/// Storage for the values an operator writes into output rows. Memory handed out stays where it
/// is until reset(), so cells may point into it while the row is being written.
class RowBuffer {
public:
    explicit RowBuffer(int initialBytes = 0);
    ~RowBuffer();
    RowBuffer(const RowBuffer &) = delete;
    RowBuffer &operator=(const RowBuffer &) = delete;

    /// Forgets every value but keeps the memory for the next row.
    void reset();
    /// Frees the memory; initialBytes is reserved again when not 0.
    void deepReset(int initialBytes = 0);

    /// bytes of fresh storage, aligned to 8.
    char *allocate(std::size_t bytes);

private:
    std::vector<char *> m_chunks;
    std::vector<std::size_t> m_chunkSizes;
    std::size_t m_chunk = 0;
    std::size_t m_used = 0;
};

/// One row of a table: column names, meta types and one cell pointer per column.
///
/// Cell encodings: a null pointer is a null cell. In a column of meta type 70 a cell points at
/// a double, in a column of type 75 at a 32-bit int. A text cell starts with a byte whose high
/// bit is set: 0x80 | n for a short text of n bytes counting its terminating 0 (n from 1 to 127),
/// followed by the UTF-8 bytes and the 0, padded with zeros to a multiple of 4 bytes; for a
/// longer text the first byte is 0x80, followed by the length as 4 little-endian bytes (counting
/// the terminating 0, like n), the bytes and the 0. The constant cell {0x82, '0', 0, 0} is the
/// one-character text "0".
class OneRow {
public:
    OneRow();

    int getNumberOfColumns() const { return m_cells.size(); }
    /// Index of the column with that name, or -1.
    int getIndexOfColumn(const QString &name) const;
    QString getColName(int index) const { return m_names.value(index); }
    MetaInfo getMetaType(int index) const { return m_metas.value(index); }
    QStringList columnNames() const { return m_names; }

    /// The cell as text (numbers in their shortest exact form); a null QString for a null cell.
    QString col(int index) const;
    /// The cell as a number. ok is false for null cells, text that is not a number (read
    /// independently of the locale), NaN and infinities; the result is then 0.
    double colAsDouble(int index, bool *ok = nullptr) const;
    bool isNull(int index) const { return m_cells.value(index) == nullptr; }

    void setNumberOfColumns(int n);
    void setColName(int index, const QString &name);
    void setMetaType(int index, const MetaInfo &meta);

    void setColAsString(int index, const QString &text, RowBuffer &buffer);
    void setColAsDouble(int index, double value, RowBuffer &buffer);
    void setColAsKey(int index, int key, RowBuffer &buffer);
    void setNull(int index);
    /// The row's cell pointer array, one entry per column, to be filled directly.
    const char **getAllColForWrite() { return m_cells.data(); }
    void setCol(int index, const char *cell);
    const char *getCol(int index) const { return m_cells.value(index); }

    /// Encodes text into buffer as a text cell.
    static const char *encodeText(const QString &text, RowBuffer &buffer);
    /// Decodes a text cell.
    static QString decodeText(const char *cell);

private:
    QStringList m_names;
    QVector<MetaInfo> m_metas;
    QVector<const char *> m_cells;
    mutable QHash<QString, int> m_index;
    mutable bool m_indexValid = false;
};
