// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/run_session.h"

#include "host/lib/run_headline.h"
#include "host/services/layout_first_run.h"
#include "host/services/run_log_context.h"
#include "host/services/stream_run_binding.h"
#include "plugin/contract/action_item.h"

#include <QThread>

RunSession::RunSession(ActionItem &op, std::unique_ptr<StreamRunBinding> binding,
                       MemoryTableSink *sink, QObject *parent)
    : QObject(parent), m_op(op), m_binding(std::move(binding)), m_sink(sink) {}

RunSession::~RunSession() {
    if (m_thread) {
        m_driver.stop();
        m_thread->wait();
    }
}

void RunSession::start() {
    if (m_thread)
        return;
    m_binding->setKeyColumn(keyColumnOf(m_op));
    m_thread = QThread::create([this] {
        // Errors of this run say where in the input they come from, while it goes on.
        const RunLogContext context(*m_binding);
        m_outcome = runLayoutFirst(m_driver, m_op, *m_binding);
        m_finished.store(true);
    });
    m_thread->setParent(this);
    m_thread->setObjectName(QStringLiteral("run ") + QString::fromUtf8(m_op.getName()));
    // QThread::finished comes from the worker; the session lives on the GUI thread, so the
    // connection is queued and finished() reaches the window between two of its events.
    connect(m_thread, &QThread::finished, this, &RunSession::finished);
    m_thread->start();
}

void RunSession::stop() { m_driver.stop(); }

const MemoryTable &RunSession::output() const { return m_sink->table(); }

QString RunSession::hostError() const { return m_binding->hostError(); }

qint64 RunSession::rowsRead() const { return m_binding->rowsRead(); }

qint64 RunSession::rowsWritten() const { return m_binding->rowsWritten(); }

RunHeadline RunSession::headline() const {
    return m_finished.load() ? m_binding->headline() : RunHeadline();
}
