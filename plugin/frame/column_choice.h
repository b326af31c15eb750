// SPDX-License-Identifier: LicenseRef-Koralith
// The column pickers of the operator dialogs: one column or an ordered list, shown on a button.
#pragma once

#include <QString>
#include <QStringList>

class ActionItem;
class QPushButton;
class UpdateClassWidget;

/// The text a button shows for a list of columns: the names joined, cut to 50 characters.
QString columnListText(const QStringList &columns);

/// Lets the user pick one column of op's input pin. On a choice, stores it in parameter, shows it
/// on button and tells the host (propertiesChanged); a cancelled picker changes nothing.
void chooseColumn(UpdateClassWidget *dialog, ActionItem *op, int pin, QString &parameter,
                  QPushButton *button);
/// The same for an ordered list of columns.
void chooseColumns(UpdateClassWidget *dialog, ActionItem *op, int pin, QStringList &parameter,
                   QPushButton *button);
