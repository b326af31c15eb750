// SPDX-License-Identifier: LicenseRef-Koralith
// Switches a stream to locale-independent number output while an operator writes its element.
#pragma once

#include <ios>
#include <locale>
#include <ostream>

/// Numbers in a saved element must not depend on the user's locale (a GUI host sets it, and a
/// grouping locale would write 300000 as "300,000"), so the stream writes them in the classic
/// locale and the default number format (decimal, general, 6 significant digits) for the life
/// of this object, and gets its own settings back afterwards.
class ClassicNumberFormat
{
public:
    explicit ClassicNumberFormat(std::wostream &out)
        : m_out(out)
        , m_locale(out.imbue(std::locale::classic()))
        , m_flags(out.flags(std::ios_base::dec | std::ios_base::skipws))
        , m_precision(out.precision(6))
    {
    }
    ~ClassicNumberFormat()
    {
        m_out.precision(m_precision);
        m_out.flags(m_flags);
        m_out.imbue(m_locale);
    }
    ClassicNumberFormat(const ClassicNumberFormat &) = delete;
    ClassicNumberFormat &operator=(const ClassicNumberFormat &) = delete;

private:
    std::wostream &m_out;
    std::locale m_locale;
    std::ios_base::fmtflags m_flags;
    std::streamsize m_precision;
};
