// SPDX-License-Identifier: LicenseRef-Koralith
// Where MainUI::setRunHeadline values go: a host installs its sink here.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

/// A run's headline: each value's name and text, in the order the operator gives them; a value
/// of no text is a name that says it all ("optimal").
using RunHeadline = QList<QPair<QString, QString>>;

/// Receives every headline an operator sets, on the thread that sets it.
using HeadlineSink = std::function<void(const RunHeadline &headline)>;

/// Installs sink and returns the one it replaces; without one, headlines are dropped.
HeadlineSink installHeadlineSink(HeadlineSink sink);

/// "ER 61.04, gap 0.49%, upper bound 61.34": each name and its value, joined by commas.
QString headlineText(const RunHeadline &headline);
