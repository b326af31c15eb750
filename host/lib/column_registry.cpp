// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/column_registry.h"

#include <QHash>
#include <QMutex>
#include <QPair>

namespace {

using PinKey = QPair<const ActionItem *, int>;

// Guards g_columns; each function below holds it for its whole body.
QMutex g_mutex;
QHash<PinKey, QStringList> g_columns;

} // namespace

// Replaces what was recorded for the same operator and pin. The operator's address serves only as
// a key and is not dereferenced.
void setKnownColumns(const ActionItem *op, int pin, const QStringList &columns) {
    QMutexLocker lock(&g_mutex);
    g_columns.insert(PinKey(op, pin), columns);
}

QStringList knownColumns(const ActionItem *op, int pin) {
    QMutexLocker lock(&g_mutex);
    return g_columns.value(PinKey(op, pin));
}

void forgetKnownColumns(const ActionItem *op) {
    QMutexLocker lock(&g_mutex);
    for (auto it = g_columns.begin(); it != g_columns.end();) {
        // erase() already returns the next entry, so the iterator advances only when nothing was
        // removed.
        if (it.key().first == op)
            it = g_columns.erase(it);
        else
            ++it;
    }
}
