// SPDX-License-Identifier: LicenseRef-Koralith
// Text cells at the byte level, for the host's table readers that already hold UTF-8 bytes.
#pragma once

#include "row.h"

#include <cstddef>

/// Encodes size UTF-8 bytes as a text cell in buffer (see OneRow for the layout).
const char *encodeTextCell(const char *utf8, std::size_t size, RowBuffer &buffer);

/// The bytes of a text cell, without the terminating 0; false when cell is not a text cell.
bool textCellBytes(const char *cell, const char **utf8, std::size_t *size);
