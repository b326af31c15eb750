// SPDX-License-Identifier: LicenseRef-Koralith
// An operator's parameters declared once, as a table of records that loading, saving, the run's
// start, the dialog and the help page all walk.
#pragma once

#include "plugin/contract/xml_node.h"
#include "plugin/frame/parameter_xml.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <limits>
#include <ostream>
#include <utility>
#include <variant>

/// How a parameter is held, read and written.
enum class ParameterType {
    Integer,      ///< int, written in decimal
    SignedByte,   ///< signed char: the low eight bits of the integer read
    UnsignedByte, ///< unsigned char: the same, unsigned
    Flag,         ///< bool, written as 0 or 1; any other number reads as true
    Real,         ///< double, written with six significant digits
    Text,         ///< QString
    Column,       ///< QString naming a column of an input pin
    ColumnList,   ///< QStringList of column names, written as the element's content
};

/// What a run does with a value outside the range it accepts.
enum class OutOfRange {
    Tolerated,      ///< nothing: the run copes with any value; the range says what makes sense
    Refused,        ///< the run does not start, and says why
    RunsAtBound,    ///< the run uses the nearest bound instead, with a warning
    RunsAsFallback, ///< the run uses the record's fallback value instead, with a warning
};

/// How refusals word themselves; each operator keeps the wording its users know.
enum class RefusalWording {
    Bare,           ///< "k must be between 1 and 255", "m must be at least 1"
    NamingTheValue, ///< "algo must be 0 to 3, not 7", "nIter must be at least 1, not 0"
};

/// The range of a box of the operator's dialog, in the box's unit.
struct DialogRange {
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    int decimals = 0; ///< for a box of reals
    double scale = 1; ///< the box shows the value times scale (100: a percentage)
};

/// Everything about one parameter but where the parameter struct keeps it.
struct ParameterSpec {
    const char *name = "";       ///< the attribute, as saved and as the help page names it
    const char *alias = nullptr; ///< a second name accepted on load; name wins when both are there
    ParameterType type = ParameterType::Integer;
    double numberDefault = 0;     ///< of the numeric types and flags
    const char *textDefault = ""; ///< of texts and columns (UTF-8); lists start empty
    int readPosition = 0;         ///< where loading asks for it (1 first)
    int savePosition = 0;         ///< where saving writes it (1 first; 0: element content)
    bool savedAlways = false;     ///< also at its default
    bool keptOnly = false;        ///< kept and saved, but no run reads it
    double runMinimum = -std::numeric_limits<double>::infinity();
    double runMaximum = std::numeric_limits<double>::infinity();
    OutOfRange outOfRange = OutOfRange::Tolerated;
    double fallback = 0;           ///< with RunsAsFallback: the value the run uses
    const char *fallbackText = ""; ///< and how the warning names it
    DialogRange dialog;
    /// The values the help page allows, where the run range does not say it (columns, texts,
    /// or a range the page words its own way).
    const char *allowed = nullptr;
    /// What the parameter means, as the help page shows it: one line per line of the page (the
    /// page indents them), a deeper indented line a part of a list. Also meant for tooltips and
    /// docstrings, which may join the lines.
    const char *help = "";

    bool hasRunRange() const {
        return runMinimum > -std::numeric_limits<double>::infinity()
               || runMaximum < std::numeric_limits<double>::infinity();
    }
};

/// Where a parameter struct keeps one parameter's value.
using ParameterValue = std::variant<int *, signed char *, unsigned char *, bool *, double *,
                                    QString *, QStringList *>;
using ConstParameterValue
    = std::variant<const int *, const signed char *, const unsigned char *, const bool *,
                   const double *, const QString *, const QStringList *>;

// The work on one value, alike for every operator (parameter_table.cpp).
namespace parameter_value {
void setDefault(const ParameterSpec &spec, ParameterValue value);
/// Reads the attribute (or its alias) of node into value; 8-bit values and flags that the value
/// cannot hold are noted in *adjusted unless the parameter is kept only.
void read(const ParameterSpec &spec, ParameterValue value, const XMLNode &node,
          AdjustedValues *adjusted);
/// Writes the attribute, unless it is at its default and not always saved.
void write(const ParameterSpec &spec, ConstParameterValue value, AttributeWriter &out);
/// The value as the log writes it.
QString text(ConstParameterValue value);
/// The error that refuses the value, or a null QString when the value is accepted.
QString refusal(const ParameterSpec &spec, ConstParameterValue value, RefusalWording wording);
/// Replaces a value outside the run's range (RunsAtBound, RunsAsFallback) by what the run uses,
/// with the warning that says so.
void replaceForRun(const ParameterSpec &spec, ParameterValue value);
} // namespace parameter_value

