// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/parameter_help.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace {

// Turns a parameter's table entry into the texts a user reads: a one-line summary, an HTML tooltip
// and a plain-text help entry. Tooltip and help entry both embed parameterSummary(), so type,
// default and allowed values agree between them. expandHelpPage() puts the entries into a page
// template and insists that page and table match: an unknown, repeated or missing name produces an
// error text and a null QString.
const QLatin1String kPlaceholder("@parameter ");

QString typeWord(ParameterType type) {
    switch (type) {
    case ParameterType::Flag:
        return QStringLiteral("flag");
    case ParameterType::Real:
        return QStringLiteral("real");
    case ParameterType::Text:
        return QStringLiteral("text");
    case ParameterType::Column:
        return QStringLiteral("column name");
    case ParameterType::ColumnList:
        return QStringLiteral("list of column names");
    // The remaining integer types, bytes included, share this word; allowedText() tells the byte
    // ranges apart.
    default:
        return QStringLiteral("integer");
    }
}

QString number(double value, ParameterType type) {
    // Reals get six significant digits, so 1234567 reads 1.23457e+06; the other types are cut to
    // whole numbers and print in full.
    return type == ParameterType::Real ? QString::number(value)
                                       : QString::number(static_cast<long long>(value));
}

QString defaultText(const ParameterSpec &spec) {
    switch (spec.type) {
    case ParameterType::ColumnList:
        return QStringLiteral("empty");
    case ParameterType::Text:
    case ParameterType::Column:
        // textDefault must not be null for these types, as its first character is read to
        // recognise an empty default.
        return *spec.textDefault ? QString::fromUtf8(spec.textDefault) : QStringLiteral("none");
    default:
        return number(spec.numberDefault, spec.type);
    }
}

// What the page says the parameter may hold: its own words, else the range the run accepts, else
// what its type holds.
QString allowedText(const ParameterSpec &spec) {
    // The order sets the precedence: explicit wording wins over the run's range, and that range
    // over the limits of a byte type.
    if (spec.allowed)
        return QString::fromUtf8(spec.allowed);
    if (spec.type == ParameterType::Flag)
        return QStringLiteral("0 or 1");
    if (spec.hasRunRange()) {
        const QString minimum = number(spec.runMinimum, spec.type);
        // An infinite maximum means no upper bound: minimum 1 reads "1 or more", and with maximum
        // 10 "1 to 10".
        return std::isfinite(spec.runMaximum)
                   ? QStringLiteral("%1 to %2").arg(minimum, number(spec.runMaximum, spec.type))
                   : minimum + QStringLiteral(" or more");
    }
    if (spec.type == ParameterType::UnsignedByte)
        return QStringLiteral("0 to 255");
    if (spec.type == ParameterType::SignedByte)
        return QStringLiteral("-128 to 127");
    return QStringLiteral("any");
}

// Flags count as numeric here, since their default is a number too.
bool isNumeric(ParameterType type) {
    return type != ParameterType::Text && type != ParameterType::Column
           && type != ParameterType::ColumnList;
}

QString escaped(const QString &text) { return text.toHtmlEscaped(); }

// The help's running text in paragraphs, and its indented lines (the parts of a list) each on
// a line of its own, the deeper ones continuing the part above them.
QString helpHtml(const QString &help) {
    QStringList paragraphs;
    QString running;
    QStringList parts;
    // Indent of the part being collected; -1 while no list is open.
    int partIndent = -1;
    const auto endRunning = [&] {
        if (!running.isEmpty())
            paragraphs << QStringLiteral("<p>") + escaped(running) + QStringLiteral("</p>");
        running.clear();
    };
    const auto endParts = [&] {
        if (!parts.isEmpty())
            paragraphs << QStringLiteral("<p style='margin-left:1em'>")
                              + parts.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
        parts.clear();
        partIndent = -1;
    };
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        qsizetype indent = 0;
        while (indent < line.size() && line.at(indent) == QLatin1Char(' '))
            ++indent;
        const QString text = line.trimmed();
        // An unindented line closes an open list and joins the running text. An empty line also
        // lands here and adds at most a space, so only a list splits the text into paragraphs.
        if (indent == 0) {
            endParts();
            running += (running.isEmpty() ? QString() : QStringLiteral(" ")) + text;
        } else if (partIndent < 0 || indent <= partIndent) {
            // Indents of 2, 4 and 2 give two parts: the first line opens the list, the second
            // continues it, and the third, no deeper than the current part, starts a new one.
            endRunning();
            partIndent = int(indent);
            parts << escaped(text);
        } else {
            parts.last() += QLatin1Char(' ') + escaped(text);
        }
    }
    // At most one of the two still holds text, because starting either kind flushes the other.
    endRunning();
    endParts();
    return paragraphs.join(QString());
}

} // namespace

