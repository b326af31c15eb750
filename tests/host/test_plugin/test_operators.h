// SPDX-License-Identifier: LicenseRef-Koralith
// Small operators that exercise the host: Echo copies pin 0, Count counts both pins, Select
// copies the columns of pin 0 that pin 1 names.
#pragma once

#include "plugin/contract/action_item.h"

/// Copies every row of pin 0 to output pin 0, one row per call. Parameters: prefix (expanded,
/// put before the first column's text), numberColumn and factor (that column is written as a
/// double times factor; a cell that is no number fails the run), columns (a list: the columns
/// to copy, all when empty), failOn (a cell text that fails the run), holdRows (reads the whole
/// input before it writes a row, as operators that compute over the whole table do; a stop while
/// it writes cuts the writing short), waitForStop (after the input, logs "Echo waits for the stop"
/// and keeps asking to be called until the run is stopped; with holdRows it then writes every
/// row, answering the stop with its result), ignoreStop (does not look at the stop: with holdRows
/// writes every row, with waitForStop never ends by itself, like an operator that does not poll),
/// refuse (startRun refuses).
class Echo : public ActionItem {
public:
    Echo(const XMLNode &node, GlobalParameters *globalParameters);

    const char *getName() override { return "Echo"; }
    QString getDescription() override { return QStringLiteral("Copy the rows of pin 0"); }
    QStringList getCategories() override { return {QStringLiteral("100_Test")}; }
    QStringList getKeywords() override { return {QStringLiteral("copy"), QStringLiteral("echo")}; }
    void saveXML(std::wostream &out, const QString &indent) override;
    bool startRun() override;
    bool endRun() override;
    ComputeRoutine installComputeRoutine() override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

    QString prefix;
    QString numberColumn;
    double factor;
    QString failOn;
    bool holdRows;
    bool waitForStop;
    bool ignoreStop;
    bool refuse;
    int steps; // lines counting steps, and a headline, once the input is read
    QStringList columns;

private:
    static bool compute(ActionItem *op);
    bool step();
    bool afterInput();
    /// Writes the output row for in; false when that failed the run.
    bool writeFrom(const OneRow &in);

    bool m_first = true;
    bool m_inputDone = false;
    bool m_stopSeen = false;
    bool m_waitLogged = false;
    bool m_stepsLogged = false;
    QVector<QStringList> m_held;
    int m_nextHeld = 0;
    OneRow m_heldRow;
    RowBuffer m_heldBuffer;
    QVector<int> m_sourceColumns;
    int m_numberOut = -1;
    QString m_expandedPrefix;
    RowBuffer m_buffer;
};

/// Reads pins 0 and 1 and writes one row: the row counts as keys (meta type 75).
class Count : public ActionItem {
public:
    Count(const XMLNode &node, GlobalParameters *globalParameters);

    const char *getName() override { return "Count"; }
    QString getDescription() override { return QStringLiteral("Count the rows of both pins"); }
    void saveXML(std::wostream &out, const QString &indent) override;
    bool startRun() override;
    ComputeRoutine installComputeRoutine() override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

private:
    static bool compute(ActionItem *op);

    int m_counts[2] = {0, 0};
    RowBuffer m_buffer;
};

/// Copies from pin 0 the columns named by the first cells of pin 1's rows, so its output layout
/// comes from a whole table (fullTableRequiredToComputeMetas says so for pin 1), as the
/// assignment solver's does. Behaves as operators should with the layout pass: checks its
/// columns on pin 0's first row, also in a layout-only run, and ends an empty pin 0 without
/// rows and without failing.
class Select : public ActionItem {
public:
    Select(const XMLNode &node, GlobalParameters *globalParameters);

    const char *getName() override { return "Select"; }
    QString getDescription() override { return QStringLiteral("Copy the columns pin 1 names"); }
    void saveXML(std::wostream &out, const QString &indent) override;
    bool startRun() override;
    ComputeRoutine installComputeRoutine() override;
    int fullTableRequiredToComputeMetas(int pin, bool &full) override;
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *globalParameters) override;

private:
    static bool compute(ActionItem *op);
    bool start();
    void copy(const OneRow &in);

    bool m_first = true;
    QVector<int> m_sourceColumns;
};
