// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/services/help_page_blocks.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Leading spaces of a parameter's help text. They are taken off the stored indent, so a line with
// 8 spaces is kept with indent 2.
constexpr int kHelpIndent = 6;

int indentOf(const QString &line) {
    int indent = 0;
    while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
        ++indent;
    return indent;
}

// Takes the half-open range [from, to); an empty range gives an empty string.
QString joined(const QVector<HelpLine> &lines, int from, int to) {
    QStringList texts;
    for (int i = from; i < to; ++i)
        texts << lines[i].text;
    return texts.join(QLatin1Char(' '));
}

} // namespace

QString HelpBlock::text() const {
    if (kind == Kind::Parameter)
        return helpParts(lines).text;
    return joined(lines, 0, int(lines.size()));
}

bool HelpBlock::isList() const { return summary.startsWith(QLatin1String("list")); }

QVector<HelpBlock> helpPageBlocks(const QString &page) {
    // Exactly two spaces, a name without whitespace, two spaces and a summary in parentheses that
    // closes the line: "  k  (integer)" gives the name k and the summary integer.
    static const QRegularExpression entry(QStringLiteral("^  (\\S+)  \\((.*)\\)$"));
    QVector<HelpBlock> blocks;
    // Points into blocks, whose storage may move on append, so it must be set again after each
    // append that leaves a block open.
    HelpBlock *open = nullptr; // the block the next line may continue
    const QStringList lines = page.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.trimmed().isEmpty()) {
            open = nullptr;
            continue;
        }
        // Only the page's very first line can be the title. It opens no block, so the next line
        // starts one of its own.
        if (i == 0) {
            blocks.append({HelpBlock::Kind::Title, {}, {}, {{0, line.trimmed()}}});
            continue;
        }
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch()) {
            blocks.append({HelpBlock::Kind::Parameter, match.captured(1), match.captured(2), {}});
            open = &blocks.last();
            continue;
        }
        const int indent = indentOf(line);
        // A line indented less than this ends the parameter's help and falls through to start a
        // paragraph.
        if (open && open->kind == HelpBlock::Kind::Parameter && indent >= kHelpIndent) {
            open->lines.append({indent - kHelpIndent, line.trimmed()});
            continue;
        }
        if (!open || open->kind != HelpBlock::Kind::Paragraph) {
            blocks.append({HelpBlock::Kind::Paragraph, {}, {}, {}});
            open = &blocks.last();
        }
        open->lines.append({0, line.trimmed()});
    }
    return blocks;
}

// Splits the lines into three runs. Indents 0, 2, 4, 2, 0 with texts a, b, c, d, e give the text
// "a", the items "b c" and "d", and "e" as after.
HelpParts helpParts(const QVector<HelpLine> &lines) {
    HelpParts parts;
    int i = 0;
    while (i < lines.size() && lines[i].indent == 0)
        ++i;
    parts.text = joined(lines, 0, i);
    // An item starts at the least indent of the indented lines; deeper ones continue it.
    int itemIndent = -1;
    while (i < lines.size() && lines[i].indent > 0) {
        // The first indented line always takes this branch, so items.last() below never meets an
        // empty list. A smaller indent later on lowers the level at which items start.
        if (itemIndent < 0 || lines[i].indent <= itemIndent) {
            itemIndent = lines[i].indent;
            parts.items.append(lines[i].text);
        } else {
            parts.items.last() += QLatin1Char(' ') + lines[i].text;
        }
        ++i;
    }
    // Everything from the next unindented line on goes here, even lines that are indented again.
    parts.after = joined(lines, i, int(lines.size()));
    return parts;
}
