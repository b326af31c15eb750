// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/support/run_control.h"

#include "plugin/support/collectives.h"

#include <charconv>

std::string logNumber(double value) {
    // to_chars rather than printf: a GUI host sets the user's locale, which would put a decimal
    // comma into the log.
    char text[32];
    const auto result
        = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

Collectives &RunControl::ranks() const { return oneProcess(); }
