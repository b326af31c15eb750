// SPDX-License-Identifier: LicenseRef-Koralith
// Lets a loader see which attribute texts the xmlto* conversions could not read.
#pragma once

#include <QString>
#include <QVector>

/// While alive, collects on the calling thread every text that xmltoi, xmltof or xmltob could not
/// read and replaced by its default. The texts are the pointers getAttribute handed out, so the
/// caller can match them to attribute names.
class ConversionWatch {
public:
    struct Unreadable {
        const char *text;
        QString expected; // "an integer", "a number", "a boolean"
    };

    ConversionWatch();
    ~ConversionWatch();
    ConversionWatch(const ConversionWatch &) = delete;
    ConversionWatch &operator=(const ConversionWatch &) = delete;

    const QVector<Unreadable> &unreadable() const { return m_unreadable; }

    /// Called by the conversions.
    static void note(const char *text, const char *expected);

private:
    QVector<Unreadable> m_unreadable;
    ConversionWatch *m_outer;
};
