// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/studio/help_page_html.h"

#include "host/services/help_page_blocks.h"
#include "plugin/contract/ui_services.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

namespace {

QString html(const QString &text) { return text.toHtmlEscaped(); }

QString parameterHtml(const HelpBlock &block, const QHash<QString, QString> &labels) {
    const QString label = labels.value(block.name);
    // One arg() call fills all three places in a single pass, so a "%1" inside a name, label or
    // summary is left as it is. A parameter missing from labels reads as an empty label.
    QString entry = QStringLiteral("<p style='margin-top:12px; margin-bottom:2px'><b>%1</b> "
                                   "&mdash; %2 <span style='color:#555'>(%3)</span></p>")
                        .arg(html(block.name),
                             label.isEmpty() ? QStringLiteral("<i>not in the dialog</i>")
                                             : QStringLiteral("&ldquo;%1&rdquo;").arg(html(label)),
                             html(block.summary));
    const HelpParts parts = helpParts(block.lines);
    // The margin is filled in before the text, so that a place marker within the help text is not
    // taken for one of this template's.
    const QString indented
        = QStringLiteral("<p style='margin-left:%1px; margin-top:0px; margin-bottom:2px'>%2</p>");
    if (!parts.text.isEmpty())
        entry += indented.arg(20).arg(html(parts.text));
    if (!parts.items.isEmpty()) {
        // Only a first word followed by two or more spaces is changed: "0  L2" keeps its gap as
        // two non-breaking spaces, while "0 L2" stays as it is.
        QStringList items;
        // An item's key and its text stand apart as on the page ("0  L2: ..."), which HTML
        // would close up.
        for (const QString &item : parts.items)
            items << html(item).replace(QRegularExpression(QStringLiteral("^(\\S+)  +")),
                                        QStringLiteral("\\1&nbsp;&nbsp;"));
        entry += indented.arg(40).arg(items.join(QStringLiteral("<br>")));
    }
    if (!parts.after.isEmpty())
        entry += indented.arg(20).arg(html(parts.after));
    return entry;
}

} // namespace

QHash<QString, QString> parameterLabels(const QObject *dialog) {
    QHash<QString, QString> labels;
    // Searches children at every depth. Objects without the two properties give empty strings and
    // are passed over.
    for (const QObject *editor : dialog->findChildren<QObject *>()) {
        const QString name = editor->property(kParameterProperty).toString();
        const QString label = editor->property(kParameterLabelProperty).toString();
        if (name.isEmpty() || label.isEmpty())
            continue;
        // Adds an empty entry for a new name, so it must stay below the check that skips editors
        // without a label.
        QString &known = labels[name];
        // Compares whole labels, not parts of the joined text: "Row" is still added to "Rows",
        // while editors labelled "Yes", "No" and "Yes" give "Yes / No".
        if (!known.split(QStringLiteral(" / ")).contains(label))
            known = known.isEmpty() ? label : known + QStringLiteral(" / ") + label;
    }
    return labels;
}

QString helpPageHtml(const QString &page, const QHash<QString, QString> &labels) {
    QString out;
    // Blocks come out in page order. Their text passes through html() before it is set between
    // tags, so a "<" in the help shows as written.
    for (const HelpBlock &block : helpPageBlocks(page)) {
        switch (block.kind) {
        case HelpBlock::Kind::Title:
            out += QStringLiteral("<h2>%1</h2>").arg(html(block.text()));
            break;
        case HelpBlock::Kind::Paragraph:
            if (block.lines.size() == 1 && block.text().endsWith(QLatin1Char(':')))
                out += QStringLiteral("<h3>%1</h3>").arg(html(block.text().chopped(1)));
            else
                out += QStringLiteral("<p>%1</p>").arg(html(block.text()));
            break;
        case HelpBlock::Kind::Parameter:
            out += parameterHtml(block, labels);
            break;
        }
    }
    return out;
}
