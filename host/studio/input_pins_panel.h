// SPDX-License-Identifier: LicenseRef-Koralith
// The CSV file behind each input pin of the operator being edited.
#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class ActionItem;
class QComboBox;
class QGridLayout;
class QLineEdit;

/// One row per input pin of the shown operator: the file, and a button to choose it. Choosing a
/// file reads its header and tells the host's column pickers which columns the pin offers. Each
/// operator keeps its own files.
class InputPinsPanel : public QWidget {
    Q_OBJECT
public:
    explicit InputPinsPanel(QWidget *parent = nullptr);

    /// Shows the pins of op (null: none) with the files chosen for it before.
    void setOperator(ActionItem *op);
    /// Gives the files of from to to (an operator replaced by one loaded from its element); show
    /// to afterwards.
    void moveFiles(const ActionItem *from, ActionItem *to);
    /// Drops everything known about op (call before op is destroyed).
    void forget(const ActionItem *op);

    /// Binds pin of the shown operator to the CSV file at path; false with *error when its
    /// header cannot be read.
    bool bindFile(int pin, const QString &path, QString *error);
    /// The file of pin of the shown operator, or empty.
    QString fileOf(int pin) const { return m_files.value(m_op).value(pin); }
    char separator() const;

signals:
    /// A file was bound or its header could not be read (the text is for the log).
    void message(int level, const QString &text);

private:
    void rebuildRows();
    void chooseFile(int pin);
    bool readHeader(int pin, const QString &path, bool announce, QString *error);
    void rereadHeaders(bool announce);

    ActionItem *m_op = nullptr;
    QHash<const ActionItem *, QMap<int, QString>> m_files;
    QGridLayout *m_rows;
    QComboBox *m_separator;
    QList<QLineEdit *> m_paths;
};
