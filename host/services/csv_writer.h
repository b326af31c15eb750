// SPDX-License-Identifier: LicenseRef-Koralith
// Writes rows as RFC 4180 CSV in UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class OneRow;
class QIODevice;

/// Fields holding the separator, a quote or a line break are quoted, quotes doubled; a null
/// cell is an empty field and an empty text is "" so the two read back apart. Records end
/// with LF.
class CsvWriter {
public:
    CsvWriter(QIODevice *device, char separator);

    bool writeHeader(const QStringList &names);
    /// The row's cells as OneRow::col gives them: numbers in their shortest exact form.
    bool writeRow(const OneRow &row);
    /// Why the last write failed.
    QString errorString() const { return m_error; }

private:
    void appendField(const QString &text);
    bool flushLine();

    QIODevice *m_device;
    char m_separator;
    QByteArray m_line;
    QString m_error;
};

/// Writes all of bytes to device, which may take them in parts; false with *error (the
/// device's reason, such as "No space left on device") when it stops taking them.
bool writeAllTo(QIODevice *device, const char *bytes, qint64 size, QString *error);
