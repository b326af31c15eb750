// SPDX-License-Identifier: LicenseRef-Koralith
// The host's CSV reading and writing, and koralith-run KNN end to end, side by side with pandas
// read_csv and to_csv and a pandas + cKDTree script, on the same files, rows and cores.
//
//   csv_bench [--rows N] [--k K] [--sections read,write,knn] [--dir DIR] [--python PATH]
//             [--runner PATH] [--plugin PATH]
//
// Defaults: 1,000,000 rows, k 10, every section, files in a temporary folder, /usr/bin/python3
// (Debian's, with pandas and scipy), the runner and module of this build. Pin the run with
// taskset: the children inherit the cores, and every thread count is the number of those cores.
#include "bench/support/bench_random.h"
#include "bench/support/options.h"
#include "host/services/csv_table.h"
#include "plugin/contract/row.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Times CSV reading, CSV writing and a KNN run, each beside a Python peer, and prints seconds,
// MB/s and ratios. main parses the options, picks the folder and runs the wanted sections in turn.
// The input files are the shared state: benchRead leaves points.csv in the folder, and benchKnn
// takes it up or writes it if it is absent. In the write section an OutputTable is filled before
// any clock starts, so that writeTable only hands over pointers and the time measured is the
// sink's. Peer times for reading and writing are the figures the script prints, while for KNN both
// processes are timed from outside.
struct Options {
    int rows = 1000000;
    int k = 10;
    std::vector<std::string> sections = {"read", "write", "knn"};
    // Empty means the temporary folder that main makes.
    QString dir;
    QString python = QStringLiteral("/usr/bin/python3");
    // main sets the default before parsing, so --runner replaces it.
    QString runner;
    // Left empty, no --plugin argument is passed on to the runner.
    QString plugin;
};

// Returns false on an unknown option or a number out of range. A missing or unreadable number
// becomes 0 through toInt, which the last line refuses for both rows and k.
bool parseOptions(const QStringList &arguments, Options &o) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // Steps i onto the value, so the loop's own increment then lands on the next option. At
        // the end of the list it yields an empty string and leaves i alone.
        auto value = [&]() { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
        if (arg == QLatin1String("--rows"))
            o.rows = value().toInt();
        else if (arg == QLatin1String("--k"))
            o.k = value().toInt();
        else if (arg == QLatin1String("--sections"))
            o.sections = bench::splitList(value().toStdString());
        else if (arg == QLatin1String("--dir"))
            o.dir = value();
        else if (arg == QLatin1String("--python"))
            o.python = value();
        else if (arg == QLatin1String("--runner"))
            o.runner = value();
        else if (arg == QLatin1String("--plugin"))
            o.plugin = value();
        else
            return false;
    }
    return o.rows > 0 && o.k > 0 && o.k < 256;
}

// A steady clock, immune to changes of the system time; only differences between two calls mean
// anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Decimal megabytes (1e6 bytes), so the MB/s figures are decimal too.
double megabytes(double bytes) { return bytes / 1e6; }

// Counts the cores in the process's affinity mask, which is what taskset narrows, and not those of
// the machine. Falls back to 1 when the mask cannot be read.
int pinnedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Takes the minimum because disturbances only add time; a first pass over cold caches thus does
// not set the figure, unless it is the fastest. The step runs three times, so it must be
// repeatable.
double bestOf3(const std::function<void()> &step) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double start = seconds();
        step();
        best = std::min(best, seconds() - start);
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Files

// "points": id, x, y as a user's export holds them (17 significant digits); "wide": id and 8
// numbers, as k-means reads them.
void writeInput(const QString &path, int rows, int numbers) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    // The fixed seed gives the same numbers for the same row count, so runs can be compared.
    bench::Random random(7);
    QByteArray text = numbers == 2 ? "id,x,y\n" : "id,a,b,c,d,e,f,g,h\n";
    char number[64];
    for (int r = 0; r < rows; ++r) {
        text += QByteArray::number(r);
        for (int v = 0; v < numbers; ++v) {
            std::snprintf(number, sizeof number, ",%.17g", random.uniform() * 100);
            text += number;
        }
        text += '\n';
        // Text goes out in pieces of about 1 MB, which keeps memory flat however many rows are
        // asked for.
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    // The rest, below the 1 MB mark, would be lost without this last write.
    file.write(text);
}

