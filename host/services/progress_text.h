// SPDX-License-Identifier: LicenseRef-Koralith
// The texts of a run's progress: elapsed time, rows, and the operator's counted steps with an
// estimate of the time left. Pure functions of the counts and times they are given.
#pragma once

#include <QString>
#include <QtGlobal>

/// A count of a known total that an operator's log line gives, as in
/// "   Distances 20000/1000000 computed" (what "Distances", done 20000, total 1000000).
struct CountedStep {
    QString what;
    qint64 done = 0;
    qint64 total = 0;
};

/// The step text counts; false for a line without a count "N/M" of 0 < N <= M.
bool countedStepOf(const QString &text, CountedStep *step);

/// "0.4 s", "12.3 s", "4 min 05 s", "2 h 04 min".
QString durationText(double seconds);

/// Follows the operator's counted steps through its log lines. A step starts with the line
/// before its first count (its "Starting ..." line); the time left is what the step's rate so
/// far needs for the rest.
class StepProgress {
public:
    /// A log line, seconds after the run started.
    void noteLine(const QString &text, double seconds);
    /// "Distances 450000/1000000 (45%), about 4.1 s left" at seconds after the start; the
    /// estimate is left out until the step has taken a measurable time, and for a done step.
    /// Empty before the first count.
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
