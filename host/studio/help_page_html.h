// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's help page as the window shows it: formatted, each parameter beside the label the
// operator's dialog gives it.
#pragma once

#include <QHash>
#include <QString>

class QObject;

/// The labels of the parameters dialog's editors show, by parameter name (the editors'
/// kParameterProperty and kParameterLabelProperty); a parameter with several editors (two radio
/// buttons) gets their labels joined by " / ".
QHash<QString, QString> parameterLabels(const QObject *dialog);

/// page (helpPageBlocks) as HTML: the title as a heading, paragraphs, a one-line paragraph that
/// ends with a colon as a subheading, and every parameter with its dialog label, its type,
/// default and allowed values, and its help, whose list parts keep lines of their own. A
/// parameter without a label is said not to be in the dialog.
QString helpPageHtml(const QString &page, const QHash<QString, QString> &labels);
