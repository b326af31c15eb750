// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/distributed/rank_end.h"

#include "host/distributed/mpi_job.h"

#include <QDataStream>
#include <QIODevice>

// Packs this rank's end into bytes, gathers the lengths and then the bytes, and unpacks them on
// rank 0. The calls block on the control communicator, apart from any data operation the ranks may
// have left unfinished.
std::vector<RankEnd> gatherRankEnds(MpiJob &job, const RankEnd &mine) {
    QByteArray packed;
    {
        QDataStream out(&packed, QIODevice::WriteOnly);
        out << qint32(mine.code) << mine.followed << mine.lines << mine.notes << mine.rowsRead
            << mine.rowsWritten;
    }
    int size = int(packed.size());
    std::vector<int> sizes(std::size_t(job.size()), 0);
    MPI_Gather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, job.control());
    std::vector<int> offsets(std::size_t(job.size()), 0);
    int total = 0;
    for (int r = 0; r < job.size(); ++r) {
        // Lengths 40, 52, 40 give offsets 0, 40, 92 and a total of 132. On the other ranks the
        // lengths stay zero, and MPI ignores these arguments there.
        offsets[std::size_t(r)] = total;
        total += sizes[std::size_t(r)];
    }
    QByteArray all(job.rank() == 0 ? total : 0, '\0');
    MPI_Gatherv(packed.data(), size, MPI_BYTE, all.data(), sizes.data(), offsets.data(), MPI_BYTE,
                0, job.control());
    std::vector<RankEnd> ends;
    if (job.rank() != 0)
        return ends;
    for (int r = 0; r < job.size(); ++r) {
        QByteArray one = all.mid(offsets[std::size_t(r)], sizes[std::size_t(r)]);
        // The fields are read in the order they were written above; the two must change together.
        QDataStream in(&one, QIODevice::ReadOnly);
        RankEnd end;
        qint32 code = 0;
        in >> code >> end.followed >> end.lines >> end.notes >> end.rowsRead >> end.rowsWritten;
        end.code = code;
        ends.push_back(end);
    }
    return ends;
}

int shareCode(MpiJob &job, int code) {
    MPI_Bcast(&code, 1, MPI_INT, 0, job.control());
    return code;
}
