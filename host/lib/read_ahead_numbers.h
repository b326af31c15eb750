// SPDX-License-Identifier: LicenseRef-Koralith
// Numbers of text cells parsed on the threads that read a table ahead, for colAsDouble to take.
#pragma once

#include <cstddef>

/// In a registered window every text cell is preceded by kReadAheadPrefix bytes: the double
/// parseFiniteNumber reads from the cell's text, then 1 when that text is a number (0 when it
/// is not), then zeros. colAsDouble takes that in place of reading the text again, which keeps a
/// table's numbers off the thread that runs the operator.
constexpr std::size_t kReadAheadPrefix = 16;

/// One of a few process-wide window slots for a reader's life; -1 when all are taken (its cells
/// are then read as any other).
int takeReadAheadSlot();
/// Clears the slot's window and gives the slot back.
void releaseReadAheadSlot(int slot);
/// The cells in [begin, end) carry the prefix from now on; null clears the window. A window is
/// cleared before its memory is freed or reused, so no other cell is ever taken for one.
void setReadAheadWindow(int slot, const char *begin, const char *end);
/// When cell lies in a window: its prefix's number in *value and *isNumber, and true.
bool readAheadNumber(const char *cell, double *value, bool *isNumber);
