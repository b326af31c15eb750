// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/run_log_context.h"

#include "host/services/csv_record.h"
#include "host/services/element_file.h"
#include "host/services/separator_finder.h"
#include "host/services/stream_run_binding.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/xml_node.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Edits between a and b, in half edits: 2 for an insertion, deletion, substitution or swap of two
// neighbouring letters, 1 for a letter that differs only in case.
int halfEdits(const QString &a, const QString &b) {
    const std::size_t columns = std::size_t(b.size()) + 1;
    // Three rows of the table: two back, one back and the current one.
    std::vector<int> before(columns), previous(columns), current(columns);
    for (std::size_t j = 0; j < columns; ++j)
        previous[j] = int(2 * j);
    auto cost = [](QChar x, QChar y) {
        return x == y ? 0 : x.toCaseFolded() == y.toCaseFolded() ? 1 : 2;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = int(2 * (i + 1));
        for (qsizetype j = 0; j < b.size(); ++j) {
            const std::size_t at = std::size_t(j) + 1;
            int best = std::min(
                {previous[at - 1] + cost(a[i], b[j]), previous[at] + 2, current[at - 1] + 2});
            if (i > 0 && j > 0 && cost(a[i], b[j - 1]) == 0 && cost(a[i - 1], b[j]) == 0)
                best = std::min(best, before[at - 2] + 2);
            current[at] = best;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace

RunLogContext::RunLogContext(StreamRunBinding &binding)
    : m_previous(
        installLogContext([&binding](int level, const QString &text, const LogSubject *subject) {
            binding.lineLogged(level, text);
            return runContext(level, subject, binding);
        })),
      m_previousHeadline(installHeadlineSink(
          [&binding](const RunHeadline &headline) { binding.setHeadline(headline); })) {}

RunLogContext::~RunLogContext() {
    installHeadlineSink(std::move(m_previousHeadline));
    installLogContext(std::move(m_previous));
}

QString runContext(int level, const LogSubject *subject, const StreamRunBinding &binding) {
    if (level != MainUI::Error)
        return QString();
    if (subject && subject->kind == LogSubject::Kind::UnmatchedName) {
        const QString nearest = closestName(subject->name, subject->candidates);
        return nearest.isEmpty() ? QString() : QStringLiteral("; the closest is '%1'").arg(nearest);
    }
    if (subject) {
        const QStringList columns = binding.inputColumns(subject->pin);
        if (columns.isEmpty())
            return QString();
        const QString nearest = closestName(subject->name, columns);
        // One column whose name holds a separator: the table was read with another one.
        const QString advice
            = columns.size() == 1 ? separatorAdvice(columns[0], kFindSeparator) : QString();
        return QStringLiteral(" (pin %1 has the columns %2%3%4)")
            .arg(QString::number(subject->pin), columns.join(QLatin1String(", ")),
                 nearest.isEmpty() ? QString()
                                   : QStringLiteral("; the closest is '%1'").arg(nearest),
                 advice.isEmpty() ? QString() : QStringLiteral("; ") + advice);
    }
    const QString place = binding.currentRowPlace();
    return place.isEmpty() ? QString() : QStringLiteral(" (") + place + QLatin1Char(')');
}

QString keyColumnOf(ActionItem &op) {
    QString ignored; // an element that does not read back names no key
    for (const auto &[name, value] : attributesOf(savedElement(op, &ignored))) {
        if (name == QLatin1String("primaryKey"))
            return value;
    }
    return QString();
}

QString closestName(const QString &name, const QStringList &candidates) {
    if (name.isEmpty())
        return QString(); // nothing was named, so nothing was misspelt
    const int allowed = 2 * std::max<int>(1, int(name.size()) / 3);
    QString best;
    int bestEdits = allowed + 1;
    for (const QString &candidate : candidates) {
        // Each letter one is longer takes an edit: a long name (a value pasted in its place)
        // is passed over without the table's time, which grows with both lengths.
        if (2 * std::abs(qint64(name.size()) - qint64(candidate.size())) > allowed)
            continue;
        const int edits = halfEdits(name, candidate);
        if (edits < bestEdits) {
            best = candidate;
            bestEdits = edits;
        }
    }
    return best;
}
