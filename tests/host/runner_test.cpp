// SPDX-License-Identifier: LicenseRef-Koralith
// koralith-run end to end: listing, saving, parameters, CSV in and out, errors, Ctrl-C, stops at
// a fixed point.
#include "host/services/compressed_stream.h"
#include "tests/host/runner_process.h"
#include "tests/support/csv_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

// Runs the built koralith-run as a child process and checks what a user would see: the exit code,
// standard output, stderr and the files left behind. Tests mostly write small tables into a
// FileFixture and go through runRunner; those that feed standard input, send signals or change the
// environment hold the QProcess themselves and end it with finishRunner. The default setup loads a
// test module with the operators Echo, Count and Select, while RunnerSetup::withoutPlugin leaves
// that option out, which is how KNN is reached. Across the cases, 0 means success, 1 a failed or
// stopped run, 2 unusable arguments, input or output, and 130 a run ended by a second Ctrl-C.
TEST(Runner, HelpAndListDescribeEverything) {
    const RunnerResult help = runRunner({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option :
         {"--list", "--save-xml", "--xml", "--set", "--set-list", "--var", "--in", "--out", "--sep",
          "--layout-only", "--quiet", "--log", "--plugin", "--stop-after-rows", "--stop-at-log",
          "OPERATOR --help", "Exit codes"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    // Every exit code the program can give, the fatal stop's included.
    for (const char *code : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  ", "\n  99 "})
        EXPECT_TRUE(help.out.contains(code)) << code;
    // Both spellings must print the same single line, and the pattern is anchored at both ends, so
    // nothing may come before or after the two-part version number.
    for (const char *option : {"--version", "-V"}) {
        const RunnerResult version = runRunner({option}, RunnerSetup::withoutPlugin());
        EXPECT_EQ(version.exitCode, 0) << option;
        EXPECT_TRUE(
            QRegularExpression("^koralith-run \\d+\\.\\d+\n$").match(version.out).hasMatch())
            << version.out.toStdString();
    }

    const RunnerResult list = runRunner({"--list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The whole text is compared, so the order of the operators counts too. An operator without
    // categories or keywords still prints both labels with their padding, which keeps four lines
    // for each operator.
    EXPECT_EQ(list.out, "Echo\n"
                        "    description: Copy the rows of pin 0\n"
                        "    categories:  100_Test\n"
                        "    keywords:    copy, echo\n"
                        "Count\n"
                        "    description: Count the rows of both pins\n"
                        "    categories:  \n"
                        "    keywords:    \n"
                        "Select\n"
                        "    description: Copy the columns pin 1 names\n"
                        "    categories:  \n"
                        "    keywords:    \n");
}

// Saving, loading and saving again must give the same bytes; the later steps vary the file's
// prolog and encoding and then override one value.
TEST(Runner, SavedElementLoadsBackThroughXml) {
    FileFixture files;
    // The prefix holds all five characters that XML escapes, and letters outside ASCII. The list
    // value is read like a CSV row: the quotes keep the comma inside the second item, so it has
    // two items, id and "x, y".
    const RunnerResult saved
        = runRunner({"Echo", "--set", "prefix=it's <\"a\"> & Größe", "--set", "factor=0.25",
                     "--set-list", "columns=id,\"x, y\"", "--save-xml"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    // Besides the version, the element carries just the parameters that were set; Echo's others,
    // such as failOn, are left out.
    EXPECT_EQ(saved.out,
              QString::fromUtf8("<Echo version='1.5' prefix='it&apos;s &lt;&quot;a&quot;&gt; &amp; "
                                "Größe' factor='0.25'>\n"
                                "<StringList><s>id</s><s>x, y</s></StringList>\n</Echo>\n"));
    const QString xml = files.write("echo.xml", saved.out.toUtf8());
    const RunnerResult again = runRunner({"--xml", xml, "--save-xml"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, saved.out);
    // A byte order mark, an XML declaration and a comment may all stand ahead of the element; none
    // of them is carried over into what is saved.
    const QString declared = files.write(
        "declared.xml", "\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>\n<!-- saved -->\n"
                            + saved.out.toUtf8());
    EXPECT_EQ(runRunner({"--xml", declared, "--save-xml"}).out, saved.out);
    // The literal is split after \xdf because the following e is a hexadecimal digit and would
    // otherwise become part of the escape. The bytes f6 and df are ö and ß in ISO-8859-1.
    const QString latin1
        = files.write("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                    "<Echo prefix='Gr\xf6\xdf"
                                    "e'/>");
    const RunnerResult decoded = runRunner({"--xml", latin1, "--save-xml"});
    // The text comes out in UTF-8 whatever the file was in. With no list given, an empty line
    // stands where the StringList would be.
    EXPECT_EQ(decoded.out, QString::fromUtf8("<Echo version='1.5' prefix='Größe'>\n\n</Echo>\n"))
        << decoded.err.toStdString();
    // The file sets factor to 0.25 and the command line sets it to 2: the command line wins.
    const RunnerResult overridden
        = runRunner({"Echo", "--xml", xml, "--set", "factor=2", "--save-xml"});
    EXPECT_TRUE(overridden.out.contains("factor='2'")) << overridden.out.toStdString();
}

// Covers how fields are read, changed and written again, then the choice of separator, the output
// target and tables on two pins.
TEST(Runner, RunsOnCsvWithVariablesAndSeparators) {
    FileFixture files;
    // The table mixes CRLF and LF line ends, doubles quotes inside a quoted field, and holds an
    // unquoted empty field (the note of b) as well as quoted empty ones in the last row.
    const QString in
        = files.write("in.csv", "id,x,note\r\na,1.5,\"hi, \"\"you\"\"\"\nb,2,\n\"\",0.1,\"\"\n");
    // The prefix ${WHO}- becomes me- once the variable is filled in, and it goes in front of each
    // id. The factor multiplies column x: 1.5 gives 4.5 and 2 gives 6.
    const RunnerResult result
        = runRunner({"Echo", "--set", "prefix=${WHO}-", "--var", "WHO=me", "--set",
                     "numberColumn=x", "--set", "factor=3", "--in", "0=" + in});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // 0.1 times 3 is not 0.3 in binary floating point, and the output shows every digit needed to
    // read the same double back. The unquoted empty note stays unquoted and the quoted one stays
    // quoted, so the difference between the two survives the run.
    EXPECT_EQ(result.out, "id,x,note\n"
                          "me-a,4.5,\"hi, \"\"you\"\"\"\n"
                          "me-b,6,\n"
                          "me-,0.30000000000000004,\"\"\n");

    const QString semicolons = files.write("in2.csv", "id;x\na;1\n");
    const QString out = files.path("out.csv");
    // One --sep serves both directions: the table is split at semicolons and written with them.
    // With --out given, standard output must stay empty.
    const RunnerResult separated
        = runRunner({"Echo", "--sep", ";", "--in", "0=" + semicolons, "--out", out});
    EXPECT_EQ(separated.exitCode, 0) << separated.err.toStdString();
    EXPECT_TRUE(separated.out.isEmpty());
    EXPECT_EQ(FileFixture::read(out), "id;x\na;1\n");

    // "-" is standard output, not a file of that name.
    const RunnerResult dash = runRunner({"Echo", "--in", "0=" + in, "--out", "-"});
    EXPECT_EQ(dash.exitCode, 0) << dash.err.toStdString();
    EXPECT_TRUE(dash.out.startsWith("id,x,note\n")) << dash.out.toStdString();
    EXPECT_FALSE(QFile::exists("-"));

    const RunnerResult layout
        = runRunner({"Echo", "--in", "0=" + semicolons, "--sep", "tab", "--layout-only"});
    EXPECT_EQ(layout.exitCode, 0);
    EXPECT_EQ(layout.out, "id;x\n\n") << "one column named 'id;x' under tabs, one null row";

    // Header rows are not counted: in2.csv has one data row and in.csv three.
    const RunnerResult pins = runRunner({"Count", "--in", "0=" + semicolons, "--in", "1=" + in});
    EXPECT_EQ(pins.exitCode, 0) << pins.err.toStdString();
    EXPECT_EQ(pins.out, "rows0,rows1\n1,3\n");
}

// Covers separators that are found rather than given, on plain and on compressed input, and then
// compressed output including what a failed run leaves behind.
TEST(Runner, FindsSeparatorsAndReadsAndWritesCompressedTables) {
    FileFixture files;
    // The decimal commas are a trap: split at commas, the header has one field and each record
    // two, while semicolons give two everywhere. The 30 records are more than the 20 that the
    // message says were looked at.
    QByteArray semicolons = "id;x\n";
    for (int i = 0; i < 30; ++i)
        semicolons += "r" + QByteArray::number(i) + ";" + QByteArray::number(i) + ",5\n";
    // The compressor writes into bytes through the buffer, so finish() has to come before the
    // return, or the end of the stream could be missing from the copy handed back.
    const auto compressed = [](Compression compression, const QByteArray &text) {
        QByteArray bytes;
        QBuffer target(&bytes);
        target.open(QIODevice::WriteOnly);
        const auto device = CompressingDevice::create(compression, &target);
        device->write(text);
        device->finish();
        return bytes;
    };
    // The format is taken from the bytes themselves, not from a file name, so this also proves
    // that an output is really compressed. The device takes over the inner buffer, which therefore
    // lives as long as the reading does.
    const auto decompressed = [](const QByteArray &bytes) {
        auto inner = std::make_unique<QBuffer>();
        inner->setData(bytes);
        inner->open(QIODevice::ReadOnly);
        const auto device = DecompressingDevice::create(
            compressionOf(bytes.constData(), std::size_t(bytes.size())), std::move(inner));
        return device->readAll();
    };
    const QString plain = files.write("plain.csv", semicolons);
    const QString gz = files.write("in.csv.gz", compressed(Compression::Gzip, semicolons));
    // %1 stands for the path as it was given on the command line.
    const QString found = "INFO: %1: the separator is ';': it splits the header and the first 20 "
                          "records into 2 fields each\n";

    // auto for both: the output takes the separator found in pin 0's table.
    const RunnerResult both = runRunner({"Echo", "--in", "0=" + gz, "--sep", "auto"});
    EXPECT_EQ(both.exitCode, 0) << both.err.toStdString();
    EXPECT_EQ(both.out.toUtf8(), semicolons);
    EXPECT_TRUE(both.err.contains(found.arg(gz))) << both.err.toStdString();
    // Finding the input's separator leaves the output at the default comma, so the value 0,5 now
    // needs quotes.
    const RunnerResult in = runRunner({"Echo", "--in", "0=" + plain, "--in-sep", "auto"});
    EXPECT_TRUE(in.out.startsWith("id,x\nr0,\"0,5\"\n")) << in.out.toStdString();
    // With tabs between the fields, the comma in 0,5 is ordinary text and the quotes go away
    // again.
    const RunnerResult given
        = runRunner({"Echo", "--in", "0=" + plain, "--in-sep", ";", "--out-sep", "tab"});
    EXPECT_TRUE(given.out.startsWith("id\tx\nr0\t0,5\n")) << given.out.toStdString();
    EXPECT_FALSE(given.err.contains("the separator is")) << "a separator given is not found";

    // From a pipe, compressed and read ahead: every row comes.
    const QString zst = files.write("in.zst", compressed(Compression::Zstd, semicolons));
    RunnerSetup fromPipe;
    fromPipe.inputFrom = zst;
    const RunnerResult piped = runRunner({"Echo", "--in", "0=-", "--sep", "auto"}, fromPipe);
    EXPECT_EQ(piped.out.toUtf8(), semicolons) << piped.err.toStdString();

    // An output named so is compressed; a failed run keeps what it held.
    for (const char *name : {"out.csv.gz", "out.csv.zst"}) {
        SCOPED_TRACE(name);
        const QString out = files.write(name, "precious\n");
        // Shared by the failing and the succeeding run, so they differ in failOn alone. r7 is the
        // eighth data row: the run fails with rows already behind it, and the old file must still
        // be intact.
        const QStringList echo = {"Echo", "--in", "0=" + gz, "--sep", "auto", "--out", out};
        EXPECT_EQ(runRunner(echo + QStringList{"--set", "failOn=r7"}).exitCode, 1);
        EXPECT_EQ(FileFixture::read(out), "precious\n");
        // The same path again, now without the failure: the old text is replaced by a compressed
        // table.
        const RunnerResult written = runRunner(echo);
        EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
        EXPECT_EQ(decompressed(FileFixture::read(out)), semicolons);
    }
}

// Covers tables that arrive on standard input: alone, together with a file on another pin, and the
// ways such input can be refused.
TEST(Runner, StandardInputFeedsAPin) {
    FileFixture files;
    // QProcess buffers what is written. finishRunner then closes the channel once the data has
    // gone out, and that gives the runner the end of its input; without it the runner would go on
    // waiting for rows.
    auto runWithInput = [](const QStringList &arguments, const QByteArray &input) {
        QProcess *process = startRunner(arguments);
        process->write(input);
        return finishRunner(process);
    };
    const RunnerResult echoed = runWithInput({"Echo", "--in", "0=-"}, "id,x\na,1.5\n\"b,c\",2\n");
    EXPECT_EQ(echoed.exitCode, 0) << echoed.err.toStdString();
    EXPECT_EQ(echoed.out, "id,x\na,1.5\n\"b,c\",2\n");

    const QString names = files.write("names.csv", "rows\nx\ny\n");
    // The pins are given in reverse order on purpose: the number before the equals sign decides,
    // not the position. Pin 0 gets one row from standard input and pin 1 two from the file, hence
    // 1,2.
    const RunnerResult counted
        = runWithInput({"Count", "--in", "1=" + names, "--in", "0=-"}, "id\na\n");
    EXPECT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    EXPECT_EQ(counted.out, "rows0,rows1\n1,2\n");

    // The cases are one stream asked to feed two pins, input with no bytes at all, and a short
    // row. The row b is the third line counting the header, which is the 3 after "standard
    // input:".
    const struct {
        QStringList arguments;
        QByteArray input;
        const char *error; // the last line of stderr
    } failures[] = {
        {{"Count", "--in", "0=-", "--in", "1=-"},
         "id\n",
         "koralith-run: --in: standard input (-) can feed one pin only (see koralith-run --help)"},
        {{"Echo", "--in", "0=-"},
         "",
         "koralith-run: standard input: it is empty; a header row of column names is needed"},
        {{"Echo", "--in", "0=-"},
         "id,x\na,1\nb\n",
         "koralith-run: standard input:3: the row has 1 fields, the header has 2"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.arguments.join(' ').toStdString());
        // Refused input exits with 2, and no part of a table may have reached standard output, not
        // even the header or the good row before the bad one.
        const RunnerResult result = runWithInput(f.arguments, f.input);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_EQ(result.err.trimmed().split('\n').last().toStdString(), f.error)
            << result.err.toStdString();
    }
}

// A table with a header and no rows is still a full run: columns are looked up and the output gets
// its header. The second half covers tables whose lines end in a lone CR.
TEST(Runner, TablesWithoutRowsAreCheckedAndKeepTheirHeader) {
    FileFixture files;
    const QString empty = files.write("empty.csv", "id,x\r\n");
    const QString out = files.write("out.csv", "precious\n");
    // The header is read with a CRLF and written with an LF, and it replaces the old text of the
    // output file.
    const RunnerResult echoed = runRunner({"Echo", "--in", "0=" + empty, "--out", out});
    EXPECT_EQ(echoed.exitCode, 0) << echoed.err.toStdString();
    EXPECT_EQ(FileFixture::read(out), "id,x\n");

    // Puts the old text back, since the run before replaced it; otherwise the last check of this
    // part could not tell a kept file from a new one.
    files.write("out.csv", "precious\n");
    // The column list is checked although no row ever arrives. The fault is found by the operator
    // in a table that reads well, so the exit code is 1 and not 2.
    const RunnerResult missing
        = runRunner({"Echo", "--set-list", "columns=id,nope", "--in", "0=" + empty, "--out", out});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(
        "ERROR cannot find column 'nope' on pin 0 (pin 0 has the columns id, x)\n"))
        << missing.err.toStdString();
    EXPECT_EQ(FileFixture::read(out), "precious\n");

    // Old spreadsheet exports end their lines with a CR alone.
    const QString names = files.write("names.csv", "name\rx\rid\r");
    // The CR inside the quotes belongs to the field, the others end lines, and the last row has no
    // line end at all.
    const QString rows = files.write("rows.csv", "id,x\ra,1\r\"b\r\",2");
    // The names on pin 1 set the order of the columns, so x comes before id, and the row a,1 turns
    // into 1,a. The CR in the key makes the writer quote it again.
    const RunnerResult selected = runRunner({"Select", "--in", "0=" + rows, "--in", "1=" + names});
    EXPECT_EQ(selected.exitCode, 0) << selected.err.toStdString();
    EXPECT_EQ(selected.out, "x,id\n1,a\n2,\"b\r\"\n");
}

// Covers what a run leaves behind when an operator fails in the middle or refuses to begin, with a
// file and with standard output as the target.
TEST(Runner, FailedRunExitsOneAndKeepsTheOutputFile) {
    FileFixture files;
    const QString in = files.write("in.csv", "id\na\nb\nc\n");
    const QString out = files.write("out.csv", "precious\n");
    // Data rows count from 1 without the header, so b, on the third line of the file, is data row
    // 2.
    const RunnerResult failed
        = runRunner({"Echo", "--set", "failOn=b", "--in", "0=" + in, "--out", out});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("ERROR found 'b' (input pin 0, data row 2, key 'b')\n"))
        << failed.err.toStdString();
    // The line that tells the fate of the output file must be the last one, after the operator's
    // own error.
    EXPECT_TRUE(
        failed.err.endsWith("koralith-run: the run of Echo failed; " + out + " was not written\n"))
        << failed.err.toStdString();
    EXPECT_EQ(FileFixture::read(out), "precious\n");

    // The row a comes before the failing b, yet nothing of it may show: a reader further down a
    // pipe could not tell a cut table from a whole one.
    const RunnerResult toStandardOutput
        = runRunner({"Echo", "--set", "failOn=b", "--in", "0=" + in});
    EXPECT_EQ(toStandardOutput.exitCode, 1);
    EXPECT_TRUE(toStandardOutput.out.isEmpty()) << "no half table on standard output";

    // A refusal ends with the same exit code as a failure but with its own wording, so a user can
    // tell that the operator did not begin.
    const RunnerResult refused = runRunner({"Echo", "--set", "refuse=1", "--in", "0=" + in});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("ERROR Echo refuses to run.\n"));
    EXPECT_TRUE(refused.err.contains("koralith-run: Echo refused to run"));
}

// One table of faults in arguments, tables and element files. Each must end in a single explaining
// line on stderr, exit code 2 and an empty standard output.
TEST(Runner, BadInputGivesOneLineAndExitTwo) {
    FileFixture files;
    const QString good = files.write("good.csv", "id,x\na,1\n");
    const QString ragged = files.write("ragged.csv", "id,x\na,1\nb\nc,3\n");
    const QString utf8 = files.write("utf8.csv", "id\n\xc3(\n");
    const QString quote = files.write("quote.csv", "id\n\"open\n");
    const QString malformed = files.write("bad.xml", "<Echo prefix='a'");
    // Serves two cases: the element does not match the operator named on the command line, and,
    // given alone, it names an operator that the test module lacks.
    const QString other = files.write("other.xml", "<KNN k='3'/>");
    // The same bytes as in a valid ISO-8859-1 file but without a declaration, so they are read as
    // UTF-8 and refused.
    const QString latin1 = files.write("latin1.xml", "<Echo prefix='Gr\xf6\xdf"
                                                     "e'/>");
    const QString windows = files.write(
        "windows.xml", "<?xml version='1.0' encoding='windows-1252'?><Echo prefix='\x80'/>");
    const QString huge = files.write("huge.xml", "<Echo/>");
    // (64 << 20) + 1 is 67108865 bytes, one more than the 64 MiB that the message allows, so this
    // tests the edge of the limit.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), (64 << 20) + 1), 0); // sparse
    // Makes the attributes u0 to u29. The message must name the first 20, up to u19, and sum up
    // the rest as "10 more".
    QByteArray unknown = "<Echo";
    for (int i = 0; i < 30; ++i)
        unknown += " u" + QByteArray::number(i) + "='1'";
    const QString strangers = files.write("strangers.xml", unknown + "/>");
    const QString out = files.path("out.csv");
    // The errors are regular expressions, so parentheses, dots and bars meant literally are
    // escaped, and paths go through QRegularExpression::escape, since a dot in a file name would
    // otherwise match any character.
    const struct {
        QStringList arguments;
        QString error; // a regular expression for the last line of stderr
    } cases[] = {
        {{"Echo", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"Echo", "--in"}, "--in needs a value"},
        {{"Echo", "--in", "2=" + good}, "--in: input pins are 0 and 1, not '2'"},
        {{"Echo", "--in", "1=" + good}, "Echo has 1 input pin\\(s\\); there is no pin 1"},
        {{"Echo"}, "Echo reads input pin 0: give its table with --in 0=FILE"},
        {{"Count", "--in", "0=" + good},
         "Count reads input pin 1: give its table with --in 1=FILE"},
        {{"Echo", "--sep", "|"}, "--sep takes ',', ';', tab or auto, not '\\|'"},
        {{"Echo", "Count"}, "one operator at a time: 'Echo' and 'Count'"},
        {{}, "name an operator \\(or give --xml FILE\\), or use --list"},
        {{"Nope"}, "no operator 'Nope'; the module has: Echo, Count, Select"},
        {{"Echo", "--set", "colour=red"},
         "Echo has no parameter 'colour'; it knows: version, prefix, numberColumn, factor, "
         "failOn, holdRows, waitForStop, ignoreStop, refuse, steps, columns"},
        {{"Echo", "--set-list", "names=a"}, "Echo has no parameter 'names'; it knows: .*"},
        // A likely slip is named, by the rule of a missing column.
        {{"Echo", "--set", "prefx=a"},
         "Echo has no parameter 'prefx' \\(the closest is 'prefix'\\); it knows: version, .*"},
        {{"Echo", "--set", "factr=1", "--set", "colour=red", "--set-list", "column=a"},
         "Echo has no parameter 'factr', 'colour', 'column' \\(the closest to 'factr' is "
         "'factor'; the closest to 'column' is 'columns'\\); it knows: .*"},
        {{"Echo", "--set", "bad name=1"}, "--set: 'bad name' is not a parameter name"},
        {{"Echo", "--set", "factor=lots"}, "Echo: the value 'lots' of factor is not a number"},
        {{"Echo", "--set", "refuse=maybe"}, "Echo: the value 'maybe' of refuse is not a boolean"},
        {{"Echo", "--set", "factor=" + QString(1000, 'x')},
         "Echo: the value '" + QString(200, 'x') + "\\.\\.\\.' of factor is not a number"},
        {{"--xml", strangers},
         "Echo has no parameter 'u0', 'u1', .*, 'u19' and 10 more; it knows: version, .*"},
        {{"Echo", "--var", "A=1", "--var", "A=2"}, "--var: A is given twice"},
        {{"Echo", "--stop-after-rows", "0"},
         "--stop-after-rows takes a number of rows of at least 1, not '0'"},
        {{"Echo", "--stop-after-rows=some"},
         "--stop-after-rows takes a number of rows of at least 1, not 'some'"},
        {{"Echo", "--stop-at-log="}, "--stop-at-log needs a text"},
        {{"Echo", "--set-list", "columns=a", "--set-list", "columns=b"},
         "an operator element holds one list; --set-list is given 2 times"},
        {{"Echo", "--in", "0=" + files.path("missing.csv")},
         QRegularExpression::escape(files.path("missing.csv")) + ": cannot open: .*"},
        {{"Echo", "--in", "0=" + ragged, "--out", out},
         QRegularExpression::escape(ragged)
             + ":3: the row has 1 fields, the header has 2; .* was not written"},
        {{"Echo", "--in", "0=" + utf8},
         QRegularExpression::escape(utf8) + ":2: invalid UTF-8 in field 1"},
        {{"Echo", "--in", "0=" + quote},
         QRegularExpression::escape(quote) + ":2: a quoted field is not closed"},
        {{"Echo", "--in", "0=" + good, "--out", files.path("no/folder/out.csv")},
         ".*cannot write.*"},
        {{"--xml", malformed}, QRegularExpression::escape(malformed) + ": line 1, column \\d+: .*"},
        {{"Echo", "--xml", other},
         QRegularExpression::escape(other) + " holds a <KNN> element, not <Echo>"},
        {{"--xml", other}, "no operator 'KNN'; the module has: Echo, Count, Select"},
        {{"--xml", latin1}, QRegularExpression::escape(latin1) + ": not UTF-8 text"},
        {{"--xml", windows},
         QRegularExpression::escape(windows)
             + ": declares the encoding 'windows-1252'; an element file is read in UTF-8 or "
               "ISO-8859-1"},
        {{"--xml", huge},
         QRegularExpression::escape(huge) + ": larger than 64 MiB, too large for an element file"},
        {{"--xml", files.path("none.xml")}, ".*none.xml: cannot open: .*"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const RunnerResult result = runRunner(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        const QStringList lines = result.err.trimmed().split('\n');
        // Anchored at both ends: apart from the optional pointer to --help, nothing may surround
        // the expected text. Just the last line of stderr is held against it.
        const QRegularExpression expected("^koralith-run: " + c.error
                                          + "( \\(see koralith-run --help\\))?$");
        EXPECT_TRUE(expected.match(lines.last()).hasMatch()) << result.err.toStdString();
    }
    // Among the cases, the ragged table was given this output path; a run refused for its input
    // must not create the file.
    EXPECT_FALSE(QFile::exists(out));

    // Leaves out the usual test module so that the missing file is the one --plugin on the command
    // line. The message has to name that path.
    const RunnerResult noPlugin
        = runRunner({"--list", "--plugin", files.path("none.so")}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(noPlugin.exitCode, 2);
    EXPECT_TRUE(noPlugin.err.startsWith("koralith-run: " + files.path("none.so") + ": "));
}

// Control characters in a cell must not cut a message short or reach the terminal raw, and a write
// error must carry the system's own reason.
TEST(Runner, MessagesComeOutWholeAndAFullDiskIsNamed) {
    FileFixture files;
    // The cell holds a zero byte, so the length comes from sizeof, less one for the literal's
    // terminator; built from the pointer alone, the QByteArray would end at that byte.
    static const char kCells[] = "id,x\na,1\nb,\"2\0\x1b[2J\"\n";
    const QString in = files.write("in.csv", QByteArray(kCells, sizeof kCells - 1));
    // Naming x as the number column makes Echo parse the cell of row 2. The message shows the zero
    // byte as \0 and the escape character as \x1b, with the rest of the cell still after them.
    const RunnerResult bad = runRunner({"Echo", "--set", "numberColumn=x", "--in", "0=" + in});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(
        bad.err.contains("ERROR not a number: '2\\0\\x1b[2J' (input pin 0, data row 2, key 'b')\n"))
        << bad.err.toStdString();

    // Skipping here leaves the checks above in force; just the part that needs the device is
    // passed over.
    if (!QFileInfo("/dev/full").isWritable())
        GTEST_SKIP() << "no /dev/full";
    auto *process = new QProcess;
    process->setStandardOutputFile("/dev/full");
    // Without numberColumn the same cells are copied as plain text, so the run has no fault of its
    // own and the failing write alone decides the exit code.
    process->start(
        QStringLiteral(KORALITH_RUNNER),
        {"--plugin", QStringLiteral(KORALITH_TEST_PLUGIN_GOOD), "Echo", "--in", "0=" + in});
    const RunnerResult full = finishRunner(process);
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_TRUE(full.err.endsWith("koralith-run: standard output: cannot write: No space left on "
                                  "device\n"))
        << full.err.toStdString();
}

// The module can be named by KORALITH_PLUGIN in place of the --plugin option. The process is
// started directly because startRunner has no setting for such a variable.
TEST(Runner, PluginFromTheEnvironment) {
    auto *process = new QProcess;
    // setProcessEnvironment replaces the child's whole environment, so the new variable is added
    // to a copy of the current one; starting from an empty one would lose settings such as library
    // paths.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORALITH_PLUGIN", QStringLiteral(KORALITH_TEST_PLUGIN_GOOD));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(KORALITH_RUNNER), {"--list"});
    const RunnerResult result = finishRunner(process);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.startsWith("Echo\n"));
}

// The first SIGINT asks for an orderly stop, and the second ends a run that does not answer. The
// cases differ in what Echo does with the request and so in whether the output file exists
// afterwards.
TEST(Runner, CtrlCStopsInOrderAndASecondOneEndsAtOnce) {
    FileFixture files;
    const QString in = files.write("in.csv", "id\na\n");
    const QString out = files.path("out.csv");
    // With holdRows the table is still the operator's answer to the stop, and it is kept; without
    // it, the output is dropped. An ignored stop needs the second signal and ends with 130, the
    // usual 128 plus SIGINT's 2, and has no last line to compare.
    const struct {
        const char *name;
        QStringList parameters;
        int exitCode;
        bool kept;
        const char *lastLine; // %1 the output file
    } cases[] = {
        {"answers the stop with its table",
         {"--set", "holdRows=1"},
         1,
         true,
         "koralith-run: the run of Echo was stopped; its result so far was written to %1\n"},
        {"had written its table before the stop",
         {},
         1,
         false,
         "koralith-run: the run of Echo was stopped; %1 was not written\n"},
        {"ignores the stop", {"--set", "ignoreStop=1"}, 130, false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A file kept by the case before would make the later cases, which expect none, fail.
        QFile::remove(out);
        QProcess *process = startRunner(
            QStringList{"Echo", "--set", "waitForStop=1", "--in", "0=" + in, "--out", out}
            + c.parameters);
        ASSERT_TRUE(process->waitForStarted());
        QByteArray err;
        // The signal is sent once this line shows that Echo is waiting. Sent earlier, it could
        // arrive during startup or while the table is read, and that is a different path.
        ASSERT_TRUE(waitForLine(process, "INFO: Echo waits for the stop", &err)) << err.data();
        ::kill(pid_t(process->processId()), SIGINT);
        if (c.exitCode == 130) {
            // The second signal waits until the first has been answered: two SIGINTs pending at
            // the same time can merge into one, and the run would then go on.
            ASSERT_TRUE(waitForLine(
                process, "koralith-run: stopping the run; Ctrl-C again ends at once", &err))
                << err.data();
            ::kill(pid_t(process->processId()), SIGINT);
        }
        // The lines that waitForLine consumed are handed over in err; the check for the stopping
        // message would otherwise miss them.
        const RunnerResult result = finishRunner(process, err);
        EXPECT_TRUE(
            result.err.contains("koralith-run: stopping the run; Ctrl-C again ends at once"))
            << result.err.toStdString();
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.lastLine) {
            EXPECT_TRUE(result.err.endsWith(QString::fromUtf8(c.lastLine).arg(out)))
                << result.err.toStdString();
        }
        EXPECT_EQ(QFile::exists(out), c.kept);
        if (c.kept) {
            EXPECT_EQ(FileFixture::read(out), QByteArray("id\na\n"));
        }
    }
}

// A stop at a set row or log line must end as a signal at that moment would, but without any
// timing in the test.
TEST(Runner, StopsAtAFixedPointAsCtrlCWouldThere) {
    FileFixture files;
    const QString in = files.write("in.csv", "id\na\nb\nc\n");
    const QString out = files.path("out.csv");
    // Echo keeps its rows and then waits, so that a stop arriving after the input can still be
    // answered with a table.
    const QStringList holding = {"--set", "holdRows=1", "--set", "waitForStop=1"};
    // The table has three rows. A stop after 2 falls while it is being read and leaves the old
    // file; 3 is the last row, so the held table is written; 4 never comes. The text for
    // --stop-at-log may be any part of a log line, with its INFO prefix or without.
    const struct {
        const char *name;
        QStringList arguments;
        int exitCode;
        const char *kept;     // what out.csv holds afterwards
        const char *lastLine; // %1 the output file
    } cases[] = {
        {"while the input is read",
         {"--set", "holdRows=1", "--stop-after-rows", "2"},
         1,
         "precious\n",
         "koralith-run: the run of Echo was stopped; %1 was not written\n"},
        {"after the last row, answered with the table",
         holding + QStringList{"--stop-after-rows", "3"}, 1, "id\na\nb\nc\n",
         "koralith-run: the run of Echo was stopped; its result so far was written to %1\n"},
        {"at a log line, answered with the table",
         holding + QStringList{"--stop-at-log", "waits for the"}, 1, "id\na\nb\nc\n",
         "koralith-run: the run of Echo was stopped; its result so far was written to %1\n"},
        {"at a log line, as printed, after the table was written",
         {"--set", "waitForStop=1", "--stop-at-log", "INFO: Echo waits"},
         1,
         "precious\n",
         "koralith-run: the run of Echo was stopped; %1 was not written\n"},
        {"never reached",
         {"--stop-after-rows", "4", "--stop-at-log", "nothing logs this"},
         0,
         "id\na\nb\nc\n",
         "koralith-run: the run ended before its stop point (--stop-after-rows, --stop-at-log)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, since some of them replace it. Old text that is still there
        // afterwards proves that the run did not touch the file.
        files.write("out.csv", "precious\n");
        const RunnerResult result
            = runRunner(QStringList{"Echo", "--in", "0=" + in, "--out", out} + c.arguments);
        // A stop point that is never reached does not spoil the run: the table is written, the
        // exit code is 0, and a closing line says that the point did not come.
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        // The last case has no %1 in its line; replace leaves such a text as it is, where arg()
        // would print a warning about a missing place marker.
        EXPECT_TRUE(result.err.endsWith(QString::fromUtf8(c.lastLine).replace("%1", out)))
            << result.err.toStdString();
        EXPECT_EQ(FileFixture::read(out), QByteArray(c.kept));
    }
}

// Neither the command line nor the setup names a module here. Finding it is no news either: stderr
// must stay empty.
TEST(Runner, FindsTheModuleBesideItselfByDefault) {
    const RunnerResult list = runRunner({"--list"}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.err.isEmpty()) << list.err.toStdString();
}

// Help for a single operator comes from the module that holds it, so KNN is asked without the test
// module, and Echo serves as the operator that has no page.
TEST(Runner, OperatorHelpIsTheModulesPage) {
    const RunnerResult knn = runRunner({"KNN", "--help"}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(knn.exitCode, 0) << knn.err.toStdString();
    EXPECT_TRUE(knn.out.startsWith("KNN: ")) << knn.out.toStdString();
    EXPECT_TRUE(knn.out.contains("\n  optimisticStop  (real; default 0.9; "))
        << knn.out.toStdString();
    EXPECT_TRUE(knn.err.isEmpty()) << knn.err.toStdString(); // no "Help page: ..." line

    // The general help stays the general help; an operator without a page says so.
    EXPECT_TRUE(runRunner({"--help"}).out.startsWith("Usage:"));
    // Asking for a page that does not exist counts as a usage error: exit code 2 and one line on
    // stderr, nothing else.
    const RunnerResult echo = runRunner({"Echo", "--help"});
    EXPECT_EQ(echo.exitCode, 2);
    EXPECT_EQ(echo.err, "koralith-run: Echo has no help page\n");
}

// Follows one KNN run through its ways of reporting: quiet, loud, as JSON, with a warning,
// refused, and with a log that cannot be opened. The log is compared with stderr after its time
// stamps are taken off.
TEST(Runner, QuietKeepsWarningsAndErrorsAndTheLogKeepsAll) {
    FileFixture files;
    const QString points = QStringLiteral(KORALITH_DATA_DIR "/knn_points.csv");
    const QString log = files.path("run.log");
    // The shared arguments of the runs that are meant to succeed; each run below adds its own
    // options at the end. The failing runs spell theirs out, as they need other variables.
    const QStringList knn
        = {"KNN",           "--in",  "0=" + points,        "--set", "primaryKey=id", "--set-list",
           "variables=x,y", "--out", files.path("out.csv")};
    // Quiet empties stderr for a run without warnings, while the log of the same run still gets
    // the INFO lines.
    const RunnerResult quiet
        = runRunner(knn + QStringList{"--quiet", "--log", log}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    EXPECT_EQ(quiet.err, "");
    // Each line of the log after its time, in ISO 8601 with milliseconds and its zone.
    const QRegularExpression stamp(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) ",
        QRegularExpression::MultilineOption);
    QString logged = QString::fromUtf8(FileFixture::read(log));
    // The multiline option lets ^ match after every newline, so equal counts mean that each line
    // carries its stamp.
    EXPECT_EQ(logged.count(stamp), logged.count('\n')) << logged.toStdString();
    // From here on the text can be compared with stderr, which has no times.
    logged.remove(stamp);
    EXPECT_TRUE(logged.startsWith("INFO: ")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("INFO: Starting Distance Computations\n")) << logged.toStdString();
    // It ends with the run's summary, which stderr shows on a terminal only.
    EXPECT_TRUE(QRegularExpression("\nkoralith-run: KNN: 33 rows read, 33 written in [0-9.]+ s, "
                                   "peak memory [0-9.]+ MiB; rows at the candidate limit 0%\n$")
                    .match(logged)
                    .hasMatch())
        << logged.toStdString();

    const RunnerResult loud = runRunner(knn, RunnerSetup::withoutPlugin());
    // The log holds what stderr shows, line for line, and the summary.
    EXPECT_EQ(loud.err, logged.left(logged.lastIndexOf("koralith-run: KNN: ")));

    // Reuses the log's path. That just two objects are found afterwards shows that a run starts
    // its log afresh and does not append to the last one.
    const RunnerResult json
        = runRunner({"KNN", "--in", "0=" + points, "--set", "primaryKey=id", "--set-list",
                     "variables=x,speed", "-q", "--log", log, "--log-format", "json"},
                    RunnerSetup::withoutPlugin());
    EXPECT_EQ(json.exitCode, 1);
    const QList<QByteArray> objects = FileFixture::read(log).trimmed().split('\n');
    // Must hold before going on: both objects are reached by index below.
    ASSERT_EQ(objects.size(), 2) << FileFixture::read(log).toStdString();
    QJsonParseError problem;
    const QJsonObject error = QJsonDocument::fromJson(objects[0], &problem).object();
    EXPECT_EQ(problem.error, QJsonParseError::NoError) << objects[0].toStdString();
    // QJsonObject returns its keys sorted, so the order in which the log writes them does not
    // matter here.
    EXPECT_EQ(error.keys(), QStringList({"level", "operator", "text", "time"}));
    // The pattern ends in the space that follows a stamp in the text log; the JSON value has none,
    // so one is added.
    EXPECT_TRUE(stamp.match(error["time"].toString() + " ").hasMatch());
    EXPECT_EQ(error["level"].toString(), "ERROR");
    EXPECT_EQ(error["operator"].toString(), "KNN");
    // The level has a field of its own, so the text comes without the ERROR in front that stderr
    // shows.
    EXPECT_EQ(error["text"].toString(),
              "cannot find column 'speed' on pin 0 (pin 0 has the columns "
              "id, x, y)");
    const QJsonObject last = QJsonDocument::fromJson(objects[1]).object();
    // The runner's own closing line is logged as an object as well, after the operator's error.
    EXPECT_EQ(last["text"].toString(), "koralith-run: the run of KNN failed");

    // Searches cut at the candidate limit: a warning, shown when quiet, and the run succeeds.
    const RunnerResult limited = runRunner(knn + QStringList{"--set", "maxNeighbour=5", "--quiet"},
                                           RunnerSetup::withoutPlugin());
    EXPECT_EQ(limited.exitCode, 0) << limited.err.toStdString();
    // Anchored at both ends, so the warning must be the one line on stderr, without INFO lines and
    // without a summary.
    const QRegularExpression warning(
        "^WARNING: [0-9]+\\.[0-9]% of the rows reached the candidate limit \\(maxNeighbour=5\\): "
        "their neighbours may be approximate; searchMethod=1 finds the exact neighbours\n$");
    EXPECT_TRUE(warning.match(limited.err).hasMatch()) << limited.err.toStdString();

    // Two faults at once: k is out of range and the column why does not exist. The one about k is
    // reported alone, and the operator refuses to run instead of failing over the table.
    const RunnerResult failed
        = runRunner({"KNN", "--in", "0=" + points, "--set", "primaryKey=id", "--set-list",
                     "variables=x,why", "--set", "k=300", "-q", "--log", log},
                    RunnerSetup::withoutPlugin());
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "ERROR k must be between 1 and 255\n"
                          "koralith-run: KNN refused to run\n")
        << failed.err.toStdString();
    // For this refused run the log and the quiet stderr hold the same lines; no summary follows.
    EXPECT_EQ(QString::fromUtf8(FileFixture::read(log)).remove(stamp), failed.err);

    // The folder is missing, so the log cannot even be opened, and the run exits with 2 although
    // its other arguments are good.
    const RunnerResult unwritable
        = runRunner(knn + QStringList{"--log", files.path("no/such/dir/run.log")},
                    RunnerSetup::withoutPlugin());
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_TRUE(unwritable.err.contains("run.log: cannot write the log: "))
        << unwritable.err.toStdString();
}

// Checks that an error points into the user's own table: by the value in the key column for a bad
// cell, and by the nearest existing name for a column that is not there.
TEST(Runner, ErrorsNameTheRowByTheOperatorsKeyAndTheNearColumn) {
    FileFixture files;
    // The key column is not the first one: the row is named by primaryKey.
    const QString in = files.write("in.csv", "x,city,y\n1,Oslo,2\n3,Rome,\n5,Pisa,6\n");
    const QStringList knn = {"KNN", "--in", "0=" + in, "--set", "primaryKey=city", "--set", "k=1"};
    // The y of Rome is empty, which is no number. It sits on the third line of the file, so the
    // message says data row 2, and the key is taken from city, the second column.
    const RunnerResult bad
        = runRunner(knn + QStringList{"--set-list", "variables=x,y"}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.startsWith(
        "ERROR var y is not a number: '' (input pin 0, data row 2, key 'Rome')\n"))
        << bad.err.toStdString();

    // Column names are matched by case, so Y is not y. The missing column is told first, although
    // the empty cell of the run above is still in the table.
    const RunnerResult misspelt
        = runRunner(knn + QStringList{"--set-list", "variables=x,Y"}, RunnerSetup::withoutPlugin());
    EXPECT_EQ(misspelt.exitCode, 1);
    EXPECT_TRUE(misspelt.err.startsWith("ERROR cannot find column 'Y' on pin 0 (pin 0 has the "
                                        "columns x, city, y; the closest is 'y')\n"))
        << misspelt.err.toStdString();
}

// The application object is made first and outlives all tests, as the Qt classes used here,
// QProcess above all, expect one. InitGoogleTest then takes its own flags out of the arguments.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
