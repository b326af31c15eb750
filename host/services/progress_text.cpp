// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/progress_text.h"

#include <QRegularExpression>

#include <cmath>
#include <iterator>

// Turns a run's status lines into a step count with an estimate of the time left, and formats
// durations, memory sizes and the summary line. countedStepOf reads "fold 2/4" as done 2 of total
// 4; without a ratio, "EM iteration = 12" gives done 12 and total 0, meaning no known total.
// noteLine passes its line through it and keeps the times from which text works out the estimate,
// so both need seconds from the same clock.
bool countedStepOf(const QString &text, CountedStep *step) {
    static const QRegularExpression count(QStringLiteral("^\\s*(.*?)\\s*(\\d+)\\s*/\\s*(\\d+)"));
    static const QRegularExpression iteration(
        QStringLiteral("^\\s*(.*?\\biteration)\\s*=?\\s*(\\d+)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = count.match(text);
    if (!match.hasMatch()) {
        const QRegularExpressionMatch counted = iteration.match(text);
        bool read = false;
        const qint64 done = counted.captured(2).toLongLong(&read);
        if (!counted.hasMatch() || !read)
            return false;
        step->what = counted.captured(1);
        step->done = done;
        step->total = 0;
        step->line = text.simplified();
        return true;
    }
    bool doneRead = false;
    bool totalRead = false;
    const qint64 done = match.captured(2).toLongLong(&doneRead);
    const qint64 total = match.captured(3).toLongLong(&totalRead);
    // A ratio that is no count, such as 5/3 or 0/4, ends here without trying the iteration
    // pattern, and step stays untouched.
    if (!doneRead || !totalRead || done <= 0 || total <= 0 || done > total)
        return false;
    step->what = match.captured(1);
    step->done = done;
    step->total = total;
    step->line.clear();
    return true;
}

QString durationText(double seconds) {
    if (!(seconds >= 0))
        seconds = 0;
    // From 59.95 on, one decimal would print "60.0 s"; whole seconds give "1 min 00 s" instead.
    if (seconds < 59.95)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    const qint64 whole = qint64(std::llround(seconds));
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s")
            .arg(whole / 60)
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min")
        .arg(whole / 3600)
        .arg(whole % 3600 / 60, 2, 10, QLatin1Char('0'));
}

bool StepProgress::noteLine(const QString &text, double seconds) {
    CountedStep step;
    const bool counted = countedStepOf(text, &step);
    if (counted) {
        // A falling count means the step began anew. A new step is timed from the line before it,
        // since its first count comes after some work: with a line at 2 s, "fold 1/4" at 5 s and
        // "fold 2/4" at 8 s, the start stays 2 s.
        const bool sameStep = m_counting && step.what == m_step.what && step.total == m_step.total
                              && step.done >= m_step.done;
        if (!sameStep)
            m_stepStart = m_lastLine;
        m_step = step;
        m_countTime = seconds;
        m_counting = true;
    }
    // Set last, and for uncounted lines too, because the next new step starts from it.
    m_lastLine = seconds;
    return counted;
}

QString StepProgress::text(double seconds) const {
    if (!m_counting)
        return QString();
    // Without a total the line is shown as it came, which also keeps 0 out of the division below.
    if (m_step.total == 0)
        return m_step.line;
    const double fraction = double(m_step.done) / double(m_step.total);
    QString shown = QStringLiteral("%1 %2/%3 (%4%)")
                        .arg(m_step.what)
                        .arg(m_step.done)
                        .arg(m_step.total)
                        .arg(int(std::floor(fraction * 100)));
    const double taken = m_countTime - m_stepStart;
    // Below a tenth of a second the rate is mostly noise.
    if (m_step.done < m_step.total && taken >= 0.1) {
        // The time taken, scaled to the share left, less what has passed since the count: 6 s for
        // 2/4, looked at 2 s later, gives 6 * 0.5 / 0.5 - 2 = 4 s.
        const double rest = taken * (1 - fraction) / fraction - (seconds - m_countTime);
        shown += QStringLiteral(", about %1 left").arg(durationText(rest > 0 ? rest : 0));
    }
    return shown.trimmed();
}

QString progressLine(qint64 rowsRead, qint64 rowsWritten, double seconds, const QString &step) {
    QString line = QStringLiteral("rows read: %1, written: %2, %3")
                       .arg(rowsRead)
                       .arg(rowsWritten)
                       .arg(durationText(seconds));
    if (!step.isEmpty())
        line += QStringLiteral("; ") + step;
    return line;
}

QString memoryText(double bytes) {
    const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // 1536 bytes become "1.5 KiB"; TiB is the last unit, so larger sizes stay in it.
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    // One decimal below 10, whole numbers above: "1.2 GiB", "48 MiB".
    const int decimals = unit > 0 && bytes < 9.95 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(bytes, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString runSummary(const QString &operatorName, qint64 rowsRead, qint64 rowsWritten, double seconds,
                   double peakBytes, const QString &headline) {
    QString line = QStringLiteral("%1: %2 rows read, %3 written in %4, peak memory %5")
                       .arg(operatorName)
                       .arg(rowsRead)
                       .arg(rowsWritten)
                       .arg(durationText(seconds), memoryText(peakBytes));
    if (!headline.isEmpty())
        line += QStringLiteral("; ") + headline;
    return line;
}
