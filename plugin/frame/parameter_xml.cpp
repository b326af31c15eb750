// SPDX-License-Identifier: LicenseRef-Koralith
#include "parameter_xml.h"

#include "run_control.h"
#include "xml_escaper.h"
#include "xml_node.h"

#include <string>

namespace {

void writeAscii(std::wostream &out, const wchar_t *name, const std::string &value) {
    out << L' ' << name << L"='";
    for (char c : value)
        out << wchar_t(c);
    out << L'\'';
}

} // namespace

void AttributeWriter::text(const wchar_t *name, const QString &value) {
    m_out << L' ' << name << L"='" << xmlEscaper().toXML(value) << L'\'';
}

void AttributeWriter::integer(const wchar_t *name, long long value) {
    writeAscii(m_out, name, std::to_string(value));
}

void AttributeWriter::real(const wchar_t *name, double value) {
    writeAscii(m_out, name, logNumber(value));
}

signed char xmltoSignedByte(const char *text, signed char defaultValue) {
    return static_cast<signed char>(static_cast<unsigned char>(xmltoi(text, defaultValue) & 0xff));
}

unsigned char xmltoUnsignedByte(const char *text, unsigned char defaultValue) {
    return static_cast<unsigned char>(xmltoi(text, defaultValue) & 0xff);
}

int readAxisCount(const XMLNode &node, int defaultValue) {
    const char *axes = node.getAttribute("m");
    if (!axes)
        axes = node.getAttribute("M");
    return xmltoi(axes, defaultValue);
}
