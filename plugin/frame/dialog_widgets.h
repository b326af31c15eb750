// SPDX-License-Identifier: LicenseRef-Koralith
// Builders of the widgets the operator dialogs share, named as the dialogs' slots find them.
#pragma once

#include <QString>

#include <initializer_list>

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
struct DialogRange;
struct ParameterSpec;

/// Gives widget the object name that connects it to its slot by name; returns widget.
template <typename W> W *named(W *widget, const char *objectName) {
    widget->setObjectName(QLatin1String(objectName));
    return widget;
}

/// An integer box of parent with a parameter's dialog range and step.
QSpinBox *spinBox(QWidget *parent, const char *objectName, const DialogRange &range);
/// A box of reals of parent with a parameter's dialog range, step and decimals.
QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *objectName, const DialogRange &range);

/// Gives editor, the widget that edits the parameter of spec, the parameter's tooltip
/// (parameterTooltip), and label, what the dialog shows beside it (a QLabel, a group box, a
/// button's text; null: the editor's own text, as a check box's), the same; names the parameter
/// and the label's text on the editor for the host (kParameterProperty,
/// kParameterLabelProperty).
void describeParameter(QWidget *editor, const ParameterSpec &spec, QWidget *label = nullptr);

/// An editor of a dialog, the parameter it edits and the object name of the widget that labels
/// it in the dialog (null: the editor's own text labels it, as a check box's).
struct ParameterEditor {
    QWidget *editor;
    const ParameterSpec &spec;
    const char *labelName;
};

/// describeParameter for each of editors, its label found among dialog's children by name.
void describeParameters(QWidget *dialog, std::initializer_list<ParameterEditor> editors);

/// A button of parent that shows the chosen column(s) and opens the picker; white, so that it
/// reads as a value rather than an action.
QPushButton *columnButton(QWidget *parent, const char *objectName);

/// Fills tab with a frameless scroll area and returns the widget it scrolls, to hold the tab's
/// content. With a scrollName, the area is named so and the content scrollName + "WidgetContents".
QWidget *scrollingPage(QWidget *tab, const char *scrollName = nullptr);

/// A new tab named tabName whose content scrolls (see scrollingPage), added to tabs under title;
/// returns the content widget.
QWidget *scrollingTab(QTabWidget *tabs, const char *tabName, const char *scrollName,
                      const QString &title);
