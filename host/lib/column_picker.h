// SPDX-License-Identifier: LicenseRef-Koralith
// The dialog behind MainUI::selectColumn, and a hook that answers pickers without it.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class ActionItem;
class QListWidget;
class QPushButton;

struct ColumnPickerRequest {
    const ActionItem *op;
    int pin;
    QStringList known;   // the columns the host knows for (op, pin)
    QStringList current; // the present choice
    bool multiple;       // an ordered list rather than one column
};

/// Answers a picker: true with *answer set for OK, false for cancel.
using ColumnPickerHook = std::function<bool(const ColumnPickerRequest &, QStringList *answer)>;

/// Installs hook in place of the dialog (for tests and scripted hosts) and returns the previous
/// one; an empty hook brings the dialog back.
ColumnPickerHook setColumnPickerHook(ColumnPickerHook hook);

/// One column from a list, or an ordered list of columns moved between "available" and
/// "chosen". Choices that the host does not know as columns are kept and shown.
class ColumnPickerDialog : public QDialog {
public:
    ColumnPickerDialog(const ColumnPickerRequest &request, QWidget *parent);

    QStringList chosenColumns() const;

    QListWidget *availableList() const { return m_available; }
    QListWidget *chosenList() const { return m_chosen; }

private:
    void moveSelected(QListWidget *from, QListWidget *to);
    void shiftChosen(int step);
    void updateOk();

    bool m_multiple;
    QListWidget *m_available = nullptr;
    QListWidget *m_chosen = nullptr; // only in the list form
    QPushButton *m_ok = nullptr;
};
