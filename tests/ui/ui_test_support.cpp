// SPDX-License-Identifier: LicenseRef-Koralith
// Helpers of the dialog and desktop-host tests.
#include "tests/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPoint>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

// Lets UI tests read a widget's caption, answer column choices and message boxes without a user,
// and save widget images. The picker and the box closer act only while their objects live, so a
// test creates them before the action that opens a dialog. The image helpers show the window first
// and return false if it isn't exposed or the file isn't written.
QString shownText(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    return QString();
}

ScriptedColumnPicker::ScriptedColumnPicker() {
    // The hook captures this object and the destructor puts the previous hook back, so nested
    // pickers must be destroyed in reverse order of creation.
    m_previous
        = setColumnPickerHook([this](const ColumnPickerRequest &request, QStringList *choice) {
              m_requests.append(request);
              // On cancel the caller's list stays untouched, though the request is still recorded.
              if (m_confirm)
                  *choice = m_choice;
              return m_confirm;
          });
}

ScriptedColumnPicker::~ScriptedColumnPicker() { setColumnPickerHook(std::move(m_previous)); }

void ScriptedColumnPicker::answer(const QStringList &choice) {
    m_confirm = true;
    m_choice = choice;
}

void ScriptedColumnPicker::cancel() {
    m_confirm = false;
    m_choice.clear();
}

ModalBoxCloser::ModalBoxCloser(std::function<void()> onOpen)
    : m_onOpen(std::move(onOpen)), m_timer(new QTimer) {
    m_timer->setInterval(20);
    // A box run with exec() blocks the test code but spins its own event loop, so the timer still
    // fires and can reach it.
    QObject::connect(m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer->start();
}

ModalBoxCloser::~ModalBoxCloser() { delete m_timer; }

void ModalBoxCloser::poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    // Runs while the box is still open, so the callback can inspect or capture it.
    if (m_onOpen)
        m_onOpen();
    m_title = box->windowTitle();
    m_text = box->text();
    m_closed = true;
    // Stopping here limits each closer to one box; a second box needs another closer.
    m_timer->stop();
    box->accept();
}

bool saveScreenshot(QWidget *widget, const QString &name) {
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget))
        return false;
    const QDir folder(QStringLiteral(KORALITH_SCREENSHOT_DIR));
    // Creates the folder itself with any missing parents, and succeeds if it already exists.
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    return widget->grab().save(folder.filePath(name + QStringLiteral(".png")));
}

bool saveTooltipScreenshot(QWidget *widget, const QString &name) {
    widget->window()->show();
    if (!QTest::qWaitForWindowExposed(widget->window()))
        return false;
    // Anchors the tip at the widget's bottom-left corner, converted to screen coordinates.
    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), widget->toolTip(), widget);
    // The tooltip is a window of its own that Qt names so.
    QWidget *tip = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (candidate->objectName() == QLatin1String("qtooltip_label") && candidate->isVisible())
            tip = candidate;
    }
    if (!tip)
        return false;
    const bool saved = saveScreenshot(tip, name);
    QToolTip::hideText();
    return saved;
}
