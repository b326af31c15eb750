// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run's manual page, written in roff from the texts its --help and the operators' help
// pages show, so that the three never say different things.
#pragma once

#include <QPair>
#include <QString>
#include <QVector>

/// One operator's help page, as OPERATOR --help prints it.
struct OperatorPage {
    QString name;
    QString page;
};

/// The page of section 1: NAME, SYNOPSIS (the usage lines), DESCRIPTION and OPTIONS from usage
/// as usageText() lays it out (headers ending in ':', terms two blanks in with their text
/// aligned after them), EXIT STATUS, and OPERATORS with every operator's page.
QString manPage(const QString &usage, const QString &version,
                const QVector<OperatorPage> &operators);

/// text for roff: backslashes and hyphens escaped, a leading dot or quote made plain.
QString roffText(const QString &text);
