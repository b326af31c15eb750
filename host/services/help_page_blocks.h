// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's help page taken apart into what a host shows in its own way: the title, the
// paragraphs, and each parameter's entry.
#pragma once

#include <QString>
#include <QVector>

/// A line of a parameter's help, indented by how much deeper than the help's own lines it
/// starts (0 for running text, more for the parts of a list and their continuations).
struct HelpLine {
    int indent = 0;
    QString text;
};

struct HelpBlock {
    enum class Kind {
        Title,     ///< the page's first line, "KNN: the k nearest rows of every row"
        Paragraph, ///< running text: lines joins its lines with blanks
        Parameter, ///< "  NAME  (TYPE; default D; ALLOWED)" and its help lines
    };
    Kind kind = Kind::Paragraph;
    QString name;    ///< of a parameter
    QString summary; ///< of a parameter, without its parentheses: "integer; default 10; 1 to 255"
    QVector<HelpLine> lines;

    /// The paragraph's lines, or the running text of a parameter's first lines, in one line.
    QString text() const;
    /// Whether a parameter's summary calls it a list (set with --set-list on the command line).
    bool isList() const;
};

/// The blocks of page, as the help pages lay them out: the title, then paragraphs and parameter
/// entries, blank lines between them; an entry's help lines are indented by six blanks.
QVector<HelpBlock> helpPageBlocks(const QString &page);

/// The running text of lines (their first lines up to the first indented one) and each indented
/// part after it: a list item with its continuation lines joined. What a renderer shows in turn.
struct HelpParts {
    QString text;
    QVector<QString> items;
    QString after; ///< running text after the items
};
HelpParts helpParts(const QVector<HelpLine> &lines);