qint64 fileBytes(const QString &path) { return QFileInfo(path).size(); }

// ---------------------------------------------------------------------------------------------
// Peers

QString runPython(const Options &o, const QStringList &arguments) {
    QProcess process;
    process.start(o.python,
                  QStringList{QStringLiteral(KORALITH_BENCH_DIR "/csv_peers.py")} + arguments);
    // -1 waits without a limit, as a million rows may take long. A script that cannot start fails
    // the same test as one that ends with an error.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "the peer failed: %s\n", process.readAllStandardError().constData());
        return QString();
    }
    // The trimmed text is the script's own figure, which the callers turn into a double.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// ---------------------------------------------------------------------------------------------
// Reading: every row through the table source, every number read as an operator reads it.

double readOnce(const QString &path) {
    QString error;
    std::unique_ptr<CsvTableSource> source = CsvTableSource::open(path, ',', &error);
    if (!source) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(2);
    }
    OneRow row;
    // The width comes from the header and is set once for all rows.
    row.setNumberOfColumns(int(source->columnNames().size()));
    RowBuffer buffer;
    double sum = 0;
    while (true) {
        // Reset before each row, so a row's cells have to be used up within the same pass.
        buffer.reset();
        if (!source->readRow(row, buffer))
            break;
        // Column 0 is the id and is left out: a row costs 2 conversions in points.csv and 8 in
        // wide.csv.
        for (int c = 1; c < row.getNumberOfColumns(); ++c)
            sum += row.colAsDouble(c);
    }
    // Returning the sum gives the conversions a use, so they cannot be dropped as dead code.
    return sum;
}

