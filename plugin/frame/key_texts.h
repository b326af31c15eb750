// SPDX-License-Identifier: LicenseRef-Koralith
// The key text of every input row of a run, kept where a failed allocation is the fatal stop.
#pragma once

#include "plugin/support/checked_vector.h"

#include <QString>

/// Texts in the order they were appended, their UTF-16 units in one growing array: millions of
/// rows cost two bytes a character and eight a row, and running out of memory ends in the fatal
/// stop rather than in an exception the host would not survive.
class KeyTexts {
public:
    void append(const QString &text);
    QString at(int i) const;
    int size() const { return int(m_ends.size()); }
    /// Frees everything.
    void clear();

private:
    CheckedVector<char16_t> m_units;
    CheckedVector<long long> m_ends; // where each text's units end
};