/// One row of an operator's parameter table: a ParameterSpec and the member of P that holds the
/// value. Made by the typed makers and completed by the setters, which return the record:
///
///     Record::integer("k", &KnnParameters::k, 10).readAt(1).savedAt(11)
///         .runAccepts(1, 255, OutOfRange::Refused).dialog(2, 999999999)
///         .help("How many neighbours every row gets.")
template <typename P> class ParameterRecord {
public:
    using Member = std::variant<int P::*, signed char P::*, unsigned char P::*, bool P::*,
                                double P::*, QString P::*, QStringList P::*>;

    static ParameterRecord integer(const char *name, int P::*member, int byDefault) {
        return ParameterRecord(name, ParameterType::Integer, member, byDefault);
    }
    static ParameterRecord signedByte(const char *name, signed char P::*member,
                                      signed char byDefault) {
        return ParameterRecord(name, ParameterType::SignedByte, member, byDefault);
    }
    static ParameterRecord unsignedByte(const char *name, unsigned char P::*member,
                                        unsigned char byDefault) {
        return ParameterRecord(name, ParameterType::UnsignedByte, member, byDefault);
    }
    static ParameterRecord flag(const char *name, bool P::*member, bool byDefault) {
        return ParameterRecord(name, ParameterType::Flag, member, byDefault ? 1 : 0);
    }
    static ParameterRecord real(const char *name, double P::*member, double byDefault) {
        return ParameterRecord(name, ParameterType::Real, member, byDefault);
    }
    static ParameterRecord text(const char *name, QString P::*member, const char *byDefault) {
        return ParameterRecord(name, ParameterType::Text, member, byDefault);
    }
    static ParameterRecord column(const char *name, QString P::*member,
                                  const char *byDefault = "") {
        return ParameterRecord(name, ParameterType::Column, member, byDefault);
    }
    static ParameterRecord columnList(const char *name, QStringList P::*member) {
        return ParameterRecord(name, ParameterType::ColumnList, member, "");
    }

    ParameterRecord &alsoReadAs(const char *alias) {
        m_spec.alias = alias;
        return *this;
    }
    ParameterRecord &readAt(int position) {
        m_spec.readPosition = position;
        return *this;
    }
    /// Saved at position unless it holds its default.
    ParameterRecord &savedAt(int position) {
        m_spec.savePosition = position;
        return *this;
    }
    ParameterRecord &alwaysSavedAt(int position) {
        m_spec.savePosition = position;
        m_spec.savedAlways = true;
        return *this;
    }
    ParameterRecord &keptOnly() {
        m_spec.keptOnly = true;
        return *this;
    }
    /// The values the run accepts; use an infinity for a side without a bound.
    ParameterRecord &runAccepts(double minimum, double maximum, OutOfRange outside) {
        m_spec.runMinimum = minimum;
        m_spec.runMaximum = maximum;
        m_spec.outOfRange = outside;
        return *this;
    }
    ParameterRecord &runAcceptsAtLeast(double minimum, OutOfRange outside) {
        return runAccepts(minimum, std::numeric_limits<double>::infinity(), outside);
    }
    /// Values outside [minimum, maximum] run as fallback, which the warning calls fallbackText.
    ParameterRecord &runAcceptsOr(double minimum, double maximum, double fallback,
                                  const char *fallbackText) {
        m_spec.fallback = fallback;
        m_spec.fallbackText = fallbackText;
        return runAccepts(minimum, maximum, OutOfRange::RunsAsFallback);
    }
    /// The run reads the parameter only when used(parameters) holds; else it checks nothing.
    ParameterRecord &usedWhen(bool (*used)(const P &)) {
        m_usedWhen = used;
        return *this;
    }
    ParameterRecord &dialog(double minimum, double maximum, double step = 1, int decimals = 0) {
        m_spec.dialog = {minimum, maximum, step, decimals, m_spec.dialog.scale};
        return *this;
    }
    /// The dialog's box shows the value times scale; its range is in the box's unit.
    ParameterRecord &dialogScale(double scale) {
        m_spec.dialog.scale = scale;
        return *this;
    }
    ParameterRecord &allowed(const char *text) {
        m_spec.allowed = text;
        return *this;
    }
    ParameterRecord &help(const char *text) {
        m_spec.help = text;
        return *this;
    }

    const ParameterSpec &spec() const { return m_spec; }
    bool holds(Member member) const { return m_member == member; }
    bool usedBy(const P &parameters) const { return !m_usedWhen || m_usedWhen(parameters); }
    ParameterValue value(P &parameters) const {
        return std::visit([&](auto member) { return ParameterValue(&(parameters.*member)); },
                          m_member);
    }
    ConstParameterValue value(const P &parameters) const {
        return std::visit([&](auto member) { return ConstParameterValue(&(parameters.*member)); },
                          m_member);
    }

private:
    ParameterRecord(const char *name, ParameterType type, Member member, double numberDefault)
        : m_member(member) {
        m_spec.name = name;
        m_spec.type = type;
        m_spec.numberDefault = numberDefault;
    }
    ParameterRecord(const char *name, ParameterType type, Member member, const char *textDefault)
        : m_member(member) {
        m_spec.name = name;
        m_spec.type = type;
        m_spec.textDefault = textDefault;
    }

    ParameterSpec m_spec;
    Member m_member;
    bool (*m_usedWhen)(const P &) = nullptr;
};

