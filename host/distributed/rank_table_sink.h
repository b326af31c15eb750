// SPDX-License-Identifier: LicenseRef-Koralith
// The output table of a run that several ranks share: each rank's rows, in row order, rank
// after rank, stored only once every rank has succeeded.
#pragma once

#include "host/services/csv_block_writer.h"
#include "host/services/output_path.h"
#include "host/services/table_stream.h"

#include <QFile>
#include <QString>

#include <memory>

class MpiJob;

/// Each rank writes its rows (rank 0 the header first) into a spill file of its own, unnamed, so
/// it vanishes with the rank however that ends. Once every rank's run succeeded, commit() stores
/// the table: a regular --out file is written by all ranks at once into one temporary file beside
/// it (MPI-IO, each at the offset of the bytes of the ranks before it) that rank 0 then renames
/// over the file; standard output, a pipe or a device gets the rows through rank 0, rank after
/// rank. Until then, and on any failure, what --out held stays.
class RankTableSink : public TableSink {
public:
    /// Every rank calls it with the same path (empty: standard output); null with *error, the
    /// same on every rank.
    static std::unique_ptr<RankTableSink> create(MpiJob &job, const QString &path, char separator,
                                                 QString *error);
    ~RankTableSink() override;

    bool writeRow(const OneRow &row) override;
    /// Ends this rank's rows; the table is stored by commit().
    bool finish(const OneRow &row, bool succeeded) override;
    QString errorString() const override { return m_error; }

    /// Stores the table once every rank's run succeeded; every rank calls it. False with *error
    /// (the same on every rank) when it could not be stored: what --out held stays.
    bool commit(QString *error);

private:
    RankTableSink(MpiJob &job, const QString &name, char separator,
                  std::unique_ptr<OutputPath> target, std::unique_ptr<QFile> spill);
    bool writeHeaderOnce(const OneRow &row);
    bool writeIntoOneFile(QString *error);
    bool streamThroughRankZero(QString *error);
    /// Agrees on ok among the ranks; the first failing rank's reason becomes *error.
    bool agreeOn(bool ok, const QString &reason, QString *error);

    MpiJob &m_job;
    QString m_name;
    char m_separator;
    std::unique_ptr<OutputPath> m_target; // rank 0's --out; null for standard output
    bool m_regularFile = false;           // known on every rank
    std::unique_ptr<QFile> m_spill;
    std::unique_ptr<CsvBlockWriter> m_writer;
    bool m_headerWritten = false;
    QString m_error;
};
