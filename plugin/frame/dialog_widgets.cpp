// SPDX-License-Identifier: LicenseRef-Koralith
// The shared dialog widget builders.
#include "plugin/frame/dialog_widgets.h"

#include "plugin/contract/ui_services.h"
#include "plugin/frame/parameter_help.h"
#include "plugin/frame/parameter_table.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Builds the pieces operator dialogs are assembled from: number boxes, column buttons, scrolling
// pages, and the tooltips and properties that describe an editor. Ownership stays with Qt's parent
// tree, so the returned pointers are not the caller's to delete. describeParameters looks labels
// up by object name, so they must be named and placed under the dialog before it runs.
const char kColumnButtonStyle[] = "QPushButton  { background-color: #FFFFFF; }";

} // namespace

QSpinBox *spinBox(QWidget *parent, const char *objectName, const DialogRange &range) {
    auto *box = named(new QSpinBox(parent), objectName);
    // The casts cut fractions, so an integer parameter needs whole bounds and a step of at least
    // 1; 0.5 would become 0.
    box->setRange(int(range.minimum), int(range.maximum));
    box->setSingleStep(int(range.step));
    return box;
}

QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *objectName, const DialogRange &range) {
    auto *box = named(new QDoubleSpinBox(parent), objectName);
    // Decimals go first because the box rounds its bounds to the decimals in force: with Qt's
    // default of 2, a minimum of 0.001 would turn into 0.
    box->setDecimals(range.decimals);
    box->setRange(range.minimum, range.maximum);
    box->setSingleStep(range.step);
    return box;
}

void describeParameter(QWidget *editor, const ParameterSpec &spec, QWidget *label) {
    // Without a label the editor supplies its own text. A widget that is neither label, button nor
    // group box, such as a spin box, leaves the text empty.
    QWidget *shown = label ? label : editor;
    QString text;
    if (auto *plain = qobject_cast<QLabel *>(shown))
        text = plain->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(shown))
        text = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(shown))
        text = group->title();
    const QString tip = parameterTooltip(spec);
    editor->setToolTip(tip);
    if (label)
        label->setToolTip(tip);
    editor->setProperty(kParameterProperty, QString::fromUtf8(spec.name));
    // Labels break their lines where a form needs it; a host writes them as one.
    editor->setProperty(kParameterLabelProperty, text.simplified());
}

void describeParameters(QWidget *dialog, std::initializer_list<ParameterEditor> editors) {
    // A label name that matches no child yields null, which describeParameter treats just like a
    // missing name.
    for (const ParameterEditor &editor : editors)
        describeParameter(editor.editor, editor.spec,
                          editor.labelName
                              ? dialog->findChild<QWidget *>(QLatin1String(editor.labelName))
                              : nullptr);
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
    // Created without a parent; setWidget() below makes the scroll area its owner.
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
    // Parentless until addTab() hands it to the tab widget.
    auto *tab = named(new QWidget, tabName);
    QWidget *content = scrollingPage(tab, scrollName);
    tabs->addTab(tab, title);
    return content;
}
