// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/man_page.h"

#include "host/services/help_page_blocks.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Turns the usage text and the operators' help pages into one roff document, appended piece by
// piece to a single string. manPage() writes the title and name, copies the indented usage lines
// into the synopsis, then feeds the remaining lines to a UsageWriter. That writer holds one item
// or paragraph at a time and puts it out when the next one starts, so its end() must follow the
// last line or the text still held is lost. The operators' pages come last, split into blocks by
// helpPageBlocks(). Text from the inputs passes through roffText() on its way in.
int indentOf(const QString &line) {
    int indent = 0;
    while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
        ++indent;
    return indent;
}

bool isHeader(const QString &line) {
    return !line.isEmpty() && !line.at(0).isSpace() && line.endsWith(QLatin1Char(':'));
}

// The usage text, section by section. Each term ("--in PIN=FILE", "0") opens an item whose text
// runs on in the lines indented to its text's column; other lines are running text.
class UsageWriter {
public:
    explicit UsageWriter(QString *out) : m_out(*out) {}

    void line(const QString &line) {
        // The term ends at the first run of two or more blanks, so single blanks stay inside it: "
        // --in PIN=FILE   Reads it" splits into "--in PIN=FILE", three blanks and "Reads it".
        static const QRegularExpression term(QStringLiteral("^  (\\S(?:.*?\\S)?)( {2,})(\\S.*)$"));
        // A term with no text on its own line must begin with a hyphen; otherwise a line two
        // blanks in is running text.
        static const QRegularExpression termAlone(QStringLiteral("^  (-\\S.*)$"));
        const int indent = indentOf(line);
        if (line.trimmed().isEmpty()) {
            end();
            return;
        }
        if (isHeader(line)) {
            end();
            header(line.chopped(1));
            return;
        }
        // The column must match exactly: a line indented more or less than the item's text closes
        // the item further down.
        if (m_item && indent == m_itemColumn) {
            m_text << line.trimmed();
            return;
        }
        const QRegularExpressionMatch match = term.match(line);
        const QRegularExpressionMatch alone = termAlone.match(line);
        if (indent == 2 && (match.hasMatch() || alone.hasMatch())) {
            end();
            m_item = true;
            m_term = match.hasMatch() ? match.captured(1) : alone.captured(1);
            // For "  0  done" this is 2 + 1 + 2 = 5, so lines indented by five blanks continue the
            // item.
            m_itemColumn = match.hasMatch()
                               ? 2 + int(match.captured(1).size() + match.captured(2).size())
                               : 2 + int(alone.captured(1).size());
            if (match.hasMatch())
                m_text << match.captured(3);
            else
                m_itemColumn = -1; // its text comes on the lines after, at their own column
            return;
        }
        // The first deeper line after a lone term sets the column that later lines must match.
        if (m_item && m_itemColumn < 0 && indent > 2) {
            m_itemColumn = indent;
            m_text << line.trimmed();
            return;
        }
        // Only an item is closed here. Successive running lines gather in m_text and become one
        // paragraph.
        if (m_item)
            end();
        m_text << line.trimmed();
    }
    // Writes out what is held and resets. With nothing held it does nothing, so repeated blank
    // lines leave no empty paragraphs; a term without text is still written.
    void end() {
        if (m_text.isEmpty() && !m_item)
            return;
        if (m_item)
            m_out += QStringLiteral(".TP\n.B ") + roffText(m_term) + QLatin1Char('\n');
        else
            m_out += QStringLiteral(".PP\n");
        m_out += roffText(m_text.join(QLatin1Char(' '))) + QLatin1Char('\n');
        m_text.clear();
        m_item = false;
    }

private:
    void header(const QString &title) {
        if (title == QLatin1String("Exit codes")) {
            m_out += QStringLiteral(".SH \"EXIT STATUS\"\n");
            return;
        }
        // The OPTIONS heading is written once, before the first titled group, and each group
        // becomes a subsection.
        if (!m_inOptions) {
            m_out += QStringLiteral(".SH OPTIONS\n");
            m_inOptions = true;
        }
        m_out += QStringLiteral(".SS \"") + roffText(title) + QStringLiteral("\"\n");
    }

