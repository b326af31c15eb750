// SPDX-License-Identifier: LicenseRef-Koralith
// koralith._koralith: the Python host's native side. It loads the plug-in module through the
// host services, as koralith-run and koralith-studio do, and runs its operators on arrays.
#include "host/services/csv_table.h"
#include "host/services/element_file.h"
#include "host/services/operator_help.h"
#include "host/services/plugin_loader.h"
#include "host/services/progress_text.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"
#include "python/native/frame_columns.h"
#include "python/native/run_session.h"

#include <pybind11/stl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace {

/// A parameter, element or file the host cannot use: koralith.Error on the Python side.
class HostError : public std::runtime_error {
public:
    // Joins Python calls to the host services: arguments arrive as standard strings and pybind11
    // handles, become Qt strings, and results go back as tuples, lists and dicts. load must
    // succeed before a function that looks up an operator, as these go through the one global
    // loader. run and saveElement both build their operator with operatorWith, so both apply the
    // same checks. A host message travels back in this exception, stored as UTF-8, which the
    // module block registers with Python.
    explicit HostError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

QStringList texts(const std::vector<std::string> &utf8) {
    QStringList list;
    for (const std::string &entry : utf8)
        list.append(text(entry));
    return list;
}

// The module stays loaded for the life of the process: operators run its code.
PluginLoader *g_loader = nullptr;

PluginLoader &loader() {
    if (!g_loader)
        throw HostError(QStringLiteral("the operators' module is not loaded"));
    return *g_loader;
}

std::vector<std::string> load(const std::string &path) {
    // A later call ignores its path and lists the operators of the module already loaded.
    if (!g_loader) {
        // Held by a unique_ptr until load succeeds: a failure frees it and leaves g_loader null,
        // so Python may try again.
        auto loaded = std::make_unique<PluginLoader>();
        QString error;
        if (!loaded->load(modulePath(text(path)), &error))
            throw HostError(error);
        g_loader = loaded.release();
    }
    std::vector<std::string> names;
    for (const QString &name : loader().operatorNames())
        names.push_back(name.toStdString());
    return names;
}

// What the loader finds serves as a pattern here: helpText and description read it, and
// operatorWith has a separate operator built from it.
ActionItem &prototype(const std::string &name) {
    ActionItem *found = loader().find(text(name));
    if (!found)
        throw HostError(QStringLiteral("no operator '%1'; the module has: %2")
                            .arg(text(name), loader().operatorNames().join(QLatin1String(", "))));
    return *found;
}

// The operator as the host loads it from its element, every parameter checked as koralith-run
// checks --set and --set-list.
std::unique_ptr<ActionItem> operatorWith(const std::string &name, const Attributes &attributes,
                                         const std::vector<std::string> &list,
                                         const std::vector<std::string> &listNames) {
    ActionItem &kind = prototype(name);
    QList<QPair<QString, QString>> pairs;
    // The pairs are a list, not a map, so their order and any repeated name reach composedElement
    // as given.
    for (const auto &[attribute, value] : attributes)
        pairs.append({text(attribute), text(value)});
    QString error;
    const XMLNode element = composedElement(text(name), pairs, texts(list), &error);
    // The element is returned by value either way, so the error text is the one sign of failure.
    if (!error.isEmpty())
        throw HostError(QStringLiteral("the parameters do not make an element: ") + error);
    std::unique_ptr<ActionItem> op(
        understoodOperatorFromElement(kind, element, texts(listNames), &error));
    if (!op)
        throw HostError(error);
    return op;
}

std::string helpText(const std::string &name) {
    QString error;
    const QString page = operatorHelpText(prototype(name), &error);
    // A null QString marks failure; an empty page that is not null is returned as an empty string.
    if (page.isNull())
        throw HostError(error);
    return page.toStdString();
}

std::string description(const std::string &name) {
    return prototype(name).getDescription().toStdString();
}

py::dict run(const std::string &name, const Attributes &attributes,
             const std::vector<std::string> &list, const std::vector<std::string> &listNames,
             const py::dict &inputs, const Attributes &hostVariables, const RunHooks &hooks) {
    // request.op is a raw pointer to this operator, so op is declared first and is destroyed after
    // the request and the report.
    std::unique_ptr<ActionItem> op = operatorWith(name, attributes, list, listNames);
    RunRequest request;
    request.op = op.get();
    // Each value is a (columns, rows) pair. The sources point into its arrays, which inputs keeps
    // referenced until the call returns.
    for (const auto &[pin, table] : inputs) {
        const py::tuple spec = py::reinterpret_borrow<py::tuple>(table);
        request.inputs[pin.cast<int>()]
            = tableOfColumns(spec[0].cast<py::sequence>(), spec[1].cast<std::int64_t>());
    }
    for (const auto &[variable, value] : hostVariables)
        request.hostVariables.append({text(variable), text(value)});

    RunReport report = runOperator(std::move(request), hooks);
    // Indexed by the numeric value of report.outcome, so the names must stay in the order of that
    // enum's values; 0 gives "succeeded".
    static const char *const outcomes[]
        = {"succeeded", "refused", "failed", "stopped", "stopped_with_result"};
    py::dict result;
    result["outcome"] = outcomes[int(report.outcome)];
    result["host_error"] = report.hostError.toStdString();
    // None means no table was kept, as opposed to an empty list for a table without columns. Both
    // arms are wrapped in py::object because the conditional needs one common type.
    result["columns"] = report.output->kept() ? py::object(columnsAsArrays(*report.output))
                                              : py::object(py::none());
    result["exception"] = report.exception;
    result["stop_asked"] = report.stopAsked;
    py::list headline;
    for (const auto &[key, value] : report.headline)
        headline.append(py::make_tuple(key.toStdString(), value.toStdString()));
    result["headline"] = headline;
    return result;
}

py::tuple loadElement(const std::string &path) {
    XMLNode element;
    QString error;
    if (!readElementFile(text(path), &element, &error))
        throw HostError(error);
    Attributes attributes;
    // Kept as a list of pairs, the shape that run and saveElement take, so a loaded element can be
    // passed back.
    for (const auto &[attribute, value] : attributesOf(element))
        attributes.emplace_back(attribute.toStdString(), value.toStdString());
    std::vector<std::string> list;
    for (const QString &entry : element.stringList())
        list.push_back(entry.toStdString());
    return py::make_tuple(element.getName().toStdString(), attributes, list);
}

void saveElement(const std::string &path, const std::string &name, const Attributes &attributes,
                 const std::vector<std::string> &list, const std::vector<std::string> &listNames) {
    // Built and checked before saveElementFile is called, so bad parameters raise without reaching
    // the file.
    std::unique_ptr<ActionItem> op = operatorWith(name, attributes, list, listNames);
    QString error;
    if (!saveElementFile(*op, text(path), &error))
        throw HostError(error);
}

// The table through koralith-run's own CSV sink, so its bytes are those of a run's --out.
void writeCsv(const py::sequence &columns, std::int64_t rowCount, const std::string &path,
              char separator) {
    // Runs before toFile, so a column that cannot be read raises before the output is opened.
    std::unique_ptr<ArrayTableSource> source = tableOfColumns(columns, rowCount);
    QString error;
    std::unique_ptr<CsvTableSink> sink = CsvTableSink::toFile(text(path), separator, &error);
    if (!sink)
        throw HostError(error);
    // The loop reads array memory and C++ copies of the texts and touches no Python object, so
    // other Python threads may run meanwhile.
    const py::gil_scoped_release released;
    OneRow row;
    RowBuffer buffer;
    const QStringList names = source->columnNames();
    row.setNumberOfColumns(int(names.size()));
    for (int c = 0; c < names.size(); ++c)
        row.setColName(c, names[c]);
    bool written = true;
    while (written) {
        // Converted numbers lie in the buffer, so it is reset once writeRow is done with the
        // previous row, not between readRow and writeRow.
        buffer.reset();
        if (!source->readRow(row, buffer))
            break;
        written = sink->writeRow(row);
    }
    // A failed write skips finish, so errorString is asked right after the write that failed. A
    // table without rows gets here with written still true and is finished with its column names.
    if (!written || !sink->finish(row, true))
        throw HostError(sink->errorString()); // raised once the GIL is back
}

py::object countedStep(const std::string &line) {
    CountedStep step;
    if (!countedStepOf(text(line), &step))
        return py::none();
    return py::make_tuple(step.what.toStdString(), step.done, step.total);
}

} // namespace

