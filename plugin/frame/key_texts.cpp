// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/key_texts.h"

// Packs texts end to end and records where each one ends, so a text starts at its predecessor's
// end: after "ab" and "c" the ends are 2 and 3, and at(1) reads unit 2.
void KeyTexts::append(const QString &text) {
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    m_units.insert(m_units.end(), units, units + text.size());
    m_ends.push_back(static_cast<long long>(m_units.size()));
}

QString KeyTexts::at(int i) const {
    // Needs 0 <= i < size().
    const long long begin = i > 0 ? m_ends[std::size_t(i) - 1] : 0;
    const long long end = m_ends[std::size_t(i)];
    return QString(reinterpret_cast<const QChar *>(m_units.data() + begin), qsizetype(end - begin));
}

void KeyTexts::clear() {
    CheckedVector<char16_t>().swap(m_units);
    CheckedVector<long long>().swap(m_ends);
}
