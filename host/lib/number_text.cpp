// SPDX-License-Identifier: LicenseRef-Koralith
#include "number_text.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks and one leading '+', which from_chars does not take.
void trim(const char *&begin, const char *&end) {
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
}

} // namespace

bool parseFiniteNumber(const char *text, std::size_t size, double *value) {
    *value = 0;
    if (!text)
        return false;
    const char *begin = text;
    const char *end = text + size;
    trim(begin, end);
    double parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

bool parseInteger(const char *text, std::size_t size, int *value) {
    *value = 0;
    if (!text)
        return false;
    const char *begin = text;
    const char *end = text + size;
    trim(begin, end);
    int parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, 10);
    if (begin == end || error != std::errc() || stop != end)
        return false;
    *value = parsed;
    return true;
}

QString formatDouble(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
