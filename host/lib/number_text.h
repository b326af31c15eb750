// SPDX-License-Identifier: LicenseRef-Koralith
// Numbers to and from text, the same in every locale.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

/// Reads a finite decimal number ("12", "-0.5", "1e-3", surrounding blanks allowed). False for
/// anything else, NaN and infinities included; value is then 0.
bool parseFiniteNumber(const char *text, std::size_t size, double *value);
/// Reads a 32-bit decimal integer, surrounding blanks allowed.
bool parseInteger(const char *text, std::size_t size, int *value);

/// Room enough for any text writeNumberText or writeIntegerText writes.
constexpr std::size_t kNumberTextBytes = 32;

/// Writes the text of value at out (kNumberTextBytes of room) and returns its end. A value that is
/// exactly a 32-bit float (operators hold many values as floats) gets the shortest text that reads
/// back to that float: 16.226, not 16.22599983215332. Every other value gets the shortest text
/// that reads back to the same double. Whole numbers up to 2^53 keep every digit either way, so a
/// count or an identifier never changes. NaN and infinities are written "nan", "inf" and "-inf".
char *writeNumberText(double value, char *out);
/// The decimal text of value at out; returns its end.
char *writeIntegerText(std::int32_t value, char *out);

/// writeNumberText as a QString.
QString formatDouble(double value);
