// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/machine_memory.h"

#include "plugin/support/memory_size.h"

// Compares the need with physical memory and builds the message only when the need is larger; an
// exact fit passes.
QString machineMemoryError(const QString &subject, double bytes, const char *purpose) {
    const double available = double(physicalMemoryBytes());
    // A memory size of 0 counts as unknown, so nothing is refused then.
    if (available <= 0 || bytes <= available)
        return QString();
    QString error = QStringLiteral("\nERROR ") + subject + QStringLiteral(" takes ")
                    + QString::fromStdString(memoryText(bytes));
    if (purpose)
        error += QLatin1Char(' ') + QLatin1String(purpose);
    return error + QStringLiteral(", more than the ")
           + QString::fromStdString(memoryText(available)) + QStringLiteral(" of this machine");
}
