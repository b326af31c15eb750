// SPDX-License-Identifier: LicenseRef-Koralith
// Refusing at run start, or before a large allocation, what this machine could never hold.
#pragma once

#include <QString>

/// The error for a need of bytes beyond the machine's physical memory:
/// "\nERROR SUBJECT takes BYTES PURPOSE, more than the MEMORY of this machine" (without PURPOSE
/// when it is null), sizes as memoryText() writes them. A null QString when the bytes fit or the
/// machine does not say how much memory it has.
///
///     machineMemoryError(QStringLiteral("blockSize 2147483647"), bytes, "for one block of rows")
QString machineMemoryError(const QString &subject, double bytes, const char *purpose = nullptr);
