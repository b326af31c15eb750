// SPDX-License-Identifier: LicenseRef-Koralith
// Text cells at the byte level, for the host's table readers that already hold UTF-8 bytes.
#pragma once

#include "plugin/contract/row.h"

#include <cstddef>

/// Encodes size UTF-8 bytes as a text cell in buffer (see OneRow for the layout).
const char *encodeTextCell(const char *utf8, std::size_t size, RowBuffer &buffer);
/// The bytes the text cell of size UTF-8 bytes takes, a multiple of 4.
std::size_t textCellSize(std::size_t size);
/// Writes that cell at cell, which has textCellSize(size) bytes of room.
void writeTextCell(const char *utf8, std::size_t size, char *cell);

/// The bytes of a text cell, without the terminating 0; false when cell is not a text cell.
bool textCellBytes(const char *cell, const char **utf8, std::size_t *size);
