// SPDX-License-Identifier: LicenseRef-Koralith
// Each rank's part of an input table: whole records, in file order, rank after rank.
#pragma once

#include "host/services/csv_part.h"

#include <QString>

class Collectives;

/// Cuts the rows of a CSV file (bytes [headerEnd, fileSize), after a header of headerLines lines)
/// into one part per rank and gives this rank's. Every rank calls it for the same file. Each
/// counts the quotes and line ends of an equal stretch of bytes; from every stretch's counts each
/// knows whether its stretch starts inside quotes, and its part starts at the first record start
/// from there (the first rank's at headerEnd) and ends where the next rank's starts, so no record
/// is cut, not even one whose quoted fields hold line breaks. False with *error (on every rank)
/// when a rank cannot read the file.
bool findRankPart(Collectives &ranks, int descriptor, long long headerEnd, long long headerLines,
                  long long fileSize, CsvPart *part, QString *error);
