// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/parameter_table.h"

#include <cmath>

namespace parameter_value {

namespace {

// Does the work on a single parameter value that depends on its type: default, load, save, log
// text and the check against the run's range. Each function gets a spec and a variant of pointers
// into the caller's parameters, so a write lands there directly. The pointer held must fit
// spec.type, since std::get throws on a mismatch. Loading leaves numbers outside the run's range
// alone; refusal later reports them and replaceForRun overwrites them. The numeric checks go
// through double, which holds every int exactly.
template <typename... F> struct Overloaded : F... { using F::operator()...; };
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

// Flags count as numeric, so write saves them through the integer branch.
bool isNumeric(ParameterType type) {
    return type != ParameterType::Text && type != ParameterType::Column
           && type != ParameterType::ColumnList;
}

// Texts and lists count as 0, so a range check on one of them tests 0. The overloads for exact
// pointer types win over the generic lambda.
double numberOf(ConstParameterValue value) {
    return std::visit(Overloaded{[](const QString *) { return 0.0; },
                                 [](const QStringList *) { return 0.0; },
                                 [](auto *number) { return double(*number); }},
                      value);
}

// Texts and lists stay untouched. The cast cuts a fraction towards zero, and the number must fit
// the type held. decltype(*held) is a reference, which decay_t strips to name the value type.
void setNumber(ParameterValue value, double number) {
    std::visit(
        Overloaded{[](QString *) {}, [](QStringList *) {}, [&](bool *flag) { *flag = number != 0; },
                   [&](auto *held) { *held = static_cast<std::decay_t<decltype(*held)>>(number); }},
        value);
}

ConstParameterValue constant(ParameterValue value) {
    return std::visit([](auto *held) { return ConstParameterValue(held); }, value);
}

// A bound or a replacement as the messages write it: integers in decimal, reals as "%g".
QString numberText(double number, ParameterType type) {
    // The cast keeps large integer bounds readable: 1000000 as a double would print as 1e+06.
    return type == ParameterType::Real ? QString::number(number)
                                       : QString::number(static_cast<long long>(number));
}

// Both bounds belong to the range. A NaN fails both comparisons, so it is outside even when
// neither side has a bound.
bool inRange(const ParameterSpec &spec, double number) {
    return number >= spec.runMinimum && number <= spec.runMaximum;
}

bool hasMaximum(const ParameterSpec &spec) { return std::isfinite(spec.runMaximum); }

const char *attributeText(const ParameterSpec &spec, const XMLNode &node) {
    const char *text = node.getAttribute(spec.name);
    if (!spec.alias)
        return text;
    // The alias is asked for too, so that a loader that reports the attributes nobody read does
    // not call it unknown when both are there.
    const char *other = node.getAttribute(spec.alias);
    // Only a null pointer passes over the name, so an empty value under it still wins over the
    // alias.
    return text ? text : other;
}

} // namespace

void setDefault(const ParameterSpec &spec, ParameterValue value) {
    std::visit(Overloaded{[&](QString *text) { *text = QString::fromUtf8(spec.textDefault); },
                          [](QStringList *list) { list->clear(); },
                          [&](auto *) { setNumber(value, spec.numberDefault); }},
               value);
}

void read(const ParameterSpec &spec, ParameterValue value, const XMLNode &node,
          AdjustedValues *adjusted) {
    // A list comes from the node itself, not from one attribute, so it is handled before the
    // lookup and its alias is never asked for.
    if (spec.type == ParameterType::ColumnList) {
        *std::get<QStringList *>(value) = fromXMLSL(node, spec.name);
        return;
    }
    const char *text = attributeText(spec, node);
    // What the run never reads is never worth a warning.
    const char *noted = spec.keptOnly ? nullptr : spec.name;
    // With null notes the readers below still convert the value but record nothing.
    AdjustedValues *notes = spec.keptOnly ? nullptr : adjusted;
    switch (spec.type) {
    case ParameterType::Integer:
        *std::get<int *>(value) = xmltoi(text, int(spec.numberDefault));
        break;
    case ParameterType::SignedByte:
        *std::get<signed char *>(value)
            = xmltoSignedByte(text, static_cast<signed char>(spec.numberDefault), noted, notes);
        break;
    case ParameterType::UnsignedByte:
        *std::get<unsigned char *>(value)
            = xmltoUnsignedByte(text, static_cast<unsigned char>(spec.numberDefault), noted, notes);
        break;
    case ParameterType::Flag:
        *std::get<bool *>(value) = xmltoFlag(text, spec.numberDefault != 0, noted, notes);
        break;
    case ParameterType::Real:
        *std::get<double *>(value) = xmltof(text, spec.numberDefault);
        break;
    case ParameterType::Text:
    case ParameterType::Column:
        *std::get<QString *>(value) = xmltoa(text, QString::fromUtf8(spec.textDefault));
        break;
    case ParameterType::ColumnList:
        break;
    }
}

void write(const ParameterSpec &spec, ConstParameterValue value, AttributeWriter &out) {
    if (spec.type == ParameterType::ColumnList)
        return; // the element's content
    if (!isNumeric(spec.type)) {
        const QString &text = *std::get<const QString *>(value);
        // Leaving out a default relies on read supplying the same one, so a changed default also
        // changes what elements saved without the attribute load as.
        if (spec.savedAlways || text != QString::fromUtf8(spec.textDefault))
            out.text(spec.name, text);
        return;
    }
    const double number = numberOf(value);
    if (!spec.savedAlways && number == spec.numberDefault)
        return;
    // 8-bit values and flags go out as decimal numbers, never as characters.
    if (spec.type == ParameterType::Real)
        out.real(spec.name, number);
    else
        out.integer(spec.name, static_cast<long long>(number));
}

// ParameterTable::forRun compares this text with AdjustedValue::used, so both must format alike: a
// true flag has to give "1" here because xmltoFlag notes "1".
QString text(ConstParameterValue value) {
    return std::visit(
        Overloaded{[](const QString *text) { return *text; },
                   [](const QStringList *list) { return list->join(QLatin1String(", ")); },
                   [](const bool *flag) { return QString::number(*flag ? 1 : 0); },
                   [](const double *real) { return QString::number(*real); },
                   [](auto *integer) { return QString::number(int(*integer)); }},
        value);
}

QString refusal(const ParameterSpec &spec, ConstParameterValue value, RefusalWording wording) {
    // The null string means accepted, and ParameterTable::refusals tests for it with isNull().
    if (spec.outOfRange != OutOfRange::Refused || inRange(spec, numberOf(value)))
        return QString();
    const QString name = QLatin1String(spec.name);
    const QString minimum = numberText(spec.runMinimum, spec.type);
    const QString given = text(value);
    if (!hasMaximum(spec))
        return wording == RefusalWording::Bare
                   ? QStringLiteral("\nERROR %1 must be at least %2").arg(name, minimum)
                   : QStringLiteral("\nERROR %1 must be at least %2, not %3")
                         .arg(name, minimum, given);
    const QString maximum = numberText(spec.runMaximum, spec.type);
    // For k = 0 with the range 1 to 255, Bare gives "k must be between 1 and 255" and the other
    // wording "k must be 1 to 255, not 0".
    return wording == RefusalWording::Bare
               ? QStringLiteral("\nERROR %1 must be between %2 and %3").arg(name, minimum, maximum)
               : QStringLiteral("\nERROR %1 must be %2 to %3, not %4")
                     .arg(name, minimum, maximum, given);
}

// Writes through value, which ParameterTable::forRun points into its own copy, so the operator's
// stored parameters keep what the user gave.
void replaceForRun(const ParameterSpec &spec, ParameterValue value) {
    if (spec.outOfRange != OutOfRange::RunsAtBound && spec.outOfRange != OutOfRange::RunsAsFallback)
        return;
    const double number = numberOf(constant(value));
    if (inRange(spec, number))
        return;
    const QString name = QLatin1String(spec.name);
    // Taken before setNumber overwrites the value, as the warning names the old one.
    const QString given = text(constant(value));
    const QString minimum = numberText(spec.runMinimum, spec.type);
    // The fallback need not be a bound, or even lie in the range; the warning shows fallbackText
    // instead of the number.
    if (spec.outOfRange == OutOfRange::RunsAsFallback) {
        warnValueReplaced(name, given,
                          QStringLiteral("not one of %1 to %2")
                              .arg(minimum, numberText(spec.runMaximum, spec.type)),
                          QLatin1String(spec.fallbackText));
        setNumber(value, spec.fallback);
        return;
    }
    // The nearest bound; a value that is not a number stays what it is, and says so.
    const double used = number < spec.runMinimum   ? spec.runMinimum
                        : number > spec.runMaximum ? spec.runMaximum
                                                   : number;
    // An int of 300 with the range 1 to 255 is "outside 1 to 255" and runs as 255. Without a
    // maximum, no number can be too large, so the text names the minimum alone.
    const QString why = hasMaximum(spec) ? QStringLiteral("outside %1 to %2")
                                               .arg(minimum, numberText(spec.runMaximum, spec.type))
                                         : QStringLiteral("below %1").arg(minimum);
    warnValueReplaced(name, given, why, numberText(used, spec.type));
    setNumber(value, used);
}

} // namespace parameter_value
