// SPDX-License-Identifier: LicenseRef-Koralith
// The run's headline, which operators hand the host.
#include "host/lib/run_headline.h"

#include "plugin/contract/main_ui.h"

#include <QMutex>
#include <QStringList>

namespace {

QMutex g_headlineMutex;
HeadlineSink g_headlineSink;

} // namespace

HeadlineSink installHeadlineSink(HeadlineSink sink) {
    QMutexLocker lock(&g_headlineMutex);
    HeadlineSink previous = std::move(g_headlineSink);
    g_headlineSink = std::move(sink);
    return previous;
}

QString headlineText(const RunHeadline &headline) {
    QStringList parts;
    for (const auto &[name, value] : headline)
        parts << (value.isEmpty() ? name : name + QLatin1Char(' ') + value);
    return parts.join(QLatin1String(", "));
}

void MainUI::setRunHeadline(const QList<QPair<QString, QString>> &values) {
    HeadlineSink sink;
    {
        QMutexLocker lock(&g_headlineMutex);
        sink = g_headlineSink;
    }
    // Outside the lock: the sink may take its time, and another run may set its own.
    if (sink)
        sink(values);
}
