// SPDX-License-Identifier: LicenseRef-Koralith
// What an algorithm core sees of the run it belongs to: whether it may go on, and the log.
#pragma once

#include <string>

class Collectives;

/// Levels of the host log.
enum LogLevel : int { kLogError = 1, kLogWarning = 2, kLogInformation = 3 };

class RunControl {
public:
    virtual ~RunControl() = default;
    /// False once the host has stopped the run (its status is no longer "running").
    virtual bool running() const = 0;
    /// A host log line. Safe from any thread.
    virtual void log(LogLevel level, const std::string &text) = 0;
    /// The host's progress field (10 at progress points).
    virtual void setCompletion(int value) { (void)value; }
    /// The processes that share the run, each with a part of its rows; a run in one process has
    /// the single one (oneProcess()).
    virtual Collectives &ranks() const;
};

/// A double as the log writes it: general format, 6 significant digits ("%g").
std::string logNumber(double value);
