// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/distributed/rank_parts.h"

#include "plugin/support/collectives.h"

#include <vector>

namespace {

// Where stretch `index` of `count` begins.
long long stretchBegin(long long headerEnd, long long fileSize, int index, int count) {
    // One stretch ends exactly where the next begins: bytes 10 to 110 over three ranks begin at
    // 10, 43 and 76, and index 3 gives 110.
    return headerEnd + (fileSize - headerEnd) * index / count;
}

} // namespace

bool findRankPart(Collectives &ranks, int descriptor, long long headerEnd, long long headerLines,
                  long long fileSize, CsvPart *part, QString *error) {
    const int me = ranks.rank();
    const int count = ranks.rankCount();
    const long long begin = stretchBegin(headerEnd, fileSize, me, count);
    const long long end = stretchBegin(headerEnd, fileSize, me + 1, count);
    CsvStretch own;
    QString reason;
    bool ok = countCsvStretch(descriptor, begin, end, &own, &reason);
    // Agreed before the next exchange, so that a rank that cannot read does not leave the others
    // waiting in it.
    if (!ranks.agree(ok)) {
        *error = ok ? QStringLiteral("another rank cannot read it") : reason;
        return false;
    }
    const std::vector<CsvStretch> stretches = gatherValues(ranks, &own, 1);
    if (int(stretches.size()) != count) {
        *error = QStringLiteral("a rank failed while the parts were found");
        return false;
    }
    const CsvStretchStart start = csvStretchStart(stretches, me, headerLines);

    // Rank 0 keeps headerEnd and skips nothing.
    long long first = headerEnd;
    CsvStretch skipped;
    if (me > 0)
        ok = findCsvRecordStart(descriptor, begin, fileSize, start.insideQuotes, &first, &skipped,
                                &reason);
    if (!ranks.agree(ok)) {
        *error = ok ? QStringLiteral("another rank cannot read it") : reason;
        return false;
    }
    const std::vector<long long> starts = gatherValues(ranks, &first, 1);
    if (int(starts.size()) != count) {
        *error = QStringLiteral("a rank failed while the parts were found");
        return false;
    }
    part->begin = first;
    // A long record can leave a part empty: with stretches from 43 and 76, a record over bytes 40
    // to 89 makes ranks 1 and 2 both start at 90, and rank 1 gets [90, 90).
    part->end = me + 1 < count ? starts[std::size_t(me) + 1] : fileSize;
    part->firstLine = start.linesBefore + skipped.lineEnds + 1;
    // Records that end in the skipped bytes belong to earlier parts. Which of the two counts
    // applies depends on whether the stretch began inside quotes.
    part->rowsBefore = start.recordsBefore + skipped.recordEnds[start.insideQuotes ? 1 : 0];
    return true;
}
