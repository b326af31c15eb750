// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/log_panel.h"

#include "plugin/contract/main_ui.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Collects log lines into a list that can be filtered by level and cleared. The installed sink
// runs on the thread that logs and only emits lineLogged; append then runs on the panel's own
// thread, where the list may be touched. Each item carries its level under kLevelRole, which
// applyFilter and lines(level) read back, so the text is not parsed for it. The destructor puts
// the previous sink back before the widgets go.
constexpr int kLevelRole = Qt::UserRole;

// The default is an invalid colour, which append takes as a sign to keep the list's own text
// colour.
QColor colourOf(int level) {
    switch (level) {
    case MainUI::Error:
        return QColor(0xb0, 0x00, 0x20);
    case MainUI::Warning:
        return QColor(0xa0, 0x60, 0x00);
    default:
        return QColor();
    }
}

} // namespace

LogPanel::LogPanel(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Show:"), this));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("cmbLogLevel"));
    // Item i shows the lines of level i + 1 and below.
    m_filter->addItems({tr("Errors only"), tr("Warnings and errors"), tr("All messages")});
    // Index 2 lets levels up to 3 through. It is set before applyFilter is connected, because
    // m_list does not exist yet.
    m_filter->setCurrentIndex(2);
    bar->addWidget(m_filter);
    bar->addStretch();
    auto *clearButton = new QPushButton(tr("Clear"), this);
    clearButton->setObjectName(QStringLiteral("pbClearLog"));
    bar->addWidget(clearButton);
    layout->addLayout(bar);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lwLog"));
    m_list->setUniformItemSizes(false);
    // Errors are often longer than the panel is wide; a cut one cannot be read.
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideNone);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the items out again when the panel is resized, so that the wrapping follows the new
    // width.
    m_list->setResizeMode(QListView::Adjust);
    layout->addWidget(m_list);

    connect(m_filter, &QComboBox::currentIndexChanged, this, &LogPanel::applyFilter);
    connect(clearButton, &QPushButton::clicked, this, &LogPanel::clear);
    // Queued even for lines logged on the GUI thread: such a line is in the list, and in lines(),
    // only after the event loop has run. The connection is made before the sink is installed so
    // that no line is emitted unheard.
    connect(this, &LogPanel::lineLogged, this, &LogPanel::append, Qt::QueuedConnection);
    m_previous
        = installLogSink([this](int level, const QString &text) { emit lineLogged(level, text); });
}

LogPanel::~LogPanel() {
    // After this returns no thread is inside the sink any more (the log serialises its calls).
    installLogSink(std::move(m_previous));
}

void LogPanel::append(int level, const QString &text) {
    const QString shown = formatLogLine(level, text);
    auto *item = new QListWidgetItem(shown);
    item->setToolTip(shown);
    item->setData(kLevelRole, level);
    if (const QColor colour = colourOf(level); colour.isValid())
        item->setForeground(colour);
    item->setHidden(level > m_filter->currentIndex() + 1);
    m_list->addItem(item);
    // takeItem hands the item over, so it is deleted here. Hidden lines count towards the limit
    // too.
    while (m_list->count() > kMaxLines)
        delete m_list->takeItem(0);
    if (!item->isHidden())
        m_list->scrollToBottom();
}

void LogPanel::applyFilter() {
    // With "Warnings and errors" the index is 1, so shown is 2 and items of level 3 are hidden.
    const int shown = m_filter->currentIndex() + 1;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        item->setHidden(item->data(kLevelRole).toInt() > shown);
    }
}

QStringList LogPanel::lines() const { return lines(0); }

// Level 0 stands for every line, which is how lines() calls it.
QStringList LogPanel::lines(int level) const {
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem *item = m_list->item(i);
        if (level == 0 || item->data(kLevelRole).toInt() == level)
            texts.append(item->text());
    }
    return texts;
}

void LogPanel::clear() { m_list->clear(); }
