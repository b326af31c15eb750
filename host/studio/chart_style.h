// SPDX-License-Identifier: LicenseRef-Koralith
// The look the window's charts share: a bold title of one or more lines, and little margin, as a
// chart beside a table has little room.
#pragma once

#include <QString>

class QChart;

/// Gives chart its title (lines apart at each '\n') and the shared look.
void styleChart(QChart *chart, const QString &title);

/// text as a chart shows it, in rich text: escaped, with its lines apart at each '\n'.
QString chartText(const QString &text);
