// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/run_binding.h"

#include "plugin/contract/action_item.h"

// Carries the state of one run that other threads may touch: the attached operator, the stop flag
// and the first host error. A failure is recorded first and then stops the run through the same
// stop() that others call.
RunBinding::RunBinding() = default;

RunBinding::~RunBinding() = default;

QString RunBinding::expandVariables(const QString &text) const {
    if (m_variables.isEmpty() || !text.contains(QLatin1String("${")))
        return text;
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype open = text.indexOf(QLatin1String("${"), from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open + 2);
        if (close < 0)
            break;
        const QString name = text.mid(open + 2, close - open - 2);
        result += text.mid(from, open - from);
        // Values are inserted as they are: a "${X}" inside one is not expanded, because the search
        // goes on in text after the closing brace.
        const auto found = m_variables.constFind(name);
        result += found != m_variables.constEnd() ? *found : text.mid(open, close - open + 1);
        from = close + 1;
    }
    return result + text.mid(from);
}

void RunBinding::attach(ActionItem *op) { m_op.store(op); }

void RunBinding::stop() {
    m_stopped.store(true);
    if (ActionItem *op = m_op.load()) {
        int running = kRunRunning;
        // Only a running operator is switched; any other status stays as it is.
        op->runStatus.compare_exchange_strong(running, kRunStopRequested);
    }
}

QString RunBinding::hostError() const {
    QMutexLocker lock(&m_errorMutex);
    return m_hostError;
}

void RunBinding::failFromHost(const QString &reason) {
    {
        QMutexLocker lock(&m_errorMutex);
        if (m_hostError.isEmpty())
            m_hostError = reason;
    }
    // Set after the reason is stored, so whoever sees the flag finds the reason in hostError().
    m_hasHostError.store(true);
    stop();
}
