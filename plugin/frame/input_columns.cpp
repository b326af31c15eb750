// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/input_columns.h"

#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"
#include "plugin/contract/row.h"

// Turns names into column indices; a miss logs an error, fails the run and clears allFound(), yet
// returns normally, so callers check allFound() before using an index.
int InputColumns::find(const QString &name) {
    const int index = m_row.getIndexOfColumn(name);
    if (index >= 0)
        return index;
    MainUI::addMissingColumnLog(MainUI::Error,
                                QStringLiteral("\nERROR cannot find column '%1' on pin %2")
                                    .arg(name, QString::number(m_pin)),
                                m_pin, name);
    m_op.failRun();
    m_allFound = false;
    return -1;
}

// The result stays aligned with names: if only the second of three is missing, the middle entry is
// -1.
QVector<int> InputColumns::find(const QStringList &names) {
    QVector<int> indices;
    indices.reserve(names.size());
    for (const QString &name : names)
        indices.append(find(name));
    return indices;
}