QString parameterSummary(const ParameterSpec &spec) {
    // One arg() call takes all three texts, so a "%2" inside one of them stays as written; chained
    // calls would replace it.
    return QStringLiteral("%1; default %2; %3")
        .arg(typeWord(spec.type), defaultText(spec), allowedText(spec));
}

QString parameterTooltip(const ParameterSpec &spec) {
    QString tip = QStringLiteral("<p><b>%1</b> (%2)</p>")
                      .arg(escaped(QString::fromUtf8(spec.name)), escaped(parameterSummary(spec)))
                  + helpHtml(QString::fromUtf8(spec.help));
    // A default the box cannot show: the box shows its bound, and the run keeps the default
    // until the box is edited.
    const DialogRange &box = spec.dialog;
    // The default is in the run's units and the box's bounds in its own: with scale 100, a default
    // of 0.05 is compared as 5. For a box of 1 to 100 with scale 1, a default of 0 adds the note
    // that the box shows 1. A box whose maximum does not exceed its minimum is taken to have no
    // range, and gets no note.
    const double shown = spec.numberDefault * box.scale;
    if (isNumeric(spec.type) && box.maximum > box.minimum
        && (shown < box.minimum || shown > box.maximum))
        tip += QStringLiteral("<p>The box cannot show the default %1 and shows %2; until the box "
                              "is edited, the run uses %1.</p>")
                   .arg(number(spec.numberDefault, spec.type),
                        number(shown < box.minimum ? box.minimum : box.maximum,
                               box.decimals > 0 ? ParameterType::Real : ParameterType::Integer));
    return tip;
}

QString parameterHelpEntry(const ParameterSpec &spec, bool alias) {
    const QString name = QString::fromUtf8(spec.name);
    QString entry = QStringLiteral("  %1  (%2)\n")
                        .arg(alias ? QString::fromUtf8(spec.alias) : name, parameterSummary(spec));
    const QString help
        = alias ? QStringLiteral("The same as %1, the name older elements saved it under; %1 "
                                 "wins when both are given.")
                      .arg(name)
                : QString::fromUtf8(spec.help);
    // The fixed indent comes on top of each line's own, so lists in the help keep their shape.
    for (const QString &line : help.split(QLatin1Char('\n')))
        entry += QStringLiteral("      ") + line + QLatin1Char('\n');
    return entry;
}

QString expandHelpPage(const QString &pageTemplate, const QVector<const ParameterSpec *> &specs,
                       QString *error) {
    struct Entry {
        QString text;
        bool placed = false;
    };
    QHash<QString, Entry> entries;
    QStringList names; // in the table's order, for the error
    for (const ParameterSpec *spec : specs) {
        names << QString::fromUtf8(spec->name);
        // Name and alias are separate keys, so a page needs a placeholder line for each of them.
        entries.insert(names.last(), {parameterHelpEntry(*spec)});
        if (spec->alias) {
            names << QString::fromUtf8(spec->alias);
            entries.insert(names.last(), {parameterHelpEntry(*spec, true)});
        }
    }
    QStringList lines = pageTemplate.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // The marker counts only at the very start of a line, its trailing blank included; an
        // indented one stays ordinary text.
        if (!line.startsWith(kPlaceholder))
            continue;
        const QString name = line.mid(kPlaceholder.size()).trimmed();
        auto found = entries.find(name);
        // The first unknown or repeated name ends the expansion. error is written without a null
        // check, so callers must pass a string; on success it is left untouched.
        if (found == entries.end() || found->placed) {
            *error = found == entries.end()
                         ? QStringLiteral("the page names '%1', which is no parameter").arg(name)
                         : QStringLiteral("the page names '%1' twice").arg(name);
            return QString();
        }
        found->placed = true;
        line = found->text;
        line.chop(1); // the line break comes back when the lines are joined
    }
    // Missing names are gathered first, so a single error lists them all, in table order rather
    // than the hash's arbitrary one.
    QStringList missing;
    for (const QString &name : names) {
        if (!entries[name].placed)
            missing << name;
    }
    if (!missing.isEmpty()) {
        *error
            = QStringLiteral("the page has no entry for %1").arg(missing.join(QLatin1String(", ")));
        return QString();
    }
    return lines.join(QLatin1Char('\n'));
}
