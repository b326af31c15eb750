// SPDX-License-Identifier: LicenseRef-Koralith
// How each rank's run ended, brought together on rank 0.
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>

#include <vector>

class MpiJob;

/// One rank's end of a run.
struct RankEnd {
    int code = 0;                     ///< the exit code it would have alone
    bool followed = false;            ///< it ended because another rank failed, not by itself
    QStringList lines;                ///< the warning and error lines it kept for rank 0
    QList<QPair<int, QString>> notes; ///< the runner's notes, each with its level
    qint64 rowsRead = 0;
    qint64 rowsWritten = 0;
};

/// Every rank's end, in rank order, on rank 0 (empty elsewhere). Every rank calls it.
std::vector<RankEnd> gatherRankEnds(MpiJob &job, const RankEnd &mine);
/// Rank 0's code on every rank.
int shareCode(MpiJob &job, int code);
