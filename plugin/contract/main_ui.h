// SPDX-License-Identifier: LicenseRef-Koralith
// Static UI services of the host: the log, the column pickers and the graph being edited.
#pragma once

#include <QList>
#include <QPair>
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
    /// Appends the line text, as addLog does, about name, which is none of candidates (a product
    /// named in a list that no row of a table names): the host may add which of them is closest.
    /// Safe to call from any thread.
    static void addUnmatchedNameLog(int level, const QString &text, const QString &name,
                                    const QStringList &candidates);
    /// Hands the host the few values that sum up the run going on (the solver's expected
    /// revenue, the reduction's potential and segments, ...), each a name and its value as text,
    /// in the order to show them. Logs nothing: a host may show them when the run ends. A later
    /// call replaces them. Safe to call from any thread.
    static void setRunHeadline(const QList<QPair<QString, QString>> &values);

    static Graph *editedGraph();

    /// Lets the user pick one column of the operator's input pin; ok is false on cancel, and the
    /// current value is returned unchanged.
    static QString selectColumn(QWidget *parent, Graph *graph, const QString &current, int pin,
                                ActionItem *op, bool *ok, void *filter = nullptr);
    /// The same for an ordered list of columns.
    static QStringList selectColumn(QWidget *parent, Graph *graph, const QStringList &current,
                                    int pin, ActionItem *op, bool *ok, void *filter = nullptr);
};
