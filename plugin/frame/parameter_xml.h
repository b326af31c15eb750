// SPDX-License-Identifier: LicenseRef-Koralith
// Reading and writing the attributes of an operator's saved element, alike in every operator.
#pragma once

#include <QString>
#include <QVector>

#include <ostream>

/// Writes attributes as the element format wants them: a blank, the name, =', the value and '.
/// Numbers are formatted here rather than by the stream, whose locale may group digits or use a
/// decimal comma: integers in decimal, doubles in the general format with six significant digits
/// ("%g"). Texts are escaped with the module's one escaping tool.
class AttributeWriter {
public:
    explicit AttributeWriter(std::wostream &out) : m_out(out) {}

    // name: an ASCII attribute name.
    void text(const char *name, const QString &value);
    void integer(const char *name, long long value);
    void real(const char *name, double value);

private:
    void writeName(const char *name);

    std::wostream &m_out;
};

/// A saved value that a parameter cannot hold as it is, replaced on loading by the value the
/// parameter falls back to (the low eight bits of an 8-bit parameter, true for a flag other than
/// 0 or 1). The run says so while the parameter still holds the replacement.
struct AdjustedValue {
    QString name;
    QString given; ///< as the element holds it
    QString used;  ///< as the parameter holds it after loading
};
using AdjustedValues = QVector<AdjustedValue>;

/// An 8-bit parameter: the low eight bits of the integer attribute, the default when it is
/// missing. A value beyond eight bits is noted in *adjusted under name.
signed char xmltoSignedByte(const char *text, signed char defaultValue, const char *name = nullptr,
                            AdjustedValues *adjusted = nullptr);
unsigned char xmltoUnsignedByte(const char *text, unsigned char defaultValue,
                                const char *name = nullptr, AdjustedValues *adjusted = nullptr);
/// A flag: any non-zero value is true. A value other than 0 and 1 is noted in *adjusted.
bool xmltoFlag(const char *text, bool defaultValue, const char *name, AdjustedValues *adjusted);

/// Logs the warning that a run uses another value than the one given: "NAME is GIVEN, WHY; the
/// run uses USED".
void warnValueReplaced(const QString &name, const QString &given, const QString &why,
                       const QString &used);
/// Warns, for every adjusted value whose parameter still holds the replacement, that the run uses
/// it; currentText(name) gives a parameter's value as text.
template <typename CurrentText>
void warnAdjustedValues(const AdjustedValues &adjusted, CurrentText currentText) {
    for (const AdjustedValue &value : adjusted) {
        if (currentText(value.name) == value.used)
            warnValueReplaced(value.name, value.given, QStringLiteral("which it cannot hold"),
                              value.used);
    }
}
