// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/parameter_xml.h"

#include "plugin/contract/main_ui.h"
#include "plugin/contract/xml_node.h"
#include "plugin/frame/xml_escaper.h"
#include "plugin/support/run_control.h"

#include <string>

// Writes attributes to a wide stream and reads saved 8-bit values and flags. writeName opens the
// quote and each public writer closes it after its value, so the two must stay paired. The readers
// note a value they had to change, and warnAdjustedValues later turns those notes into warnings.
void AttributeWriter::writeName(const char *name) {
    m_out << L' ';
    for (const char *c = name; *c; ++c)
        m_out << wchar_t(*c);
    m_out << L"='";
}

void AttributeWriter::text(const char *name, const QString &value) {
    writeName(name);
    m_out << xmlEscaper().toXML(value) << L'\'';
}

void AttributeWriter::integer(const char *name, long long value) {
    writeName(name);
    for (char c : std::to_string(value))
        m_out << wchar_t(c);
    m_out << L'\'';
}

void AttributeWriter::real(const char *name, double value) {
    writeName(name);
    for (char c : logNumber(value))
        m_out << wchar_t(c);
    m_out << L'\'';
}

signed char xmltoSignedByte(const char *text, signed char defaultValue, const char *name,
                            AdjustedValues *adjusted) {
    const int read = xmltoi(text, defaultValue);
    // The low byte is reinterpreted as signed: 200 becomes -56 and 300 becomes 44.
    const auto value = static_cast<signed char>(static_cast<unsigned char>(read & 0xff));
    // Both sides compare as int, so -1 passes unnoted while 200 against -56 is noted.
    if (read != value && adjusted)
        adjusted->append({QString::fromUtf8(name), QString::number(read), QString::number(value)});
    return value;
}

unsigned char xmltoUnsignedByte(const char *text, unsigned char defaultValue, const char *name,
                                AdjustedValues *adjusted) {
    const int read = xmltoi(text, defaultValue);
    // Negative numbers wrap too: -1 becomes 255 and is noted.
    const auto value = static_cast<unsigned char>(read & 0xff);
    if (read != value && adjusted)
        adjusted->append({QString::fromUtf8(name), QString::number(read), QString::number(value)});
    return value;
}

bool xmltoFlag(const char *text, bool defaultValue, const char *name, AdjustedValues *adjusted) {
    const int read = xmltob(text, defaultValue ? 1 : 0);
    // A 2 is noted as given "2", used "1", the text parameter_value::text gives for true.
    if (read != 0 && read != 1 && adjusted)
        adjusted->append({QString::fromUtf8(name), QString::number(read), QStringLiteral("1")});
    return read != 0;
}

void warnValueReplaced(const QString &name, const QString &given, const QString &why,
                       const QString &used) {
    MainUI::addLog(MainUI::Warning,
                   QStringLiteral("%1 is %2, %3; the run uses %4").arg(name, given, why, used));
}
