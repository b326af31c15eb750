// SPDX-License-Identifier: LicenseRef-Koralith
// Parameter values an operator's form cannot show, and applying the form's edits without
// changing them.
#pragma once

#include <QString>
#include <QVector>

#include <memory>

class ActionItem;
class UpdateClassWidget;

/// A parameter whose stored value the form shows as another one (a box clamps it to its range),
/// so that applying the form's edits would store the shown value in its place.
struct UnshownValue {
    QString name;
    QString stored; // null: not in the element, the operator's default
    QString shown;
};

/// The parameters of op whose values its form cannot show: the attributes that change when a
/// hidden form of a copy of op applies its edits.
QVector<UnshownValue> findUnshownValues(ActionItem &op);

/// The log line that tells the user about value.
QString unshownValueWarning(const QString &operatorName, const UnshownValue &value);

/// Applies dialog's edits to op, its operator, keeping the stored value of every parameter in
/// *unshown that the user did not edit (its value after the edits is the one the form showed).
/// A parameter the user edited leaves *unshown. Since the host can set parameters only through
/// an element, a value put back means a new operator: returned, with op's parameters otherwise;
/// null when op could stay (or, with *error, when the new one could not be built).
std::unique_ptr<ActionItem> applyEditsKeepingUnshown(ActionItem &op, UpdateClassWidget &dialog,
                                                     QVector<UnshownValue> *unshown,
                                                     QString *error);
