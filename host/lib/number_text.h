// SPDX-License-Identifier: LicenseRef-Koralith
// Numbers to and from text, the same in every locale.
#pragma once

#include <QString>

#include <cstddef>

/// Reads a finite decimal number ("12", "-0.5", "1e-3", surrounding blanks allowed). False for
/// anything else, NaN and infinities included; value is then 0.
bool parseFiniteNumber(const char *text, std::size_t size, double *value);
/// Reads a 32-bit decimal integer, surrounding blanks allowed.
bool parseInteger(const char *text, std::size_t size, int *value);

/// The shortest text that reads back as exactly the same double.
QString formatDouble(double value);
