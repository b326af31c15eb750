// SPDX-License-Identifier: LicenseRef-Koralith
// What the Lagrangian sections measure: the exact peers' answers and the operator's runs, each in
// a child process of its own for its peak memory, and their rows in the section's table.
#pragma once

#include "bench/assignment_instances.h"

#include <QString>

#include <string>

namespace bench {

struct Reference {
    char peer[24] = "";
    bool exact = false; ///< a proved optimum; otherwise the operator's own bound
    double er = 0.0;
    double seconds = 0.0;
    long peakKilobytes = 0;
};

/// cbc's proved optimum of the strong model (at most an hour).
Reference cbcReference(const LoadedInstance &loaded, int nAds);
/// The network simplex's optimum for X = 1, in a child process of its own for its peak memory.
Reference transportInChild(const GeneratedInstance &instance);

/// One operator run as the bench sees it: the written table checked against the instance, what
/// its log reported and the times, since the run started, of the solver's first line, of the end
/// of the bound and of the start.
struct OperatorRun {
    bool ran = false;
    bool feasible = false;
    double er = 0.0;
    double upperBound = 0.0; ///< of the result line, else of the bound's last line; 0 without
    double loggedGap = 0.0;  ///< in %; 0 when the run logged its solution optimal
    bool loggedOptimal = false;
    double startER = 0.0;      ///< the flow's, else the start line's
    double solveSeconds = 0.0; ///< when the solver began, every row read
    double boundSeconds = 0.0;
    double startSeconds = 0.0;
    double totalSeconds = 0.0; ///< the whole run: loading, solving and writing
    long peakKilobytes = 0;
    unsigned long long tableHash = 0; ///< of the products written, to compare runs
};

/// Reads one log line of a run into run; seconds since the run started.
void readLogLine(OperatorRun &run, const QString &text, double seconds, bool lagrangianStart);
/// A hash of every customer's products, in customer order.
unsigned long long assignmentHash(const Assignment &assignment);

/// Reads the table a run wrote at path into run (ran, feasible, er, tableHash), then removes it;
/// written is whether the run succeeded and left it there.
void readWrittenTable(const std::string &path, bool written, const LoadedInstance &loaded, int nAds,
                      OperatorRun &run);

/// The operator over the instance's tables, in a child process.
OperatorRun operatorInChild(const GeneratedInstance &instance, bool lagrangianStart,
                            int highLevelIteration);

void printReference(const Reference &reference);
/// A row of the table: ER, its share of the reference, seconds, peak memory, then note.
void printRow(const char *what, double er, double reference, double seconds, long peakKilobytes,
              const char *note);

} // namespace bench
