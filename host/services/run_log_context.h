// SPDX-License-Identifier: LicenseRef-Koralith
// What a host adds to an operator's error lines during a run: the columns a missing column could
// have been, and which input row a row's error is about.
#pragma once

#include "host/lib/log_sink.h"
#include "host/lib/run_headline.h"

#include <QString>
#include <QStringList>

class ActionItem;
class StreamRunBinding;

/// While it lives, every line logged is reported to binding (StreamRunBinding::lineLogged),
/// every error line gets the run's context (runContext) appended and the operator's headline
/// goes to binding (StreamRunBinding::setHeadline); the context and sink installed before come
/// back after.
class RunLogContext {
public:
    explicit RunLogContext(StreamRunBinding &binding);
    ~RunLogContext();
    RunLogContext(const RunLogContext &) = delete;
    RunLogContext &operator=(const RunLogContext &) = delete;

private:
    LogContext m_previous;
    HeadlineSink m_previousHeadline;
};

/// What to append to an error (level 1) line of a run over binding; empty for other lines. A
/// line about a missing column (from MainUI::addMissingColumnLog) of pin 0 named 'z' gets
/// " (pin 0 has the columns id, x, y; the closest is 'x')"; one about a name that is none of its
/// candidates (MainUI::addUnmatchedNameLog) "; the closest is 'Mug'" when one is near; another
/// error logged while a data row is being read gets " (input pin 0, data row 3, key 'c')"
/// (StreamRunBinding::currentRowPlace).
QString runContext(int level, const LogSubject *subject, const StreamRunBinding &binding);

/// The column that names op's rows: its primaryKey parameter, empty when it has none. Hosts give
/// it to StreamRunBinding::setKeyColumn.
QString keyColumnOf(ActionItem &op);

/// The candidate nearest to name in edits (a swap of two neighbouring letters is one edit, a
/// difference of case half of one), if it is near enough
/// to be a likely slip: at most a third of name's length in edits, and at least one. Earlier
/// candidates win ties; empty when none is near.
QString closestName(const QString &name, const QStringList &candidates);
