// SPDX-License-Identifier: LicenseRef-Koralith
// Finding what a plot needs in a run's output table, and saying what is missing.
#pragma once

#include "host/services/memory_table.h"

struct InputRows;

/// The index of the output column of that name; -1 with *why when there is none.
int outputColumn(const MemoryTable &output, const QString &name, QString *why);

/// Whether output, row by row, is about the rows of the input (its first column repeats their
/// keys); false with *why when the input file no longer matches it.
bool outputMatchesRows(const MemoryTable &output, const InputRows &rows, QString *why);

/// The cell as an integer; false for a null cell or text that is no integer.
bool integerCell(const QString &cell, int *value);
/// The cell as a finite number; false for anything else.
bool numberCell(const QString &cell, double *value);
