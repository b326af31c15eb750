// SPDX-License-Identifier: LicenseRef-Koralith
#include "host/runner/command_line.h"

#include "host/services/csv_reader.h"
#include "host/services/separator_finder.h"

#include <QBuffer>
#include <QRegularExpression>

namespace {

// The highest pin --in accepts. Its error message and the usage text spell out 0 and 1, so all
// three change together.
constexpr int kMaxInputPin = 1;

bool isParameterName(const QString &name) {
    // The pattern is compiled once, at the first call. A name starts with a letter or underscore
    // and may go on with digits, dots and hyphens: K_max.1 passes, 1K does not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.-]*$"));
    return pattern.match(name).hasMatch();
}

// NAME=VALUE; the value may be empty and may itself hold '='.
bool splitAssignment(const QString &option, const QString &text, QString *name, QString *value,
                     QString *error) {
    // The first '=' splits: a=b=c gives the name a and the value b=c.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // 0 means an empty name and -1 no '=' at all. Both are refused, while a= passes with an empty
    // value.
    if (equals <= 0) {
        *error = QStringLiteral("%1 expects NAME=VALUE, not '%2'").arg(option, text);
        return false;
    }
    *name = text.left(equals);
    *value = text.mid(equals + 1);
    return true;
}

// A list value is one CSV record: A,B,C, with "a, b" quoted when an entry holds a comma.
bool splitList(const QString &text, QStringList *entries, QString *error) {
    entries->clear();
    // Settled before the CSV reader sees it: --set-list NAME= gives a list without entries, not a
    // list of one empty entry.
    if (text.isEmpty())
        return true;
    QByteArray bytes = text.toUtf8();
    // The buffer works on bytes itself and not on a copy, so bytes has to outlive both the buffer
    // and the reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    CsvReader reader(&buffer, ',', QStringLiteral("--set-list"));
    if (!reader.readRecord()) {
        *error = reader.errorString();
        return false;
    }
    for (int i = 0; i < reader.fieldCount(); ++i)
        entries->append(reader.fieldText(i));
    // A second record means that the value held a line break outside quotes. The entries are
    // already filled by then, but takeAssignment drops them when this returns false.
    if (reader.readRecord()) {
        *error = QStringLiteral("--set-list: a list value is one line");
        return false;
    }
    return true;
}

// ',', ';', tab or, as "auto", kFindSeparator.
bool parseSeparator(const QString &text, char *separator) {
    // Tab is taken in three spellings: the word, the character itself, and a backslash followed by
    // t, which is what a shell passes on for '\t' in single quotes. On failure separator is left
    // as it was.
    if (text == QLatin1String(",") || text == QLatin1String(";"))
        *separator = text[0].toLatin1();
    else if (text == QLatin1String("tab") || text == QLatin1String("\t")
             || text == QLatin1String("\\t"))
        *separator = '\t';
    else if (text == QLatin1String("auto"))
        *separator = kFindSeparator;
    else
        return false;
    return true;
}

// --sep (both), --in-sep or --out-sep; an output's "auto" is the separator of input pin 0.
bool takeSeparator(const QString &option, const QString &value, RunnerOptions &o, QString *error) {
    char separator = ',';
    if (!parseSeparator(value, &separator)) {
        *error = QStringLiteral("%1 takes ',', ';', tab or auto, not '%2'").arg(option, value);
        return false;
    }
    // --sep is neither of the two names tested, so it sets both sides. Each option overwrites what
    // an earlier one set, which makes the last one win: --sep ';' --in-sep tab reads tabs and
    // writes ';'.
    if (option != QLatin1String("--out-sep"))
        o.inSeparator = separator;
    if (option != QLatin1String("--in-sep")) {
        // Set afresh each time, so an explicit separator given later takes back an earlier auto.
        // With auto the flag is what counts, and outSeparator is put at ','.
        o.outSeparatorOfInput = separator == kFindSeparator;
        o.outSeparator = o.outSeparatorOfInput ? ',' : separator;
    }
    return true;
}

} // namespace

