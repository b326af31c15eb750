// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/run_session.h"

#include "host/lib/run_headline.h"
#include "host/services/layout_first_run.h"
#include "host/services/run_log_context.h"
#include "host/services/stream_run_binding.h"
#include "host/services/thread_start.h"
#include "plugin/contract/action_item.h"

#include <QMetaObject>

#include <string>

RunSession::RunSession(ActionItem &op, std::unique_ptr<StreamRunBinding> binding,
                       MemoryTableSink *sink, QObject *parent)
    : QObject(parent), m_op(op), m_binding(std::move(binding)), m_sink(sink) {}

RunSession::~RunSession() {
    m_driver.stop();
    if (m_worker.joinable())
        m_worker.join();
}

void RunSession::start() {
    if (m_started)
        return;
    m_started = true;
    m_binding->setKeyColumn(keyColumnOf(m_op));
    std::string refused;
    const bool started = tryStartThread(
        m_worker,
        [this] {
            // Errors of this run say where in the input they come from, while it goes on.
            const RunLogContext context(*m_binding);
            m_outcome = runLayoutFirst(m_driver, m_op, *m_binding);
            announceFinished();
        },
        &refused);
    if (!started) {
        m_startError
            = QStringLiteral("cannot start a thread: %1").arg(QString::fromStdString(refused));
        announceFinished();
    }
}

void RunSession::announceFinished() {
    m_finished.store(true);
    // Queued: the session lives on the GUI thread, and finished() reaches the window between two
    // of its events (never while start() is still on the stack).
    QMetaObject::invokeMethod(this, &RunSession::finished, Qt::QueuedConnection);
}

void RunSession::stop() { m_driver.stop(); }

const MemoryTable &RunSession::output() const { return m_sink->table(); }

QString RunSession::hostError() const {
    return m_startError.isEmpty() ? m_binding->hostError() : m_startError;
}

qint64 RunSession::rowsRead() const { return m_binding->rowsRead(); }

qint64 RunSession::rowsWritten() const { return m_binding->rowsWritten(); }

RunHeadline RunSession::headline() const {
    return m_finished.load() ? m_binding->headline() : RunHeadline();
}
