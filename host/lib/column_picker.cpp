// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/column_picker.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Lets the user pick one column, or build an ordered list of them, from the names in the request.
// The constructor builds one of two forms and wires their buttons. In the list form two list
// widgets hold the whole state: moveSelected() carries names between them and shiftChosen()
// reorders the chosen ones. In the single form the marked row is the state, and updateOk() ties
// the OK button to it. After the dialog is accepted, chosenColumns() reads the answer back from
// the widgets, so it must be called while the dialog still exists.
ColumnPickerDialog::ColumnPickerDialog(const ColumnPickerRequest &request, QWidget *parent)
    : QDialog(parent), m_multiple(request.multiple) {
    setWindowTitle(m_multiple ? tr("Select columns") : tr("Select a column"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const QString pinTitle = tr("Columns of input pin %1").arg(request.pin);
    m_available = new QListWidget(this);
    m_available->setObjectName(QStringLiteral("lwAvailable"));

    if (!m_multiple) {
        QStringList offered = request.known;
        const QString current = request.current.value(0);
        // A present choice that is not among the known columns goes on top, so it can stay
        // selected: known {a, b} with current x offers x, a, b.
        if (!current.isEmpty() && !offered.contains(current))
            offered.prepend(current);
        m_available->addItems(offered);
        m_available->setSelectionMode(QAbstractItemView::SingleSelection);
        const QList<QListWidgetItem *> found = m_available->findItems(current, Qt::MatchExactly);
        if (!found.isEmpty())
            m_available->setCurrentItem(found.first());
        // Connected after the initial selection is made, so that selection does not reach
        // updateOk() through the signal; the call at the end of the constructor covers it.
        connect(m_available, &QListWidget::itemSelectionChanged, this,
                &ColumnPickerDialog::updateOk);
        connect(m_available, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
        layout->addWidget(new QLabel(pinTitle, this));
        layout->addWidget(m_available);
    } else {
        // A column already chosen is left out here, so it starts in one list only: known {a, b, c}
        // with current {c, x} gives available a, b and chosen c, x.
        for (const QString &column : request.known) {
            if (!request.current.contains(column))
                m_available->addItem(column);
        }
        m_available->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_chosen = new QListWidget(this);
        m_chosen->setObjectName(QStringLiteral("lwChosen"));
        m_chosen->addItems(request.current);
        m_chosen->setSelectionMode(QAbstractItemView::ExtendedSelection);

        auto *add = new QPushButton(tr("Add >"), this);
        auto *remove = new QPushButton(tr("< Remove"), this);
        auto *up = new QPushButton(tr("Up"), this);
        auto *down = new QPushButton(tr("Down"), this);
        add->setObjectName(QStringLiteral("pbAdd"));
        remove->setObjectName(QStringLiteral("pbRemove"));
        up->setObjectName(QStringLiteral("pbUp"));
        down->setObjectName(QStringLiteral("pbDown"));
        connect(add, &QPushButton::clicked, this, [this] { moveSelected(m_available, m_chosen); });
        connect(remove, &QPushButton::clicked, this,
                [this] { moveSelected(m_chosen, m_available); });
        connect(up, &QPushButton::clicked, this, [this] { shiftChosen(-1); });
        connect(down, &QPushButton::clicked, this, [this] { shiftChosen(1); });
        connect(m_available, &QListWidget::itemDoubleClicked, this,
                [this] { moveSelected(m_available, m_chosen); });

        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(pinTitle, this), 0, 0);
        grid->addWidget(new QLabel(tr("Chosen, in order"), this), 0, 2);
        grid->addWidget(m_available, 1, 0);
        auto *middle = new QVBoxLayout;
        middle->addStretch();
        for (QPushButton *button : {add, remove, up, down})
            middle->addWidget(button);
        middle->addStretch();
        grid->addLayout(middle, 1, 1);
        grid->addWidget(m_chosen, 1, 2);
        layout->addLayout(grid);
    }
    layout->addWidget(buttons);
    // Sets the first state of the OK button, which needs m_available filled and its selection
    // made.
    updateOk();
}

QStringList ColumnPickerDialog::chosenColumns() const {
    QStringList columns;
    if (!m_multiple) {
        // The current item can be unselected, so both are checked; with nothing marked the result
        // is an empty list.
        if (QListWidgetItem *item = m_available->currentItem(); item && item->isSelected())
            columns.append(item->text());
        return columns;
    }
    for (int i = 0; i < m_chosen->count(); ++i)
        columns.append(m_chosen->item(i)->text());
    return columns;
}

void ColumnPickerDialog::moveSelected(QListWidget *from, QListWidget *to) {
    // Rows are taken from the last to the first so the remaining row numbers stay valid.
    QList<int> rows;
    // The selection's order is not relied on, hence the sort that follows.
    for (QListWidgetItem *item : from->selectedItems())
        rows.append(from->row(item));
    std::sort(rows.begin(), rows.end());
    QStringList moved;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        QListWidgetItem *item = from->takeItem(*it);
        // Prepending undoes the backward walk: with rows 1 and 3 of a, b, c, d marked, d is taken
        // first, then b, and moved ends as b, d.
        moved.prepend(item->text());
        // takeItem() hands the item over to the caller, so it has to be deleted once its text is
        // copied.
        delete item;
    }
    to->addItems(moved);
}

// Moves the current row, not the whole selection, by step (-1 up, 1 down). With no current row, or
// at the end of the list it would move past, nothing happens.
void ColumnPickerDialog::shiftChosen(int step) {
    const int row = m_chosen->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= m_chosen->count())
        return;
    QListWidgetItem *item = m_chosen->takeItem(row);
    // target also holds after the removal: moving a down in a, b, c leaves b, c, and inserting at
    // 1 gives b, a, c.
    m_chosen->insertItem(target, item);
    m_chosen->setCurrentRow(target);
}

void ColumnPickerDialog::updateOk() {
    // One column must be marked before the single form can be confirmed; an empty list is a
    // valid choice in the list form.
    m_ok->setEnabled(m_multiple || !m_available->selectedItems().isEmpty());
}
