// SPDX-License-Identifier: LicenseRef-Koralith
// What a message quotes of a value, which may be megabytes long.
#pragma once

#include <QString>

/// text, or its first 200 characters and "..." when it is longer: enough to tell which value a
/// message is about, while a line of the log stays a line.
inline QString valueExcerpt(const QString &text) {
    constexpr qsizetype kShown = 200;
    if (text.size() <= kShown)
        return text;
    const qsizetype cut = text[kShown - 1].isHighSurrogate() ? kShown - 1 : kShown;
    return text.left(cut) + QLatin1String("...");
}
