// SPDX-License-Identifier: LicenseRef-Koralith
// Ascending sorts of key arrays that carry companion arrays along, exported by KoralithCore.
#pragma once

#include <cstddef>

// Every routine sorts positions [begin, end) of its key array in ascending order and moves the
// companion arrays with their keys. Equal keys keep their input order (the sorts are stable), so
// results never depend on the platform. NaN keys sort after +infinity.
void sortFloat(float *keys, int begin, int end);
void sortFloatInt(float *keys, int *values, int begin, int end);
void sortFloatIntInt(float *keys, int *values, int *values2, int begin, int end);
void sortIntInt(int *keys, int *values, int begin, int end);
void sortDoubleInt(double *keys, int *values, int begin, int end);

/// Bytes of work area that sortFloatIntNoAllocation needs for n entries.
std::size_t sortFloatIntWorkAreaBytes(int n);

/// sortFloatInt without allocating: workArea holds at least sortFloatIntWorkAreaBytes(end - begin)
/// bytes, aligned to 8, and is kept by the caller between calls.
void sortFloatIntNoAllocation(float *keys, int *values, int begin, int end, void *workArea);