/// The parameters of one operator, held in a P, as its records declare them. The records' order
/// is the order in which the run checks them; loading and saving keep the element's own orders
/// (each record's read and save positions). Loading keeps what the element holds (no clamping);
/// the run's start refuses or replaces what it cannot use.
template <typename P> class ParameterTable {
public:
    ParameterTable(RefusalWording wording, QVector<ParameterRecord<P>> records)
        : m_wording(wording), m_records(std::move(records)) {}

    const QVector<ParameterRecord<P>> &records() const { return m_records; }
    /// The record of member; every member of P has one.
    const ParameterSpec &spec(typename ParameterRecord<P>::Member member) const {
        return std::find_if(m_records.cbegin(), m_records.cend(),
                            [&](const ParameterRecord<P> &r) { return r.holds(member); })
            ->spec();
    }

    /// Puts every parameter of parameters at its default.
    void setDefaults(P &parameters) const {
        for (const ParameterRecord<P> &record : m_records)
            parameter_value::setDefault(record.spec(), record.value(parameters));
    }
    /// The parameters node holds, in the read order; a missing attribute gives the default.
    P read(const XMLNode &node, AdjustedValues *adjusted = nullptr) const {
        P parameters;
        for (const ParameterRecord<P> *record : inOrder(&ParameterSpec::readPosition))
            parameter_value::read(record->spec(), record->value(parameters), node, adjusted);
        return parameters;
    }
    /// The attributes of parameters (each a blank, the name, =', the value and '), in the save
    /// order; the lists are the element's content, written by writeContent.
    void writeAttributes(const P &parameters, std::wostream &out) const {
        AttributeWriter writer(out);
        for (const ParameterRecord<P> *record : inOrder(&ParameterSpec::savePosition)) {
            if (record->spec().savePosition > 0)
                parameter_value::write(record->spec(), record->value(parameters), writer);
        }
    }
    void writeContent(const P &parameters, std::wostream &out) const {
        for (const ParameterRecord<P> &record : m_records) {
            if (record.spec().type == ParameterType::ColumnList)
                toXML(*std::get<const QStringList *>(record.value(parameters)), out);
        }
    }
    /// The errors that refuse the run: one for each Refused parameter the run uses whose value
    /// lies outside the range, in the records' order.
    QStringList refusals(const P &parameters) const {
        QStringList errors;
        for (const ParameterRecord<P> &record : m_records) {
            if (!record.usedBy(parameters))
                continue;
            const QString error
                = parameter_value::refusal(record.spec(), record.value(parameters), m_wording);
            if (!error.isNull())
                errors << error;
        }
        return errors;
    }
    /// The parameters the run uses: first a warning for every adjusted value the parameter still
    /// holds, then, in the records' order, every value outside the range that the run replaces
    /// is replaced, with its warning.
    P forRun(const P &parameters, const AdjustedValues &adjusted) const {
        warnAdjustedValues(adjusted,
                           [&](const QString &name) { return valueText(parameters, name); });
        P used = parameters;
        for (const ParameterRecord<P> &record : m_records) {
            if (record.usedBy(parameters))
                parameter_value::replaceForRun(record.spec(), record.value(used));
        }
        return used;
    }

private:
    /// The current value of the parameter called name, as text; a null QString for none.
    QString valueText(const P &parameters, const QString &name) const {
        for (const ParameterRecord<P> &record : m_records) {
            if (name == QLatin1String(record.spec().name))
                return parameter_value::text(record.value(parameters));
        }
        return QString();
    }
    QVector<const ParameterRecord<P> *> inOrder(int ParameterSpec::*position) const {
        QVector<const ParameterRecord<P> *> ordered;
        for (const ParameterRecord<P> &record : m_records)
            ordered.append(&record);
        std::stable_sort(ordered.begin(), ordered.end(), [&](auto *a, auto *b) {
            return a->spec().*position < b->spec().*position;
        });
        return ordered;
    }

    RefusalWording m_wording;
    QVector<ParameterRecord<P>> m_records;
};