const QVector<RunnerOption> &runnerOptions() {
    // findOption searches this table, and parseCommandLine tells from the third column whether a
    // value must follow. A new row needs a branch in takeOption as well: an option that no branch
    // names falls through to takeAssignment and would be read as NAME=VALUE.
    static const QVector<RunnerOption> options = {
        {"--help", "-h", OptionValue::None},
        {"--version", "-V", OptionValue::None},
        {"--list", nullptr, OptionValue::None},
        {"--save-xml", nullptr, OptionValue::None},
        {"--xml", nullptr, OptionValue::File},
        {"--set", nullptr, OptionValue::Parameter},
        {"--set-list", nullptr, OptionValue::ListParameter},
        {"--var", nullptr, OptionValue::Variable},
        {"--in", nullptr, OptionValue::InputTable},
        {"--out", nullptr, OptionValue::File},
        {"--sep", nullptr, OptionValue::Separator},
        {"--in-sep", nullptr, OptionValue::Separator},
        {"--out-sep", nullptr, OptionValue::Separator},
        {"--layout-only", nullptr, OptionValue::None},
        {"--quiet", "-q", OptionValue::None},
        {"--log", nullptr, OptionValue::File},
        {"--log-format", nullptr, OptionValue::LogFormat},
        {"--plugin", nullptr, OptionValue::File},
        {"--stop-after-rows", nullptr, OptionValue::Count},
        {"--stop-at-log", nullptr, OptionValue::Text},
        {"--rank-timeout", nullptr, OptionValue::Count},
    };
    return options;
}