// Reads both files, the narrow and the wide, and writes one only if it is not there yet. Writing
// happens before the clock starts.
void benchRead(const Options &o, const QString &dir) {
    std::printf("\n== reading: table source, every number read as an operator reads it\n");
    for (int numbers : {2, 8}) {
        const QString path = dir + (numbers == 2 ? "/points.csv" : "/wide.csv");
        if (!QFileInfo::exists(path))
            writeInput(path, o.rows, numbers);
        const double bytes = double(fileBytes(path));
        // Volatile, so each of the three results has to be stored and the work behind it stays.
        volatile double sink = 0;
        const double ours = bestOf3([&] { sink = sink + readOnce(path); });
        const double pandas = runPython(o, {QStringLiteral("read"), path}).toDouble();
        std::printf("  %-10s %7.1f MB: ours %.3f s (%6.0f MB/s), pandas read_csv %.3f s "
                    "(%6.0f MB/s), ours/pandas %.2f\n",
                    numbers == 2 ? "id,x,y" : "id+8", megabytes(bytes), ours,
                    megabytes(bytes) / ours, pandas, megabytes(bytes) / pandas, ours / pandas);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing: rows handed to a CSV sink as an operator hands them, then the run's end.

// A table as an operator hands it to its output pin: its columns declared once, then each row's
// cells pointed at values made before the clock starts.
struct OutputTable {
    std::string what;
    int rows = 0;
    // Sets column count, names and types; writeTable calls it once, before the first row.
    std::function<void(OneRow &)> declare;
    // Points the cells of row r at stored values. The closures hold a reference to their own
    // table, so a filled OutputTable must not be moved or copied, and must outlive the calls.
    std::function<void(int, const char **)> fill;
    // The buffer given to encodeText for the ids; it stays beside the pointers for as long as the
    // table lives.
    RowBuffer texts;
    std::vector<const char *> ids;
    // Row indices in the KNN table, 0 or 1 flags in the assignment table.
    std::vector<std::int32_t> keys;
    std::vector<double> numbers;
};

// The KNN output: a text key, its index, then k (index, distance) pairs, the distances doubles.
void fillKnnOutput(OutputTable &table, int rows, int k) {
    table.what = "the KNN output (k " + std::to_string(k) + ")";
    table.rows = rows;
    bench::Random random(11);
    // Each row takes k + 1 keys (its own index, then its neighbours') and k distances. With k =
    // 10, row 2 starts at key 22 and distance 20.
    table.keys.resize(std::size_t(rows) * std::size_t(k + 1));
    table.numbers.resize(std::size_t(rows) * std::size_t(k));
    for (int r = 0; r < rows; ++r)
        table.ids.push_back(OneRow::encodeText(QString::number(r), table.texts));
    for (std::size_t i = 0; i < table.keys.size(); ++i)
        table.keys[i] = std::int32_t(random.next() % std::uint64_t(rows));
    for (std::size_t i = 0; i < table.numbers.size(); ++i)
        table.numbers[i] = random.uniform() * 0.01;
    table.declare = [k](OneRow &row) {
        // Id and own index, then k pairs: 22 columns for k = 10, the last pair in columns 20 and
        // 21.
        row.setNumberOfColumns(2 * k + 2);
        row.setColName(0, QStringLiteral("id"));
        row.setColName(1, QStringLiteral("This_Idx"));
        row.setMetaType(1, MetaInfo(kMetaKey));
        for (int i = 1; i <= k; ++i) {
            row.setColName(2 * i, QStringLiteral("NN_Idx_%1").arg(i));
            row.setMetaType(2 * i, MetaInfo(kMetaKey));
            row.setColName(2 * i + 1, QStringLiteral("NN_Dist_%1").arg(i));
            row.setMetaType(2 * i + 1, MetaInfo(kMetaDouble));
        }
    };
    // k is captured as size_t so that the offsets are computed in 64 bits. The cells point into
    // keys and numbers, so neither vector may be resized once filling begins.
    table.fill = [&table, k = std::size_t(k)](int r, const char **cells) {
        const std::size_t base = std::size_t(r);
        cells[0] = table.ids[base];
        cells[1] = reinterpret_cast<const char *>(&table.keys[base * (k + 1)]);
        for (std::size_t i = 0; i < k; ++i) {
            // i counts from 0 here and from 1 in declare: the first neighbour goes to columns 2
            // and 3 in both.
            cells[2 + 2 * i] = reinterpret_cast<const char *>(&table.keys[base * (k + 1) + 1 + i]);
            cells[3 + 2 * i] = reinterpret_cast<const char *>(&table.numbers[base * k + i]);
        }
    };
}

// The AssignmentSolver's output of 50 products: the key, a "0" or "1" text cell per product (3
// of them 1), the product's expected revenue (a double that is no float) and their sum.
void fillAssignmentOutput(OutputTable &table, int rows) {
    constexpr int kProducts = 50;
    table.what = "the AssignmentSolver output (50 products)";
    table.rows = rows;
    bench::Random random(12);
    for (int r = 0; r < rows; ++r)
        table.ids.push_back(OneRow::encodeText(QString::number(r), table.texts));
    table.keys.resize(std::size_t(rows) * kProducts);
    table.numbers.resize(std::size_t(rows) * (kProducts + 1));
    for (int r = 0; r < rows; ++r) {
        double sum = 0.0;
        for (int p = 0; p < kProducts; ++p) {
            // Rounding to float and then subtracting in double leaves digits that a float cannot
            // hold, so the writer has to print them at double precision.
            const double er = double(float(random.uniform() * 20.0)) - 1e-3;
            table.numbers[std::size_t(r) * (kProducts + 1) + std::size_t(p)] = er;
            // Each product is drawn on its own with a chance of 3 in 50, so a row has three on
            // average, not exactly three.
            const bool offered = random.next() % kProducts < 3;
            table.keys[std::size_t(r) * kProducts + std::size_t(p)] = offered ? 1 : 0;
            sum += offered ? er : 0.0;
        }
        // Every row owns 51 numbers, 50 revenues and then the sum: row 1 starts at 51 and has its
        // sum at 101.
        table.numbers[std::size_t(r) * (kProducts + 1) + kProducts] = sum;
    }
    // Two shared cells serve all rows; fill picks one by the flag, so no text is made while the
    // clock runs.
    const char *zero = OneRow::encodeText(QStringLiteral("0"), table.texts);
    const char *one = OneRow::encodeText(QStringLiteral("1"), table.texts);
    table.declare = [](OneRow &row) {
        // 102 columns: the key at 0, flags at 1 to 50, revenues at 51 to 100 and the sum at 101.
        // The offsets in fill must match these.
        row.setNumberOfColumns(2 * kProducts + 2);
        row.setColName(0, QStringLiteral("Key"));
        for (int p = 0; p < kProducts; ++p) {
            row.setColName(1 + p, QStringLiteral("P%1").arg(p));
            row.setColName(1 + kProducts + p, QStringLiteral("ER_P%1").arg(p));
            row.setMetaType(1 + kProducts + p, MetaInfo(kMetaDouble, -1));
        }
        row.setColName(2 * kProducts + 1, QStringLiteral("ER"));
        row.setMetaType(2 * kProducts + 1, MetaInfo(kMetaDouble, -1));
    };
    table.fill = [&table, zero, one](int r, const char **cells) {
        const std::size_t base = std::size_t(r);
        cells[0] = table.ids[base];
        for (std::size_t p = 0; p < kProducts; ++p) {
            cells[1 + p] = table.keys[base * kProducts + p] ? one : zero;
            cells[1 + kProducts + p]
                = reinterpret_cast<const char *>(&table.numbers[base * (kProducts + 1) + p]);
        }
        cells[1 + 2 * kProducts]
            = reinterpret_cast<const char *>(&table.numbers[base * (kProducts + 1) + kProducts]);
    };
}

// Takes the sink over and destroys it on return. Stops at the first row that is refused; otherwise
// the result is that of finish, whose cost is therefore part of the measured time.
bool writeTable(const OutputTable &table, std::unique_ptr<CsvTableSink> sink) {
    OneRow row;
    table.declare(row);
    for (int r = 0; r < table.rows; ++r) {
        // The one row object is reused, and only its cell pointers change from row to row.
        table.fill(r, row.getAllColForWrite());
        if (!sink->writeRow(row))
            return false;
    }
    return sink->finish(row, true);
}

// Times the sink on a file and on /dev/null, then pandas. The file left by the last timed write
// gives the byte count and is also the peer's input, so it has to stay until the script is done.
void benchWriteTable(const Options &o, const QString &dir, const OutputTable &table) {
    std::printf("\n== writing: %s through a CSV sink, as a run writes it\n", table.what.c_str());
    const QString path = dir + "/written.csv";
    QString error;
    // Each write makes a new file: what removing the last one costs is no part of the figure.
    const double toFile = bestOf3([&] {
        QFile::remove(path);
        if (!writeTable(table, CsvTableSink::toFile(path, ',', &error)))
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
    });
    const double bytes = double(fileBytes(path));
    // /dev/null has no size of its own, so the rate for this run uses the bytes of the real file.
    const double held = bestOf3([&] {
        if (!writeTable(table, CsvTableSink::toFile(QStringLiteral("/dev/null"), ',', &error)))
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
    });
    const double pandas
        = runPython(o, {QStringLiteral("write"), path, dir + "/pandas_written.csv"}).toDouble();
    std::printf("  %7.1f MB, %d rows: ours to a file %.3f s (%6.0f MB/s), to a device (held, "
                "then copied) %.3f s (%6.0f MB/s); pandas to_csv %.3f s (%6.0f MB/s), "
                "ours/pandas %.3f\n",
                megabytes(bytes), table.rows, toFile, megabytes(bytes) / toFile, held,
                megabytes(bytes) / held, pandas, megabytes(bytes) / pandas, toFile / pandas);
    QFile::remove(path);
    QFile::remove(dir + "/pandas_written.csv");
}

// The inner block frees the KNN table before the larger one is built: at 1,000,000 rows the
// assignment table has 51 million doubles, about 408 MB, besides its flags.
void benchWrite(const Options &o, const QString &dir) {
    {
        OutputTable knn;
        fillKnnOutput(knn, o.rows, o.k);
        benchWriteTable(o, dir, knn);
    }
    OutputTable assignment;
    fillAssignmentOutput(assignment, o.rows);
    benchWriteTable(o, dir, assignment);
}

// ---------------------------------------------------------------------------------------------
// KNN end to end: process wall time, the same file, k and cores.

double timedProcess(const QString &program, const QStringList &arguments, QString *output) {
    QProcess process;
    // Started before the process, so launch, loading and exit all count.
    const double start = seconds();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    // The clock stops before the output is fetched and decoded.
    const double elapsed = seconds() - start;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return elapsed;
}

// Runs koralith-run and the script on the same input. The script is told the number of cores,
// while the runner gets no such argument and has only the affinity it inherits.
void benchKnn(const Options &o, const QString &dir, int cores) {
    std::printf("\n== KNN end to end: %d rows (id, x, y), k %d, %d threads\n", o.rows, o.k, cores);
    const QString input = dir + "/points.csv";
    if (!QFileInfo::exists(input))
        writeInput(input, o.rows, 2);
    QStringList arguments{QStringLiteral("KNN"),
                          QStringLiteral("--in"),
                          QStringLiteral("0=") + input,
                          QStringLiteral("--set"),
                          QStringLiteral("primaryKey=id"),
                          QStringLiteral("--set-list"),
                          QStringLiteral("variables=x,y"),
                          QStringLiteral("--set"),
                          QStringLiteral("k=%1").arg(o.k),
                          QStringLiteral("--out"),
                          dir + "/knn_ours.csv"};
    if (!o.plugin.isEmpty())
        arguments << QStringLiteral("--plugin") << o.plugin;
    double ours = 1e300;
    double peer = 1e300;
    // Holds the text of the latest script run, which need not be the fastest one whose time is
    // printed.
    QString phases;
    // The two take turns, so a slow spell of the machine is likely to touch both; each keeps its
    // best of three.
    for (int i = 0; i < 3; ++i) {
        // Both write new files: what replacing the last run's output costs (ext4 writes a file
        // renamed over another at once) is no part of either figure.
        QFile::remove(dir + "/knn_ours.csv");
        QFile::remove(dir + "/knn_peer.csv");
        ours = std::min(ours, timedProcess(o.runner, arguments, nullptr));
        const double script = timedProcess(o.python,
                                           {QStringLiteral(KORALITH_BENCH_DIR "/csv_peers.py"),
                                            QStringLiteral("knn"), input, dir + "/knn_peer.csv",
                                            QString::number(o.k), QString::number(cores)},
                                           &phases);
        peer = std::min(peer, script);
    }
    std::printf("  koralith-run %.3f s; pandas + cKDTree + to_csv script %.3f s (%s); "
                "ours/script %.3f\n",
                ours, peer, qPrintable(phases), ours / peer);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Options o;
    o.runner = QCoreApplication::applicationDirPath() + QStringLiteral("/koralith-run");
    if (!parseOptions(app.arguments(), o)) {
        std::fprintf(stderr, "usage: see the head of bench/csv_bench.cpp\n");
        return 2;
    }
    // Lives until main returns, and its destructor then removes the folder with its files. A
    // folder given by --dir is kept.
    QTemporaryDir temporary;
    const QString dir = o.dir.isEmpty() ? temporary.path() : o.dir;
    QDir().mkpath(dir);
    const int cores = pinnedCores();
    std::printf("csv_bench: %d rows, %d cores pinned, files in %s\n", o.rows, cores,
                qPrintable(dir));
    if (bench::wanted(o.sections, "read"))
        benchRead(o, dir);
    if (bench::wanted(o.sections, "write"))
        benchWrite(o, dir);
    if (bench::wanted(o.sections, "knn"))
        benchKnn(o, dir, cores);
    return 0;
}
