// SPDX-License-Identifier: LicenseRef-Koralith
// Static UI services of the host: the log, the column pickers and the graph being edited.
#pragma once

#include <QString>
#include <QStringList>

class ActionItem;
class QWidget;
class Graph; // the host's data-flow graph; opaque to operators

class MainUI {
public:
    enum LogLevel { Error = 1, Warning = 2, Information = 3 };

    /// Appends a line to the host log. Safe to call from any thread.
    static void addLog(int level, const QString &text);
    /// Appends the line text, as addLog does, for an input pin that has no column of that name:
    /// the host may add what it knows of the pin's columns. Safe to call from any thread.
    static void addMissingColumnLog(int level, const QString &text, int pin, const QString &column);

    static Graph *editedGraph();

    /// Lets the user pick one column of the operator's input pin; ok is false on cancel, and the
    /// current value is returned unchanged.
    static QString selectColumn(QWidget *parent, Graph *graph, const QString &current, int pin,
                                ActionItem *op, bool *ok, void *filter = nullptr);
    /// The same for an ordered list of columns.
    static QStringList selectColumn(QWidget *parent, Graph *graph, const QStringList &current,
                                    int pin, ActionItem *op, bool *ok, void *filter = nullptr);
};
