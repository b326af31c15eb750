// SPDX-License-Identifier: LicenseRef-Koralith
// UTF-8 bytes as text, every character kept.
#pragma once

#include <QString>

/// The text of size UTF-8 bytes. Unlike QString::fromUtf8, which drops a leading U+FEFF as a
/// byte order mark, it keeps one: inside a cell or a value it is a character of the text (a
/// file's own mark is the reader's to skip).
QString textFromUtf8(const char *bytes, qsizetype size);
