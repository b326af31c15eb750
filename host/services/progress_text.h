// SPDX-License-Identifier: LicenseRef-Koralith
// The texts of a run's progress: elapsed time, rows, and the operator's counted steps with an
// estimate of the time left. Pure functions of the counts and times they are given.
#pragma once

#include <QString>
#include <QtGlobal>

/// A count that an operator's log line gives: of a known total, as in
/// "   Distances 20000/1000000 computed" (what "Distances", done 20000, total 1000000), or of
/// iterations, as in "  K-Means Iteration=3 - Potential=12.5" (what "K-Means Iteration", done
/// 3, total 0, and the line itself, which says how the iteration went).
struct CountedStep {
    QString what;
    qint64 done = 0;
    qint64 total = 0; ///< 0: an iteration count
    QString line;     ///< the line of an iteration count, trimmed
};

/// The step text counts; false for a line without a count "N/M" of 0 < N <= M and without an
/// iteration count ("Iteration N", "Iteration=N", "iteration N", the word's case aside).
bool countedStepOf(const QString &text, CountedStep *step);

/// "0.4 s", "12.3 s", "4 min 05 s", "2 h 04 min".
QString durationText(double seconds);

/// Follows the operator's counted steps through its log lines. A step starts with the line
/// before its first count (its "Starting ..." line); the time left is what the step's rate so
/// far needs for the rest.
class StepProgress {
public:
    /// A log line, seconds after the run started; whether it counts a step.
    bool noteLine(const QString &text, double seconds);
    /// "Distances 450000/1000000 (45%), about 4.1 s left" at seconds after the start; the
    /// estimate is left out until the step has taken a measurable time, and for a done step.
    /// An iteration count shows its line. Empty before the first count.
    QString text(double seconds) const;

private:
    CountedStep m_step;
    bool m_counting = false;
    double m_stepStart = 0; // when the step began
    double m_countTime = 0; // when its latest count came
    double m_lastLine = 0;  // when the latest line of any kind came
};

/// The terminal's progress line: "rows read: 1000, written: 0, 3.2 s" and, when a step is
/// counted, "; " and its text.
QString progressLine(qint64 rowsRead, qint64 rowsWritten, double seconds, const QString &step);

/// "512 KiB", "48 MiB", "1.2 GiB": a memory size in binary units, three figures at most.
QString memoryText(double bytes);

/// The line that sums up a run: "KNN: 3000 rows read, 3000 written in 1.2 s, peak memory
/// 48 MiB" and, when the operator gave one, "; " and its headline.
QString runSummary(const QString &operatorName, qint64 rowsRead, qint64 rowsWritten, double seconds,
                   double peakBytes, const QString &headline);
