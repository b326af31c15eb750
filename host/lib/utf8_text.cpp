// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/utf8_text.h"

#include <cstring>

// Counts the byte order marks at the front and puts each back as U+FEFF before the decoded rest,
// so fromUtf8 has none to drop.
QString textFromUtf8(const char *bytes, qsizetype size) {
    static const char kMark[] = "\xef\xbb\xbf";
    qsizetype marks = 0;
    while (size - 3 * marks >= 3 && std::memcmp(bytes + 3 * marks, kMark, 3) == 0)
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(bytes, size);
    return QString(marks, QChar(0xfeff)) + QString::fromUtf8(bytes + 3 * marks, size - 3 * marks);
}
