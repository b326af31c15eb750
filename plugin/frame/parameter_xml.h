// SPDX-License-Identifier: LicenseRef-Koralith
// Reading and writing the attributes of an operator's saved element, alike in every operator.
#pragma once

#include <QString>

#include <ostream>

class XMLNode;

/// Writes attributes as the element format wants them: a blank, the name, =', the value and '.
/// Numbers are formatted here rather than by the stream, whose locale may group digits or use a
/// decimal comma: integers in decimal, doubles in the general format with six significant digits
/// ("%g"). Texts are escaped with the module's one escaping tool.
class AttributeWriter {
public:
    explicit AttributeWriter(std::wostream &out) : m_out(out) {}

    void text(const wchar_t *name, const QString &value);
    void integer(const wchar_t *name, long long value);
    void real(const wchar_t *name, double value);

    /// The same, only when the value differs from the parameter's default.
    void textUnlessDefault(const wchar_t *name, const QString &value, const QString &byDefault) {
        if (value != byDefault)
            text(name, value);
    }
    void integerUnlessDefault(const wchar_t *name, long long value, long long byDefault) {
        if (value != byDefault)
            integer(name, value);
    }
    void realUnlessDefault(const wchar_t *name, double value, double byDefault) {
        if (value != byDefault)
            real(name, value);
    }

private:
    std::wostream &m_out;
};

/// An 8-bit parameter: the low eight bits of the integer attribute, the default when it is missing.
signed char xmltoSignedByte(const char *text, signed char defaultValue);
unsigned char xmltoUnsignedByte(const char *text, unsigned char defaultValue);

/// The projection axis count: saved as `m`; `M` is accepted too, so that an axis count saved
/// under either name is never lost on reload.
int readAxisCount(const XMLNode &node, int defaultValue);
