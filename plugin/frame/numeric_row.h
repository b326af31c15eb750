// SPDX-License-Identifier: LicenseRef-Koralith
// The variables of a run's input rows, read into the float rows the neighbour kernel keeps.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class ActionItem;
class InputColumns;
class OneRow;

/// What became of a cell meant for a stored row.
enum class CellValue { Stored, NotANumber, OutOfRange };

/// Stores value, the cell's number (isNumber false: the cell holds none), as the float a row
/// keeps, when its size is at most limit. stored is written only for Stored.
CellValue storeCellValue(bool isNumber, double value, double limit, float &stored);

/// The error line for a refused cell of variable holding text:
/// "\nERROR var VARIABLE is not a number: 'TEXT'" or
/// "\nERROR var VARIABLE is out of range: 'TEXT'; with N variables, values must lie between
/// -LIMIT and LIMIT for distances to stay finite".
QString refusedCellLine(CellValue refusal, const QString &variable, const QString &text,
                        int variableCount, double limit);

/// Reads the variables of every input row into a stored row: one float per variable, in the
/// order of the variables. A cell that is not a number, or whose size exceeds the limit the
/// kernel's distances allow, fails the run.
class NumericRowReader {
public:
    /// Finds the variables among columns (each missing one logged, the run failed). limit: the
    /// largest size a stored value may have, for the number of variables given.
    void locate(InputColumns &columns, const QStringList &variables, double limit);

    int variableCount() const { return int(m_variables.size()); }
    /// The input column of variable v.
    int column(int v) const { return m_columns[v]; }

    /// Stores the cells of row's variables into stored[0..variableCount()), from the last variable
    /// to the first. At a cell that cannot be stored logs refusedCellLine(), fails op's run and
    /// returns false; what was stored before stays.
    bool read(ActionItem &op, const OneRow &row, float *stored) const;
    /// Forgets the columns.
    void clear() { m_columns.clear(); }

private:
    QStringList m_variables;
    QVector<int> m_columns;
    double m_limit = 0;
};
