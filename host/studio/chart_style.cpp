// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/chart_style.h"

#include <QChart>
#include <QGraphicsLayout>

void styleChart(QChart *chart, const QString &title) {
    // The title is shown as rich text: escaped, so that a column's name shows as it is.
    chart->setTitle(title.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
    QFont font = chart->titleFont();
    font.setBold(true);
    chart->setTitleFont(font);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
}
