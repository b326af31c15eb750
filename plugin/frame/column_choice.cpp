// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/column_choice.h"

#include "plugin/contract/main_ui.h"
#include "plugin/contract/ui_services.h"

#include <QPushButton>

// Hands the parameter's current value to the host's column picker and, only when the picker
// reports ok, stores the answer, refreshes the button and then notifies the dialog.
QString columnListText(const QStringList &columns) { return stringFromStringList(columns, 50); }

void chooseColumn(UpdateClassWidget *dialog, ActionItem *op, int pin, QString &parameter,
                  QPushButton *button) {
    bool ok = false;
    const QString chosen
        = MainUI::selectColumn(dialog, MainUI::editedGraph(), parameter, pin, op, &ok, nullptr);
    if (!ok)
        return;
    parameter = chosen;
    button->setText(chosen);
    // Comes last, so that whatever reacts to the notice already finds the new value in the
    // parameter.
    dialog->propertiesChanged();
}

void chooseColumns(UpdateClassWidget *dialog, ActionItem *op, int pin, QStringList &parameter,
                   QPushButton *button) {
    bool ok = false;
    const QStringList chosen
        = MainUI::selectColumn(dialog, MainUI::editedGraph(), parameter, pin, op, &ok, nullptr);
    if (!ok)
        return;
    parameter = chosen;
    // The parameter keeps the full list; the shortening affects the button's text alone.
    button->setText(columnListText(chosen));
    dialog->propertiesChanged();
}
