// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/lib/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Parses and writes numbers with std::from_chars and std::to_chars. Both parsers set the result to
// 0 first, trim the text, and succeed only when from_chars uses up everything that is left. The
// writers put no terminating 0 after their text; they return its end, and the caller takes the
// length from that.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks and one leading '+', which from_chars does not take.
void trim(const char *&begin, const char *&end) {
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    // "+5" becomes "5", but "+-5" and a lone "+" keep their sign, so from_chars rejects them.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
}

char *copyWord(const char *word, char *out) {
    const std::size_t size = std::strlen(word);
    std::memcpy(out, word, size);
    return out + size;
}

// Whole floats from 2^24 on may have more digits than their shortest float text keeps; up to
// 2^53, where doubles still hold every whole number, those digits are kept.
bool mayLoseDigits(double value) {
    const double magnitude = std::fabs(value);
    return magnitude >= 16777216.0 && magnitude <= 9007199254740992.0 && value == std::floor(value);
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
    // The stop test rejects "12abc", the error test "1e999", and isfinite the "inf" and "nan" that
    // from_chars itself accepts.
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
    // "12.0" fails because reading stops at the point, and 2147483648 fails as out of range.
    const auto [stop, error] = std::from_chars(begin, end, parsed, 10);
    if (begin == end || error != std::errc() || stop != end)
        return false;
    *value = parsed;
    return true;
}

char *writeNumberText(double value, char *out) {
    if (std::isnan(value))
        return copyWord("nan", out);
    if (std::isinf(value))
        return copyWord(value < 0 ? "-inf" : "inf", out);
    char *const limit = out + kNumberTextBytes;
    // The range check comes first: converting a larger double to float is undefined.
    if (std::fabs(value) <= double(std::numeric_limits<float>::max())) {
        const auto single = static_cast<float>(value);
        // True only when the float holds the double exactly: 0.5 passes, while the double 0.1 goes
        // on to the last line.
        if (double(single) == value) {
            char *end = std::to_chars(out, limit, single).ptr;
            double back = 0;
            // Text that is enough for the float 123456792 may spell 123456790, which is another
            // double. Such text is dropped and the double's own text is written over it from out
            // on.
            if (!mayLoseDigits(value)
                || (std::from_chars(out, end, back).ec == std::errc() && back == value))
                return end;
        }
    }
    return std::to_chars(out, limit, value).ptr;
}

char *writeIntegerText(std::int32_t value, char *out) {
    return std::to_chars(out, out + kNumberTextBytes, value).ptr;
}

QString formatDouble(double value) {
    char text[kNumberTextBytes];
    const char *end = writeNumberText(value, text);
    return QString::fromLatin1(text, end - text);
}
