// SPDX-License-Identifier: LicenseRef-Koralith
// Columns between Python and the host's tables: a frame's arrays as an input table, a collected
// output table as numpy arrays that own its memory.
#pragma once

#include "python/native/array_table_source.h"
#include "python/native/column_sink.h"

#include <pybind11/pybind11.h>

#include <memory>

/// The table of columns, a sequence of (name, values, mask, texts): values a 1-D numpy array of
/// numbers (texts None), or texts a 1-D numpy array of objects (values None), each cell a str,
/// None, NaN or another object written as its str(); mask None or a contiguous bool array, true
/// for a null cell (of either kind). rowCount rows. The number arrays are read in place: they must
/// outlive the source. Raises ValueError on a column it cannot read.
std::unique_ptr<ArrayTableSource> tableOfColumns(const pybind11::sequence &columns,
                                                 std::int64_t rowCount);

/// The collected columns as a list of (name, kind, values, mask): kind "key" (values int32, mask
/// bool), "double" (values float64, NaN for a null cell, mask None) or "text" (values an object
/// array of str and None, mask None). The arrays take over the collected memory.
pybind11::list columnsAsArrays(ColumnSink &sink);