    // The caller's string, which must outlive the writer.
    QString &m_out;
    QStringList m_text;
    bool m_item = false;
    QString m_term;
    // Negative while the text's column is still unknown; read only while m_item is set.
    int m_itemColumn = -1;
    bool m_inOptions = false;
};

void writeOperator(const OperatorPage &op, QString &out) {
    out += QStringLiteral(".SS ") + roffText(op.name) + QLatin1Char('\n');
    for (const HelpBlock &block : helpPageBlocks(op.page)) {
        switch (block.kind) {
        case HelpBlock::Kind::Title:
        case HelpBlock::Kind::Paragraph:
            out += QStringLiteral(".PP\n") + roffText(block.text()) + QLatin1Char('\n');
            break;
        case HelpBlock::Kind::Parameter: {
            const HelpParts parts = helpParts(block.lines);
            // The line after .TP is the hanging tag and what follows is its indented body; each
            // .br keeps the next piece on a line of its own.
            out += QStringLiteral(".TP\n.B ") + roffText(block.name) + QStringLiteral("\n(")
                   + roffText(block.summary) + QStringLiteral(")\n.br\n") + roffText(parts.text)
                   + QLatin1Char('\n');
            for (const QString &item : parts.items)
                out += QStringLiteral(".br\n") + roffText(item) + QLatin1Char('\n');
            if (!parts.after.isEmpty())
                out += QStringLiteral(".br\n") + roffText(parts.after) + QLatin1Char('\n');
            break;
        }
        }
    }
}

} // namespace

QString roffText(const QString &text) {
    QString escaped = text;
    // Backslashes go first, because the later steps insert backslashes that must not be escaped
    // again: "a-b" has to end as "a\-b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    escaped.replace(QLatin1Char('-'), QLatin1String("\\-"));
    // roff takes a line starting with a dot or a quote as a request. Only the start of the string
    // is checked, so text should be a single line.
    if (escaped.startsWith(QLatin1Char('.')) || escaped.startsWith(QLatin1Char('\'')))
        escaped.prepend(QLatin1String("\\&"));
    return escaped;
}

QString manPage(const QString &usage, const QString &version,
                const QVector<OperatorPage> &operators) {
    QString out
        = QStringLiteral(".TH KORALITH\\-RUN 1 \"\" \"koralith\\-run %1\" \"User Commands\"\n"
                         ".SH NAME\n"
                         "koralith\\-run \\- run an operator of the Koralith plug-in "
                         "module on CSV files\n")
              .arg(roffText(version));
    QStringList lines = usage.split(QLatin1Char('\n'));
    // The usage lines are the synopsis; the paragraph after them the description.
    int i = 0;
    // Without this first line i stays 0 and the whole text goes to the description.
    if (!lines.isEmpty() && lines[0] == QLatin1String("Usage:")) {
        out += QStringLiteral(".SH SYNOPSIS\n.nf\n");
        // Stops at the first line without indent, blank ones included, and leaves it to the
        // writer.
        for (i = 1; i < lines.size() && indentOf(lines[i]) > 0; ++i)
            out += roffText(lines[i].trimmed()) + QLatin1Char('\n');
        out += QStringLiteral(".fi\n");
    }
    out += QStringLiteral(".SH DESCRIPTION\n");
    UsageWriter writer(&out);
    for (; i < lines.size(); ++i)
        writer.line(lines[i]);
    writer.end();

    out += QStringLiteral(".SH OPERATORS\n.PP\nThe help page of each operator of the module, as "
                          "OPERATOR \\-\\-help prints it. A parameter is set with \\-\\-set "
                          "NAME=VALUE, a list with \\-\\-set\\-list NAME=A,B,C.\n");
    for (const OperatorPage &op : operators)
        writeOperator(op, out);
    return out;
}