namespace {

// Whole names alone match. There are no abbreviations and no joined short options, so --vers and
// -qh are unknown. The pointer leads into the static table and stays valid.
const RunnerOption *findOption(const QString &name) {
    for (const RunnerOption &option : runnerOptions()) {
        if (name == QLatin1String(option.name)
            || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    }
    return nullptr;
}

// --in PIN=FILE, --var NAME=VALUE, --set NAME=VALUE and --set-list NAME=A,B,C.
bool takeAssignment(const QString &option, const QString &value, RunnerOptions &o, QString *error) {
    QString name;
    QString text;
    if (!splitAssignment(option, value, &name, &text, error))
        return false;
    if (option == QLatin1String("--in")) {
        bool ok = false;
        const int pin = name.toInt(&ok);
        // ok is needed because toInt gives 0 for an unreadable name, and 0 is a valid pin: --in
        // x=a.csv would otherwise feed pin 0.
        if (!ok || pin < 0 || pin > kMaxInputPin) {
            *error = QStringLiteral("--in: input pins are 0 and 1, not '%1'").arg(name);
            return false;
        }
        if (o.inputs.contains(pin)) {
            *error = QStringLiteral("--in: input pin %1 is given twice").arg(pin);
            return false;
        }
        // key looks for a pin that already has this file and gives -1 when there is none. Only -
        // is limited this way; both pins may name the same ordinary file.
        if (text == QLatin1String("-") && o.inputs.key(text, -1) >= 0) {
            *error = QStringLiteral("--in: standard input (-) can feed one pin only");
            return false;
        }
        o.inputs.insert(pin, text);
        return true;
    }
    if (option == QLatin1String("--var")) {
        // Unlike a parameter, a variable may be given once only. The names are compared with case,
        // so a and A are two variables.
        for (const auto &variable : o.variables) {
            if (variable.first == name) {
                *error = QStringLiteral("--var: %1 is given twice").arg(name);
                return false;
            }
        }
        o.variables.append({name, text});
        return true;
    }
    if (!isParameterName(name)) {
        *error = QStringLiteral("%1: '%2' is not a parameter name").arg(option, name);
        return false;
    }
    if (option == QLatin1String("--set")) {
        // A repeated name is not refused here: both pairs are kept, in the order of the command
        // line.
        o.parameters.append({name, text});
        return true;
    }
    // What is left is --set-list, the last of the four options that come here. The entries go to
    // o.lists only once the whole value has been read; how many lists there may be is settled at
    // the end of parseCommandLine.
    QStringList entries;
    if (!splitList(text, &entries, error))
        return false;
    o.lists.append({name, entries});
    return true;
}

// The option named, with its value (empty for an option without one).
bool takeOption(const QString &option, const QString &value, RunnerOptions &o, QString *error) {
    // option is the long name even when the short one was typed, since parseCommandLine passes on
    // the name from the table. No branch has to know -h, -V or -q. When a value is refused, error
    // is set and o may already be partly filled.
    if (option == QLatin1String("--help")) {
        o.help = true;
    } else if (option == QLatin1String("--version")) {
        o.version = true;
    } else if (option == QLatin1String("--list")) {
        o.list = true;
    } else if (option == QLatin1String("--save-xml")) {
        o.saveXml = true;
    } else if (option == QLatin1String("--layout-only")) {
        o.layoutOnly = true;
    } else if (option == QLatin1String("--quiet")) {
        o.quiet = true;
    } else if (option == QLatin1String("--log")) {
        // Both --log= and --log followed by an empty argument get here, since parseCommandLine
        // only checks that a value is present.
        if (value.isEmpty()) {
            *error = QStringLiteral("--log needs a file name");
            return false;
        }
        o.logFile = value;
    } else if (option == QLatin1String("--log-format")) {
        // Compared with case, so JSON is refused. Past this test, a value that is not json can
        // only be text.
        if (value != QLatin1String("text") && value != QLatin1String("json")) {
            *error = QStringLiteral("--log-format takes text or json, not '%1'").arg(value);
            return false;
        }
        o.logFormat = value == QLatin1String("json") ? LogFormat::Json : LogFormat::Text;
    } else if (option == QLatin1String("--xml")) {
        o.xmlFile = value;
    } else if (option == QLatin1String("--plugin")) {
        o.pluginPath = value;
    } else if (option == QLatin1String("--out")) {
        // "-" is standard output, as for GNU tools; ./- names a file called "-".
        o.outFile = value == QLatin1String("-") ? QString() : value;
    } else if (option == QLatin1String("--stop-after-rows")) {
        bool ok = false;
        // The number is stored before it is checked. An unreadable one is stored as 0, and the
        // false return below is what keeps it from being taken for a setting.
        o.stopPoint.afterRowsRead = value.toLongLong(&ok);
        if (!ok || o.stopPoint.afterRowsRead < 1) {
            *error = QStringLiteral("--stop-after-rows takes a number of rows of at least 1, "
                                    "not '%1'")
                         .arg(value);
            return false;
        }
    } else if (option == QLatin1String("--rank-timeout")) {
        bool ok = false;
        o.rankTimeout = value.toDouble(&ok);
        if (!ok || !(o.rankTimeout >= 1) || o.rankTimeout > 86400) {
            *error = QStringLiteral("--rank-timeout takes a number of seconds from 1 to 86400, "
                                    "not '%1'")
                         .arg(value);
            return false;
        }
    } else if (option == QLatin1String("--stop-at-log")) {
        // Every line holds the empty text, so it could not mark a point at which to stop.
        if (value.isEmpty()) {
            *error = QStringLiteral("--stop-at-log needs a text");
            return false;
        }
        o.stopPoint.logText = value;
    } else if (option == QLatin1String("--sep") || option == QLatin1String("--in-sep")
               || option == QLatin1String("--out-sep")) {
        return takeSeparator(option, value, o, error);
    } else {
        return takeAssignment(option, value, o, error);
    }
    return true;
}

} // namespace

// Goes through the arguments once, left to right, and ends at the first mistake with error set.
// The list must begin after the program's name, which would otherwise be taken for the operator.
// options is filled in place and not reset, so the caller passes a fresh one.
bool parseCommandLine(const QStringList &arguments, RunnerOptions *options, QString *error) {
    RunnerOptions &o = *options;
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool hasInlineValue = false;
        // Split at the first '=', so --set=K=5 becomes the option --set with the value K=5. In
        // --set K=5 the second argument is fetched as a value further down and does not come
        // through this test. Short options have no such form: -q=1 is unknown.
        if (option.startsWith(QLatin1String("--")) && option.contains(QLatin1Char('='))) {
            // --out=FILE is the same as --out FILE.
            const qsizetype equals = option.indexOf(QLatin1Char('='));
            value = option.mid(equals + 1);
            option = option.left(equals);
            hasInlineValue = true;
        }
        // A lone - is not an option, so in this place it counts as an operator name. After --out
        // it is fetched as that option's value and does not get here.
        if (!option.startsWith(QLatin1Char('-')) || option.size() == 1) {
            if (!o.operatorName.isEmpty()) {
                *error = QStringLiteral("one operator at a time: '%1' and '%2'")
                             .arg(o.operatorName, option);
                return false;
            }
            o.operatorName = option;
            continue;
        }
        const RunnerOption *known = findOption(option);
        if (!known) {
            *error = QStringLiteral("unknown option '%1'").arg(option);
            return false;
        }
        // The test is on hasInlineValue, not on value, so --quiet= is refused although nothing
        // follows the '='. In the same way --out= has its value already and does not take the next
        // argument.
        if (known->value == OptionValue::None && hasInlineValue) {
            *error = QStringLiteral("%1 takes no value").arg(option);
            return false;
        }
        if (known->value != OptionValue::None && !hasInlineValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(option);
                return false;
            }
            // The next argument is the value whatever it looks like: --out - works, and --out
            // --quiet names a file called --quiet. Raising i keeps the loop from reading it again
            // as an argument.
            value = arguments[++i];
        }
        if (!takeOption(QLatin1String(known->name), value, o, error))
            return false;
    }
    // These three need neither an operator nor an element, so the checks below do not apply. The
    // whole line has been read by now: a mistake in it fails even beside --help.
    if (o.help || o.version || o.list)
        return true;
    // With --xml alone operatorName stays empty, and the saved element has to name the operator.
    if (o.operatorName.isEmpty() && o.xmlFile.isEmpty()) {
        *error = QStringLiteral("name an operator (or give --xml FILE), or use --list");
        return false;
    }
    // Counted after the early return above and not in takeAssignment, so a second --set-list is no
    // error beside --help.
    if (o.lists.size() > 1) {
        *error = QStringLiteral("an operator element holds one list; --set-list is given %1 times")
                     .arg(o.lists.size());
        return false;
    }
    return true;
}

