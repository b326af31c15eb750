// SPDX-License-Identifier: LicenseRef-Koralith
// Helpers of the dialog and desktop-host tests: widget lookup, scripted column pickers, modal
// boxes, screenshots.
#pragma once

#include "host/lib/column_picker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

/// The child of parent with that object name and type. A test cannot go on without the widget it
/// drives, so a missing one stops the test program with its name.
template <typename W> W *namedChild(const QObject *parent, const char *name) {
    W *found = parent->findChild<W *>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

/// The text a label, group box or button shows (its title for a group box); empty for others.
QString shownText(const QWidget *widget);

/// Answers every MainUI::selectColumn call while it lives, recording the requests, and puts the
/// previous picker back afterwards.
///
///     ScriptedColumnPicker picker;
///     picker.answer({"id"});          // the next pickers confirm with this choice
///     picker.cancel();                // the next pickers are cancelled
class ScriptedColumnPicker {
public:
    ScriptedColumnPicker();
    ~ScriptedColumnPicker();
    ScriptedColumnPicker(const ScriptedColumnPicker &) = delete;
    ScriptedColumnPicker &operator=(const ScriptedColumnPicker &) = delete;

    void answer(const QStringList &choice);
    void cancel();

    const QList<ColumnPickerRequest> &requests() const { return m_requests; }

private:
    bool m_confirm = false;
    QStringList m_choice;
    QList<ColumnPickerRequest> m_requests;
    ColumnPickerHook m_previous;
};

/// Closes the next modal box that opens (with its default button) and remembers its text, so a
/// slot that shows a message box can be called from a test.
class ModalBoxCloser {
public:
    /// Starts watching; onOpen, when given, runs as soon as the box is seen, before it closes.
    explicit ModalBoxCloser(std::function<void()> onOpen = {});
    ~ModalBoxCloser();

    bool closed() const { return m_closed; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }

private:
    void poll();

    std::function<void()> m_onOpen;
    bool m_closed = false;
    QString m_title;
    QString m_text;
    class QTimer *m_timer;
};

/// Saves widget as <build>/screenshots/name.png for a person to look at; false when it fails.
/// The widget is shown first so that its layout is done.
bool saveScreenshot(QWidget *widget, const QString &name);
/// Shows widget's tooltip and saves it as <build>/screenshots/name.png; false when it fails.
bool saveTooltipScreenshot(QWidget *widget, const QString &name);
