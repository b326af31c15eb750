// SPDX-License-Identifier: LicenseRef-Koralith
// A user's locale with a decimal comma, for tests that numbers are written alike in any locale.
#pragma once

#include <locale>
#include <string>

/// base with a decimal comma and digits grouped by three with a dot ("1.234,5"), as a user's
/// locale may set them on the stream the host saves a graph to.
inline std::locale commaDecimalLocale(const std::locale &base = std::locale::classic()) {
    struct CommaDecimal : std::numpunct<wchar_t> {
        wchar_t do_decimal_point() const override { return L','; }
        wchar_t do_thousands_sep() const override { return L'.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    return std::locale(base, new CommaDecimal);
}
