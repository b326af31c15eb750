// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/input_pins_panel.h"

#include "host/lib/column_registry.h"
#include "host/services/csv_table.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/main_ui.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Binds a CSV file to each input pin of the shown operator and publishes the columns named in that
// file's header. setOperator builds the rows from the files kept in m_files and reads their
// headers again; the Browse button and bindFile both end in readHeader, where a newly read file
// and its columns are stored together. m_files is keyed by operator pointer, so an operator has to
// go through forget or moveFiles before it is destroyed. Failures met by the dialog or a reread go
// out through message, while bindFile hands them to its caller.
InputPinsPanel::InputPinsPanel(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    m_rows = new QGridLayout;
    layout->addLayout(m_rows);
    auto *separatorRow = new QHBoxLayout;
    separatorRow->addWidget(new QLabel(tr("Field separator:"), this));
    m_separator = new QComboBox(this);
    m_separator->setObjectName(QStringLiteral("cmbSeparator"));
    m_separator->addItem(tr("Comma ( , )"), QVariant::fromValue(int(',')));
    m_separator->addItem(tr("Semicolon ( ; )"), QVariant::fromValue(int(';')));
    m_separator->addItem(tr("Tab"), QVariant::fromValue(int('\t')));
    separatorRow->addWidget(m_separator);
    separatorRow->addStretch();
    layout->addLayout(separatorRow);
    layout->addStretch();
    // Connected after the items are added: the first addItem moves the index from -1 to 0 and
    // would already start a reread.
    connect(m_separator, &QComboBox::currentIndexChanged, this, [this] { rereadHeaders(true); });
}

// The item data is the character code as an int, so the tab entry carries 9 and comes back as
// '\t'; the translated label plays no part.
char InputPinsPanel::separator() const { return char(m_separator->currentData().toInt()); }

void InputPinsPanel::setOperator(ActionItem *op) {
    m_op = op;
    rebuildRows();
    rereadHeaders(false);
}

// Files that to had before are replaced. The rows are not rebuilt here, so until setOperator(to)
// runs they still show the old pins, and choosing a file fails in readHeader because no operator
// is set.
void InputPinsPanel::moveFiles(const ActionItem *from, ActionItem *to) {
    m_files.insert(to, m_files.take(from));
    forgetKnownColumns(from);
    if (m_op == from)
        m_op = nullptr;
}

void InputPinsPanel::forget(const ActionItem *op) {
    m_files.remove(op);
    forgetKnownColumns(op);
    if (m_op == op)
        setOperator(nullptr);
}

void InputPinsPanel::rebuildRows() {
    // A layout item does not own its widget, so both have to be deleted.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // These pointers refer to the line edits just deleted; readHeader indexes the list by pin, so
    // it is refilled in pin order below.
    m_paths.clear();
    const int pins = m_op ? m_op->inputPinCount : 0;
    for (int pin = 0; pin < pins; ++pin) {
        auto *path = new QLineEdit(fileOf(pin), this);
        path->setObjectName(QStringLiteral("lePin%1").arg(pin));
        path->setReadOnly(true);
        path->setPlaceholderText(tr("no file: choose a CSV file"));
        auto *browse = new QPushButton(tr("Browse..."), this);
        browse->setObjectName(QStringLiteral("pbPin%1").arg(pin));
        connect(browse, &QPushButton::clicked, this, [this, pin] { chooseFile(pin); });
        m_rows->addWidget(new QLabel(tr("Input pin %1:").arg(pin), this), pin, 0);
        m_rows->addWidget(path, pin, 1);
        m_rows->addWidget(browse, pin, 2);
        m_paths.append(path);
    }
}

bool InputPinsPanel::bindFile(int pin, const QString &path, QString *error) {
    return readHeader(pin, path, true, error);
}

bool InputPinsPanel::readHeader(int pin, const QString &path, bool announce, QString *error) {
    if (!m_op || pin < 0 || pin >= m_op->inputPinCount) {
        *error = tr("the operator has no input pin %1").arg(pin);
        return false;
    }
    // Nothing is stored until the open has succeeded, so an unreadable file leaves the pin's
    // earlier file and columns as they were.
    const std::unique_ptr<CsvTableSource> source = CsvTableSource::open(path, separator(), error);
    if (!source)
        return false;
    const QStringList columns = source->columnNames();
    setKnownColumns(m_op, pin, columns);
    m_files[m_op].insert(pin, path);
    if (pin < m_paths.size())
        m_paths[pin]->setText(path);
    // setOperator rereads quietly, so that merely showing an operator does not fill the log.
    if (announce)
        emit message(MainUI::Information, tr("Input pin %1: %2 (%3 columns: %4)")
                                              .arg(pin)
                                              .arg(QFileInfo(path).fileName())
                                              .arg(columns.size())
                                              .arg(columns.join(QLatin1String(", "))));
    return true;
}

void InputPinsPanel::chooseFile(int pin) {
    const QString start = fileOf(pin);
    const QString path
        = QFileDialog::getOpenFileName(this, tr("CSV file for input pin %1").arg(pin), start,
                                       tr("CSV files (*.csv *.txt);;All files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!bindFile(pin, path, &error))
        emit message(MainUI::Error, QStringLiteral("\nERROR ") + error);
}

void InputPinsPanel::rereadHeaders(bool announce) {
    // Another separator splits the header differently, so the pickers must hear of it.
    if (!m_op)
        return;
    // readHeader inserts into m_files while this loop runs, so it walks a copy. A file that fails
    // is logged and the remaining pins are still read.
    const QMap<int, QString> files = m_files.value(m_op);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QString error;
        if (!readHeader(it.key(), it.value(), announce, &error))
            emit message(MainUI::Error, QStringLiteral("\nERROR ") + error);
    }
}
