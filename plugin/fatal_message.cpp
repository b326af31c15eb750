// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/fatal_message.h"

#include "plugin/support/allocation.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <cstdio>

namespace {

void showBox(const char *title, const char *text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title), QString::fromUtf8(text),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}

void showFatalMessage(const char *title, const char *text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Widgets live on the GUI thread only; a worker that runs out of memory asks that thread to
    // show the box and waits until the user has closed it.
    if (QThread::currentThread() == app->thread())
        showBox(title, text);
    else
        QMetaObject::invokeMethod(
            app, [=] { showBox(title, text); }, Qt::BlockingQueuedConnection);
}

} // namespace

void installFatalMessageBox() { setFatalMessageHandler(showFatalMessage); }
