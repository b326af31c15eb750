// SPDX-License-Identifier: LicenseRef-Koralith
// The host's side of one operator run: where input rows come from, where output rows go, the
// host variables, the layout-only flag and the stop.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>

class ActionItem;
class Collectives;
class OneRow;

/// What ActionItem's run services delegate to. A run driver attaches the operator, and a stop
/// may come from any thread.
class RunBinding {
public:
    RunBinding();
    virtual ~RunBinding();
    RunBinding(const RunBinding &) = delete;
    RunBinding &operator=(const RunBinding &) = delete;

    /// The next row of input pin, or null at the end of its table or when the pin has none.
    /// Once the run is stopped it is null too, and a pin that still had rows then counts as cut
    /// (inputComplete() false).
    virtual OneRow *nextInputRow(int pin) = 0;
    /// The operator has no use for the row input pin handed out last (ActionItem::dropInputRow):
    /// a binding that keeps the rows of a layout pass for the full run may leave it out.
    virtual void dropInputRow(int pin) { (void)pin; }
    /// The row the operator fills for output pin; the same object for the whole run.
    virtual OneRow *outputRow(int pin) = 0;
    /// The filled row of output pin is complete; its cells are read before this returns.
    virtual void outputRowReady(int pin) = 0;
    /// Called after the operator's run end; keepOutput tells whether what the run wrote is kept.
    virtual void runFinished(bool keepOutput) { (void)keepOutput; }
    /// False when a stop ended an input pin before the end of its table: whatever the operator
    /// computed then describes only part of the input.
    virtual bool inputComplete() const { return true; }
    /// Whether the operator handed over any output row.
    virtual bool wroteRows() const { return false; }
    /// Whether it handed over a row before the run was stopped (or was not stopped).
    virtual bool wroteRowsBeforeStop() const { return false; }

    /// True when the host needs only the output layout (operators see mustComputeFull false).
    /// A binding may then give input pins a row of their column names in place of their rows.
    bool layoutOnly() const { return m_layoutOnly; }
    void setLayoutOnly(bool layoutOnly) { m_layoutOnly = layoutOnly; }

    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }
    /// text with every ${NAME} of a known variable replaced by its value; unknown ones stay.
    QString expandVariables(const QString &text) const;

    /// The processes that share the run, each reading a part of the input (null: this process
    /// alone). The host keeps them alive for the run.
    Collectives *collectives() const { return m_collectives; }
    void setCollectives(Collectives *collectives) { m_collectives = collectives; }

    /// The operator this run belongs to (null between runs).
    void attach(ActionItem *op);
    /// Stops the run from any thread: input pins end and the operator's runStatus becomes 3.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    /// A failure on the host's side (an unreadable input row, an unwritable output), or empty.
    QString hostError() const;
    bool hasHostError() const { return m_hasHostError.load(); }

protected:
    /// Records the first host failure and stops the run.
    void failFromHost(const QString &reason);
    ActionItem *attachedOperator() const { return m_op.load(); }

private:
    bool m_layoutOnly = false;
    Collectives *m_collectives = nullptr;
    QHash<QString, QString> m_variables;
    std::atomic<ActionItem *> m_op{nullptr};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_hasHostError{false};
    mutable QMutex m_errorMutex;
    QString m_hostError;
};