PYBIND11_MODULE(_koralith, m) {
    m.doc() = "The native side of koralith: the operators' module loaded through the host "
              "services, runs over arrays, elements and CSV files.";
    // Deriving from ValueError lets one except clause catch these and the ValueErrors that
    // tableOfColumns raises.
    py::register_exception<HostError>(m, "Error", PyExc_ValueError);

    // Bound before run, so that the signature pybind11 generates for run can name the type.
    py::class_<RunHooks>(m, "RunHooks")
        .def(py::init([](py::object line, py::object tick, py::object stopWanted) {
                 return RunHooks{std::move(line), std::move(tick), std::move(stopWanted)};
             }),
             py::arg("line"), py::arg("tick"), py::arg("stop_wanted"));

    m.def("load", &load, py::arg("path"),
          "Loads the operators' module (once) and returns its operators' names.");
    m.def("help_text", &helpText, py::arg("operator"), "The operator's help page.");
    m.def("description", &description, py::arg("operator"), "The operator's one-line summary.");
    m.def("run", &run, py::arg("operator"), py::arg("attributes"), py::arg("list"),
          py::arg("list_names"), py::arg("inputs"), py::arg("host_variables"), py::arg("hooks"),
          "Runs the operator built from its element's attributes and list over the input pins' "
          "tables {pin: (columns, rows)}.");
    m.def("load_element", &loadElement, py::arg("path"),
          "An element file as (operator, [(attribute, value)], list).");
    m.def("save_element", &saveElement, py::arg("path"), py::arg("operator"), py::arg("attributes"),
          py::arg("list"), py::arg("list_names"),
          "Saves the operator's element, built and checked as a run's would be.");
    m.def("write_csv", &writeCsv, py::arg("columns"), py::arg("rows"), py::arg("path"),
          py::arg("separator"), "Writes the table with koralith-run's CSV writer.");
    m.def("counted_step", &countedStep, py::arg("line"),
          "(what, done, total) of a log line that counts a step, or None.");
}
