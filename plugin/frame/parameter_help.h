// SPDX-License-Identifier: LicenseRef-Koralith
// The parameter entries of an operator's help page, drawn from its parameter table.
#pragma once

#include "plugin/frame/parameter_table.h"

#include <QString>
#include <QVector>

/// "integer; default 10; 1 to 255": the parameter's type, default and allowed values, as its help
/// page entry gives them.
QString parameterSummary(const ParameterSpec &spec);

/// The tooltip of the parameter's editors in a dialog, rich text (so that it wraps): the name and
/// summary, the help in paragraphs (its indented lines each on a line of their own) and, for a
/// default outside the box's range, that the box shows its bound and the run keeps the default
/// until the box is edited.
QString parameterTooltip(const ParameterSpec &spec);

/// The help page's entry of the parameter: the heading "  NAME  (TYPE; default DEFAULT;
/// ALLOWED)" and the help lines indented by six blanks, each line ending in a line break. alias:
/// the entry of the parameter's second name instead, which refers to the first.
QString parameterHelpEntry(const ParameterSpec &spec, bool alias = false);

/// The page from pageTemplate: every line "@parameter NAME" becomes NAME's entry, NAME a
/// parameter's name or alias; the other lines stay as they are. Every name and alias of specs
/// must have its line, once, and no line may name another: else a null QString, and *error says
/// what is wrong.
QString expandHelpPage(const QString &pageTemplate, const QVector<const ParameterSpec *> &specs,
                       QString *error);

template <typename P>
QString expandHelpPage(const QString &pageTemplate, const ParameterTable<P> &table,
                       QString *error) {
    QVector<const ParameterSpec *> specs;
    for (const ParameterRecord<P> &record : table.records())
        specs.append(&record.spec());
    return expandHelpPage(pageTemplate, specs, error);
}
