// SPDX-License-Identifier: LicenseRef-Koralith
// Cutting a CSV file into parts of whole records, one for each process that reads it.
#pragma once

#include <QString>

#include <vector>

/// What a stretch of a CSV file holds. A quote switches between inside and outside quotes (a
/// doubled one twice), so whether a line end ends a record depends on the quotes before the
/// stretch: recordEnds[0] counts the record ends when the stretch starts outside quotes, [1] when
/// it starts inside. Line ends are LF, CR LF and a lone CR, as the reader counts lines.
struct CsvStretch {
    long long quotes = 0;
    long long recordEnds[2] = {0, 0};
    long long lineEnds = 0;
};

/// Counts bytes [begin, end) of descriptor (the byte before begin decides whether an LF at begin
/// ends a line of its own). False with *error when the file cannot be read.
bool countCsvStretch(int descriptor, long long begin, long long end, CsvStretch *counts,
                     QString *error);

/// The first record start at or after offset: the place after a record end outside quotes (an LF,
/// or a CR not followed by an LF), given whether offset lies inside quotes; fileEnd when none
/// comes before the file's end. *skipped counts [offset, start) (its record ends in
/// recordEnds[insideQuotes]).
bool findCsvRecordStart(int descriptor, long long offset, long long fileEnd, bool insideQuotes,
                        long long *start, CsvStretch *skipped, QString *error);

/// One reader's part of the file: bytes [begin, end), whose first record starts on line firstLine
/// and is data row rowsBefore + 1.
struct CsvPart {
    long long begin = 0;
    long long end = 0;
    long long firstLine = 1;
    long long rowsBefore = 0;
};

/// Where stretch `index` of stretches (the file after its header cut in order, the first starting
/// at the header's end, outside quotes) starts: inside quotes or not, and the records and lines
/// before it, headerLines counting those of the header.
struct CsvStretchStart {
    bool insideQuotes = false;
    long long recordsBefore = 0;
    long long linesBefore = 0;
};
CsvStretchStart csvStretchStart(const std::vector<CsvStretch> &stretches, int index,
                                long long headerLines);
