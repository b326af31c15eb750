// SPDX-License-Identifier: LicenseRef-Koralith
// The host log and the column pickers.
#include "plugin/contract/main_ui.h"

#include "host/lib/column_picker.h"
#include "host/lib/column_registry.h"
#include "host/lib/log_sink.h"

#include <QApplication>
#include <QMutex>

#include <algorithm>
#include <cstdio>

namespace {

// Guards the sink and the context, and stays held while they run. That serialises the lines, and
// it is also why neither may log: the mutex is not recursive, so the thread would wait for itself.
QMutex g_logMutex;
LogSink g_logSink;
LogContext g_logContext;

// Separate from the log's mutex, and held only to copy or swap the hook, not while a picker is
// open.
QMutex g_pickerMutex;
ColumnPickerHook g_pickerHook;

void printToStderr(int level, const QString &text) {
    const QByteArray line = formatLogLine(level, text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Every line of the log, with the context the host adds, to the sink.
void logLine(int level, const QString &text, const LogSubject *subject) {
    QMutexLocker lock(&g_logMutex);
    // The context gets the text as logged; its addition goes at the end, and both the sink and
    // stderr see the joined text.
    const QString shown = g_logContext ? text + g_logContext(level, text, subject) : text;
    if (g_logSink)
        g_logSink(level, shown);
    else
        printToStderr(level, shown);
}

// Returns a copy, so the hook runs without the lock and may itself call setColumnPickerHook().
ColumnPickerHook currentPickerHook() {
    QMutexLocker lock(&g_pickerMutex);
    return g_pickerHook;
}

// Both picker forms: the hook when one is installed, else the dialog on the GUI thread.
QStringList pick(QWidget *parent, const QStringList &current, int pin, ActionItem *op, bool *ok,
                 bool multiple) {
    ColumnPickerRequest request{op, pin, knownColumns(op, pin), current, multiple};
    // Starts as the present choice, so a hook that accepts without setting an answer keeps that
    // choice.
    QStringList answer = current;
    bool accepted = false;
    if (ColumnPickerHook hook = currentPickerHook()) {
        accepted = hook(request, &answer);
    } else if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ColumnPickerDialog dialog(request, parent);
        accepted = dialog.exec() == QDialog::Accepted;
        if (accepted)
            answer = dialog.chosenColumns();
    } else {
        MainUI::addLog(MainUI::Warning,
                       QStringLiteral("A column can only be picked in the desktop application."));
    }
    if (ok)
        *ok = accepted;
    // After a cancel the caller gets its own choice back, even if the hook had changed answer.
    return accepted ? answer : current;
}

} // namespace

// Waits for a line being logged to finish, so once this returns the log no longer calls the
// previous sink.
LogSink installLogSink(LogSink sink) {
    QMutexLocker lock(&g_logMutex);
    LogSink previous = std::move(g_logSink);
    g_logSink = std::move(sink);
    return previous;
}

LogContext installLogContext(LogContext context) {
    QMutexLocker lock(&g_logMutex);
    LogContext previous = std::move(g_logContext);
    g_logContext = std::move(context);
    return previous;
}

// A level other than error or warning counts as information.
QString logLevelName(int level) {
    switch (level) {
    case MainUI::Error:
        return QStringLiteral("ERROR");
    case MainUI::Warning:
        return QStringLiteral("WARNING");
    default:
        return QStringLiteral("INFO");
    }
}

bool startsWithLevelWord(int level, const QString &text) {
    const QString word = logLevelName(level);
    if (!text.startsWith(word))
        return false;
    // "ERRORS" or "INFORMATION" is a word of its own, not the level.
    return text.size() == word.size() || !text.at(word.size()).isLetterOrNumber();
}

// Removes at most one leading line break before looking for the level word. At the error level,
// "\nERROR no file" becomes "ERROR no file" and "\nno file" becomes "ERROR: no file".
QString formatLogLine(int level, const QString &text) {
    QString body = text;
    if (body.startsWith(QLatin1Char('\n')))
        body.remove(0, 1);
    // The module's texts often name their level already ("ERROR cannot find ..."): once is enough.
    if (startsWithLevelWord(level, body))
        return printableText(body);
    return logLevelName(level) + QStringLiteral(": ") + printableText(body);
}

QString printableText(const QString &text) {
    auto acted = [](char16_t c) {
        return (c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7f && c <= 0x9f);
    };
    // Text with nothing to escape, the usual case, is returned unchanged without building a new
    // string.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return acted(c.unicode()); }))
        return text;
    QString shown;
    for (const QChar c : text) {
        if (!acted(c.unicode()))
            shown += c;
        else if (c == QChar(0))
            shown += QLatin1String("\\0");
        else if (c == QLatin1Char('\r'))
            shown += QLatin1String("\\r");
        else
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

void MainUI::addLog(int level, const QString &text) { logLine(level, text, nullptr); }

// Leaves kind at its default, MissingColumn. The subject lives on this stack frame, so a context
// must not keep the pointer after it returns.
void MainUI::addMissingColumnLog(int level, const QString &text, int pin, const QString &column) {
    LogSubject missing;
    missing.pin = pin;
    missing.name = column;
    logLine(level, text, &missing);
}

void MainUI::addUnmatchedNameLog(int level, const QString &text, const QString &name,
                                 const QStringList &candidates) {
    // pin stays at -1, as an unmatched name belongs to no pin here.
    LogSubject unmatched;
    unmatched.kind = LogSubject::Kind::UnmatchedName;
    unmatched.name = name;
    unmatched.candidates = candidates;
    logLine(level, text, &unmatched);
}

Graph *MainUI::editedGraph() {
    return nullptr; // the stand-in keeps known columns per operator, not per graph
}

QString MainUI::selectColumn(QWidget *parent, Graph *, const QString &current, int pin,
                             ActionItem *op, bool *ok, void *) {
    bool accepted = false;
    // An empty current becomes an empty list, not a list holding one empty name, so the picker
    // sees that nothing is chosen yet.
    const QStringList chosen
        = pick(parent, current.isEmpty() ? QStringList() : QStringList{current}, pin, op, &accepted,
               false);
    if (ok)
        *ok = accepted;
    // Accepting with no column gives a null string through value(0), which does not fail on an
    // empty list.
    return accepted ? chosen.value(0) : current;
}

QStringList MainUI::selectColumn(QWidget *parent, Graph *, const QStringList &current, int pin,
                                 ActionItem *op, bool *ok, void *) {
    return pick(parent, current, pin, op, ok, true);
}

// A picker that is already running goes on with the hook it copied; the new one applies from the
// next pick.
ColumnPickerHook setColumnPickerHook(ColumnPickerHook hook) {
    QMutexLocker lock(&g_pickerMutex);
    ColumnPickerHook previous = std::move(g_pickerHook);
    g_pickerHook = std::move(hook);
    return previous;
}
