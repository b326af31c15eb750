// SPDX-License-Identifier: LicenseRef-Koralith
// The shared dialog widget builders.
#include "plugin/frame/dialog_widgets.h"

#include "plugin/frame/parameter_table.h"

#include <QDoubleSpinBox>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const char kColumnButtonStyle[] = "QPushButton  { background-color: #FFFFFF; }";

} // namespace

QSpinBox *spinBox(QWidget *parent, const char *objectName, const DialogRange &range) {
    auto *box = named(new QSpinBox(parent), objectName);
    box->setRange(int(range.minimum), int(range.maximum));
    box->setSingleStep(int(range.step));
    return box;
}

QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *objectName, const DialogRange &range) {
    auto *box = named(new QDoubleSpinBox(parent), objectName);
    box->setDecimals(range.decimals);
    box->setRange(range.minimum, range.maximum);
    box->setSingleStep(range.step);
    return box;
}

QPushButton *columnButton(QWidget *parent, const char *objectName) {
    auto *button = named(new QPushButton(parent), objectName);
    button->setStyleSheet(QLatin1String(kColumnButtonStyle));
    return button;
}

QWidget *scrollingPage(QWidget *tab, const char *scrollName) {
    auto *layout = new QVBoxLayout(tab);
    auto *scroll = new QScrollArea(tab);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    if (scrollName) {
        scroll->setObjectName(QLatin1String(scrollName));
        content->setObjectName(QLatin1String(scrollName) + QLatin1String("WidgetContents"));
    }
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return content;
}

QWidget *scrollingTab(QTabWidget *tabs, const char *tabName, const char *scrollName,
                      const QString &title) {
    auto *tab = named(new QWidget, tabName);
    QWidget *content = scrollingPage(tab, scrollName);
    tabs->addTab(tab, title);
    return content;
}
