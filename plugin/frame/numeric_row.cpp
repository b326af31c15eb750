// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/numeric_row.h"

#include "plugin/contract/row.h"
#include "plugin/frame/input_columns.h"
#include "plugin/frame/run_failure.h"
#include "plugin/support/run_control.h"

#include <cmath>

// Converts the chosen cells of an input row to floats and words the error for a cell it refuses.
// locate() has to run before read(), since it fixes the variables, their columns and the limit
// used for each row. A missing column stays in the list as -1, so the run must stop on
// columns.allFound() before read() uses it.
CellValue storeCellValue(bool isNumber, double value, double limit, float &stored) {
    if (!isNumber)
        return CellValue::NotANumber;
    // The negated <= also refuses NaN, for which every such comparison is false; a plain > would
    // let it through.
    if (!(std::fabs(value) <= limit))
        return CellValue::OutOfRange;
    stored = static_cast<float>(value);
    return CellValue::Stored;
}

QString refusedCellLine(CellValue refusal, const QString &variable, const QString &text,
                        int variableCount, double limit) {
    if (refusal == CellValue::NotANumber)
        return QStringLiteral("\nERROR var ") + variable + QStringLiteral(" is not a number: '")
               + text + QLatin1Char('\'');
    const QString bound = QString::fromStdString(logNumber(limit));
    return QStringLiteral("\nERROR var ") + variable + QStringLiteral(" is out of range: '") + text
           + QStringLiteral("'; with ") + QString::number(variableCount)
           + QStringLiteral(" variables, values must lie between -") + bound
           + QStringLiteral(" and ") + bound + QStringLiteral(" for distances to stay finite");
}

void NumericRowReader::locate(InputColumns &columns, const QStringList &variables, double limit) {
    m_variables = variables;
    m_columns = columns.find(variables);
    m_limit = limit;
}

bool NumericRowReader::read(ActionItem &op, const OneRow &row, float *stored) const {
    // Going backwards decides which error is reported: with bad cells in the first and third of
    // three variables, the line names the third and nothing has been stored.
    for (int v = variableCount() - 1; v >= 0; --v) {
        bool isNumber = false;
        const double value = row.colAsDouble(m_columns[v], &isNumber);
        const CellValue cell = storeCellValue(isNumber, value, m_limit, stored[v]);
        if (cell != CellValue::Stored) {
            failRun(op, refusedCellLine(cell, m_variables[v], row.col(m_columns[v]),
                                        variableCount(), m_limit));
            return false;
        }
    }
    return true;
}
