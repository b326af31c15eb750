// SPDX-License-Identifier: LicenseRef-Koralith
// The host log shown live: every MainUI::addLog line, from any thread, with its level.
#pragma once

#include "host/lib/log_sink.h"

#include <QWidget>

class QComboBox;
class QListWidget;

/// Installs itself as the log sink while it lives (the previous sink is put back after). Lines
/// logged on worker threads reach the list through queued signals, so a run never waits for the
/// GUI. The filter shows every line, warnings and errors, or errors only.
class LogPanel : public QWidget {
    Q_OBJECT
public:
    explicit LogPanel(QWidget *parent = nullptr);
    ~LogPanel() override;

    /// The lines shown so far, as "LEVEL: text" (or the text alone when it starts with its level,
    /// as the module's "\nERROR ..." texts do), oldest first, hidden ones included.
    QStringList lines() const;
    /// Lines of that level (1 error, 2 warning, 3 information).
    QStringList lines(int level) const;
    void clear();

signals:
    /// Emitted on the logging thread; connected queued to the list.
    void lineLogged(int level, const QString &text);

private:
    void append(int level, const QString &text);
    void applyFilter();

    // A runaway log must not make the window sluggish: the oldest lines go first.
    static constexpr int kMaxLines = 20000;

    QComboBox *m_filter;
    QListWidget *m_list;
    LogSink m_previous;
};
