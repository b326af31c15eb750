// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/run_point.h"

#include "host/lib/log_sink.h"

// Row counts and log lines both lead to reach(); watch() sets the point and re-arms it without a
// lock, so it comes before any reports.
void RunPointWatch::watch(const RunPoint &point, std::function<void()> action) {
    m_point = point;
    m_action = std::move(action);
    m_reached.store(false);
}

void RunPointWatch::rowsRead(qint64 rows) {
    if (m_point.afterRowsRead > 0 && rows >= m_point.afterRowsRead)
        reach();
}

void RunPointWatch::lineLogged(int level, const QString &text) {
    if (!m_point.logText.isEmpty() && formatLogLine(level, text).contains(m_point.logText))
        reach();
}

void RunPointWatch::reach() {
    // The exchange lets one thread through when reports coincide.
    if (!m_reached.exchange(true) && m_action)
        m_action();
}