QString operatorHelpFooter() {
    // The raw literal starts with a line feed, which sets this paragraph off from what is printed
    // before it.
    return QStringLiteral(R"(
With koralith-run, --set NAME=VALUE sets a parameter and --set-list NAME=A,B,C a list of column
names (an entry holding a comma quoted as in CSV); --xml FILE starts from a saved element.
)");
}

// The text repeats what the parser holds: the names in runnerOptions, pins 0 and 1, the
// separators, the log formats. Nothing ties the two together, so a change to an option has to be
// made here as well.
QString usageText() {
    // The text starts right after the parenthesis, so it has no blank first line. It ends at the
    // first closing parenthesis followed by a double quote, and a sentence with that pair would
    // cut it short. No arg is applied, so a percent sign can be written as it is.
    return QStringLiteral(R"(Usage:
  koralith-run --list
  koralith-run --version
  koralith-run OPERATOR --help
  koralith-run OPERATOR --save-xml [PARAMETERS]
  koralith-run OPERATOR [PARAMETERS] [--in PIN=FILE]... [--out FILE] [OPTIONS]
  koralith-run --xml FILE [PARAMETERS] [--in PIN=FILE]... [--out FILE] [OPTIONS]

Runs one operator of the plug-in module on CSV files, the way the desktop host runs it,
in two passes of run start, the compute routine until it is done, run end: the first only
learns the output layout (each input pin gives a row of its column names; a pin whose whole
table the operator needs for its layout gives its rows), so columns are checked even in a
table without rows; the second is the full run.

Operators:
  --list               every operator of the module, with description, categories, keywords
  OPERATOR --help      the operator's help page: what it does and every parameter with its
                       type, default, allowed values and meaning
  --save-xml           print the operator's element as the host saves it (after the
                       parameters below are applied) and do not run

Parameters (the element is built and the operator created from it, as the host loads it):
  --xml FILE           start from an element as saved (names the operator when OPERATOR is
                       not given; both must agree)
  --set NAME=VALUE     set a parameter (an attribute of the element)
  --set-list NAME=A,B,C
                       set a list parameter (productList, variables, ...); an entry holding
                       a comma or a quote is quoted as in CSV: --set-list 'v="a,b",c'
  --var NAME=VALUE     a host variable (each name once); text parameters holding ${NAME} are
                       expanded at run time
  A parameter name the operator does not know, or a value it cannot read, is an error.

Tables:
  --in PIN=FILE        the table of input pin 0 or 1; every pin the operator reads needs
                       one; - reads it from standard input, which, like a pipe, is read as
                       its bytes come
  --out FILE           the table of output pin 0 (default, and -: standard output). The
                       file is replaced only when the run succeeds, and only when the user
                       may write it (a link another user put in a sticky folder is not
                       followed); standard output, a device, a pipe or /dev/stdout get the
                       table at the end, and only then. A FILE ending in .gz or .zst is
                       written compressed with gzip or zstd.
  --sep SEP            field separator of every table: ',' (default), ';', tab or auto
  --in-sep SEP         the same for the input tables only
  --out-sep SEP        the same for the output table only (of --sep, --in-sep and
                       --out-sep, the one given last wins)
  auto                 for an input: the separator among ',', ';' and tab that splits the
                       header and the first 20 records into the same number of fields, more
                       than one (ties in that order), logged as INFO; those records are read
                       ahead, so a pipe's first rows come once they are there. For the
                       output: the separator of input pin 0.
  CSV as in RFC 4180, in UTF-8: the first row holds the column names, fields with the
  separator, quotes or line breaks are quoted ("a ""b"""), lines end with LF, CR LF or a
  lone CR, an unquoted empty field is a null cell and "" an empty text. Every row must have
  as many fields as the header. Inputs are read row by row; one compressed with gzip or
  zstd (told by its first bytes, whatever its name) is read as it is decompressed. Numbers
  are read and written with '.' whatever the locale; text, empty cells, NaN and infinities
  are not numbers. Output numbers are written in their shortest exact form; a value that is
  exactly a 32-bit float in the float's (16.226, not 16.22599983215332).

Options:
  --layout-only        run the first pass alone, as the host does when it only needs the
                       output layout
  --quiet, -q          print warnings and errors only, and no progress line
  --log FILE           also write every log line, of every level, to FILE, a file of its
                       own (not an input, the --xml file or --out), each after its time (ISO
                       8601 with milliseconds and the offset from UTC)
  --log-format FORMAT  text (default) or json: one object a line, with the fields time,
                       level (ERROR, WARNING, INFO), operator and text
  --plugin PATH        the module to load (default: $KORALITH_PLUGIN, else
                       ../plugins/KoralithPluginAssignementSolver next to this program)
  --help, -h           this text
  --version, -V        the program's version

Log lines go to stderr as they come: "ERROR: ...", "WARNING: ..." or "INFO: ..." (a line
that starts with its level already shows it once), control characters shown as \0, \r or
\xHH. An error about an input row names its pin, data row and key; a missing column lists
the pin's columns and the closest name. On a terminal a progress line shows the rows read and
written and the time taken, and, where the operator counts a step of known size
("Distances 20000/1000000 computed"), how far it is and about how long the rest takes; it is
cleared before anything else is written to the terminal. There, information lines that count
a step or an iteration ("K-Means Iteration=3 ...") show on the progress line alone, and a run
that succeeded ends with a line that sums it up: the rows read and written, the time taken,
the peak memory and the operator's headline (AssignmentSolver its ER and the customers it
serves, DatasetReduction its potential and segments, KNN the share of rows at the candidate
limit). The --log file gets every line and that summary; stderr that is no terminal every
line, as it comes.

