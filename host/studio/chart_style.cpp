// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/chart_style.h"

#include <QChart>
#include <QGraphicsLayout>

void styleChart(QChart *chart, const QString &title) {
    chart->setTitle(chartText(title));
    QFont font = chart->titleFont();
    font.setBold(true);
    chart->setTitleFont(font);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
}

QString chartText(const QString &text) {
    // Escaped, so that a column's name shows as it is.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}
