// SPDX-License-Identifier: LicenseRef-Koralith
// Builders of the widgets the operator dialogs share, named as the dialogs' slots find them.
#pragma once

#include <QString>

class QDoubleSpinBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
struct DialogRange;

/// Gives widget the object name that connects it to its slot by name; returns widget.
template <typename W> W *named(W *widget, const char *objectName) {
    widget->setObjectName(QLatin1String(objectName));
    return widget;
}

/// An integer box of parent with a parameter's dialog range and step.
QSpinBox *spinBox(QWidget *parent, const char *objectName, const DialogRange &range);
/// A box of reals of parent with a parameter's dialog range, step and decimals.
QDoubleSpinBox *doubleSpinBox(QWidget *parent, const char *objectName, const DialogRange &range);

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