Ctrl-C asks the operator to stop in its own orderly way (and ends a wait for a paused pipe,
also while a header is read); a second Ctrl-C ends the program at once. A stopped run keeps
its table only when the operator answered the stop with it: it had read every input row and
written no row when the stop came, then wrote its table and ended without an error
(AssignmentSolver writes its best solution so far); the exit code is still 1. A stop while
the input is read, or while the table is written, keeps nothing.

Stops at a fixed point, for scripts and tests:
  --stop-after-rows N  stop once N input rows (of every pin, as the progress line counts
                       them) have been handed to the operator
  --stop-at-log TEXT   stop when the operator logs a line that holds TEXT, as the line is
                       printed: --stop-at-log "K-Means Iteration=3 "
  Each does what one Ctrl-C would do at that point: the operator ends in its own orderly way,
  and what is kept is as after a Ctrl-C. A run that never gets there ends as usual, with a
  note that it did not.

Across processes (under mpirun -n R; see the README's section on running across machines):
  Every rank reads its part of each input (a regular, uncompressed file), row numbers are
  those of one process, the output is stored once every rank succeeded (a regular --out
  file written by all ranks at once, standard output or a pipe through rank 0), and every
  rank exits with the same code. Log lines come from rank 0; another rank's warnings and
  errors follow with its rank after the level word ("ERROR (rank 2) ...").
  --rank-timeout S     end the job when a rank has not been heard from for S seconds (a
                       stopped process, a link that is down); default 60. Long steps keep
                       sending heartbeats, so a slow step never ends it.
  DatasetReduction and KNN run across ranks; AssignmentSolver runs in one process.
  --stop-after-rows counts one process's rows and is refused there.

Exit codes:
  0   the run succeeded (or --list, --save-xml, --help, --version, OPERATOR --help)
  1   the run failed, was refused or was stopped; --out is left alone, except for the
      table a stopped operator answered the stop with, as above
  2   wrong use of the command line (also a missing --in for a pin the operator reads), an
      unknown operator or parameter, an unreadable parameter value, a missing,
      unreadable or malformed file (XML or CSV), or an output that cannot be written
  3   the run succeeded, but the --log file did not take every line (the first failure is
      told on stderr); a run that failed or was stopped keeps its own code
  99  out of memory: the module's (or the host's) fatal stop ended the process at once;
      nothing was written, --out is left alone
)");
}
