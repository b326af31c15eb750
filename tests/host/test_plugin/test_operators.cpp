// SPDX-License-Identifier: LicenseRef-Koralith
#include "tests/host/test_plugin/test_operators.h"

#include "plugin/contract/main_ui.h"

#include <QThread>

#include <ostream>

// Runs three small operators row by row: startRun resets the state of a run, then the installed
// static routine is called repeatedly and passes control to the object. A compute call returns
// false to be called again and true when it has finished or failed. Echo and Select fix their
// output layout on the first call, and in a layout-only run they write one row of nulls and end.
// Echo then goes from reading to an after-input phase, while Count writes only once both pins are
// exhausted. Their failures are logged before failRun is called.
Echo::Echo(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters), prefix(xmltoa(node.getAttribute("prefix"), QString())),
      numberColumn(xmltoa(node.getAttribute("numberColumn"), QString())),
      factor(xmltof(node.getAttribute("factor"), 1.0)),
      failOn(xmltoa(node.getAttribute("failOn"), QString())),
      holdRows(xmltob(node.getAttribute("holdRows"), 0) != 0),
      waitForStop(xmltob(node.getAttribute("waitForStop"), 0) != 0),
      ignoreStop(xmltob(node.getAttribute("ignoreStop"), 0) != 0),
      refuse(xmltob(node.getAttribute("refuse"), 0) != 0),
      steps(xmltoi(node.getAttribute("steps"), 0)), columns(fromXMLSL(node, "columns")) {}

// Writes only the parameters that differ from the constructor's defaults, so a missing attribute
// reads back as its default: a factor of 1.0 is left out and returns as 1.0. The columns go into
// the element's body, after the start tag is closed.
void Echo::saveXML(std::wostream &out, const QString &indent) {
    ToXMLStringTool tool;
    saveAI(out, indent, 1.5);
    if (!prefix.isEmpty())
        out << L" prefix='" << tool.toXML(prefix) << L'\'';
    if (!numberColumn.isEmpty())
        out << L" numberColumn='" << tool.toXML(numberColumn) << L'\'';
    if (factor != 1.0)
        out << L" factor='" << factor << L'\'';
    if (!failOn.isEmpty())
        out << L" failOn='" << tool.toXML(failOn) << L'\'';
    if (holdRows)
        out << L" holdRows='1'";
    if (waitForStop)
        out << L" waitForStop='1'";
    if (ignoreStop)
        out << L" ignoreStop='1'";
    if (refuse)
        out << L" refuse='1'";
    if (steps != 0)
        out << L" steps='" << steps << L'\'';
    out << L">\n";
    toXML(columns, out);
    out << L"\n</Echo>\n";
}

// Resets what the last run left, so one object can run again. Returning true refuses the run.
bool Echo::startRun() {
    m_first = true;
    m_inputDone = false;
    m_stopSeen = false;
    m_waitLogged = false;
    m_stepsLogged = false;
    m_held.clear();
    m_nextHeld = 0;
    if (refuse) {
        MainUI::addLog(MainUI::Error, QStringLiteral("\nERROR Echo refuses to run."));
        failRun();
        return true;
    }
    return false;
}

// Drops the held rows and column indices so that they don't outlast the run. The parameters stay
// for the next one.
bool Echo::endRun() {
    m_buffer.deepReset(0);
    m_heldBuffer.deepReset(0);
    m_held.clear();
    m_sourceColumns.clear();
    return false;
}

ComputeRoutine Echo::installComputeRoutine() {
    computeRoutine = &Echo::compute;
    return computeRoutine;
}

ActionItem *Echo::createFromXML(const XMLNode &node, GlobalParameters *globalParameters) {
    return new Echo(node, globalParameters);
}

// The cast holds because installComputeRoutine pairs this routine with an Echo object.
bool Echo::compute(ActionItem *op) { return static_cast<Echo *>(op)->step(); }

// Handles at most one input row per call. The first call also resolves the columns and sets the
// layout, then goes on with the row it has already taken.
bool Echo::step() {
    if (m_inputDone)
        return afterInput();
    OneRow *in = getNextRowFromInPin(0);
    OneRow *out = getOutputRowForOutputPin(0);
    if (m_first) {
        m_first = false;
        // An empty input ends the run before any layout is set and without reaching afterInput, so
        // no steps are logged and no stop is awaited.
        if (!in)
            return true;
        m_sourceColumns.clear();
        // A given list sets the output order as well as the choice of columns.
        const QStringList names = columns.isEmpty() ? in->columnNames() : columns;
        for (const QString &name : names) {
            const int index = in->getIndexOfColumn(name);
            // Ends at the first unknown name, before the output layout is touched.
            if (index < 0) {
                MainUI::addMissingColumnLog(
                    MainUI::Error,
                    QStringLiteral("\nERROR cannot find column '%1' on pin 0").arg(name), 0, name);
                failRun();
                return true;
            }
            m_sourceColumns.append(index);
        }
        out->setNumberOfColumns(int(m_sourceColumns.size()));
        // -1 matches no output column in writeFrom. It is set again here because an earlier run
        // may have left an index.
        m_numberOut = -1;
        for (int i = 0; i < m_sourceColumns.size(); ++i) {
            out->setColName(i, names[i]);
            if (names[i] == numberColumn) {
                out->setMetaType(i, MetaInfo(kMetaDouble, -1));
                m_numberOut = i;
            }
        }
        // Expanded once per run and reused for each row.
        m_expandedPrefix = expandString(prefix);
        // No cell is read in a layout-only run, so failOn and the number check can't fail it.
        if (!mustComputeFull()) {
            for (int i = 0; i < m_sourceColumns.size(); ++i)
                out->setNull(i);
            setRowReadyForOutput(0);
            return true;
        }
        // Has the shape of the input, not of the output, because writeFrom looks cells up by their
        // input index.
        m_heldRow.setNumberOfColumns(in->getNumberOfColumns());
    }
    if (!in) {
        m_inputDone = true;
        return afterInput();
    }
    // Keeps every input column as text, including those that aren't copied, so that the source
    // indices still fit when the row is rebuilt.
    if (holdRows) {
        QStringList cells;
        for (int i = 0; i < in->getNumberOfColumns(); ++i)
            cells.append(in->col(i));
        m_held.append(cells);
        return false;
    }
    return !writeFrom(*in);
}

// Works through the steps, the wait and the held rows in that order. It is entered anew on each
// call, so members record how far it has come.
bool Echo::afterInput() {
    // The flag keeps the lines from being logged again when waiting or held rows bring further
    // calls.
    if (steps > 0 && !m_stepsLogged) {
        // Lines as the operators log their loops: counts of a known total, and iterations.
        m_stepsLogged = true;
        MainUI::addLog(MainUI::Information, QStringLiteral("Starting the steps"));
        for (int i = 1; i <= steps; ++i) {
            MainUI::addLog(MainUI::Information,
                           QStringLiteral("   Step %1/%2 done").arg(i).arg(steps));
            MainUI::addLog(MainUI::Information, QStringLiteral("  Iteration=%1 - fine").arg(i));
        }
        MainUI::addLog(MainUI::Information, QStringLiteral("Steps done"));
        MainUI::setRunHeadline({{QStringLiteral("steps"), QString::number(steps)}});
    }
    if (waitForStop && !m_stopSeen) {
        if (!m_waitLogged) {
            // What a test waits for before it stops the run.
            m_waitLogged = true;
            MainUI::addLog(MainUI::Information, QStringLiteral("Echo waits for the stop"));
        }
        // Returns between checks instead of looping, which gives control back to the caller. The
        // short sleep keeps the repeated calls from spinning. With ignoreStop this branch is taken
        // whatever the status.
        if (runStatus.load() == kRunRunning || ignoreStop) {
            QThread::msleep(1);
            return false;
        }
        // Later calls skip the wait, and the check below no longer cuts the held rows short.
        m_stopSeen = true;
    }
    if (!holdRows || m_nextHeld == m_held.size())
        return true;
    // A stop while the rows go out cuts them short; the stop waited for is answered in full.
    if (!m_stopSeen && runStatus.load() != kRunRunning && !ignoreStop)
        return true;
    // One held row goes out per call. With three rows, the fourth call finds m_nextHeld at 3 and
    // ends the run.
    const QStringList &cells = m_held[m_nextHeld++];
    // The rebuilt row needs a buffer of its own, because writeFrom resets m_buffer before it reads
    // the row.
    m_heldBuffer.reset();
    for (int i = 0; i < cells.size(); ++i) {
        if (cells[i].isNull())
            m_heldRow.setNull(i);
        else
            m_heldRow.setColAsString(i, cells[i], m_heldBuffer);
    }
    return !writeFrom(m_heldRow);
}

// Takes either a row straight from the pin or one rebuilt from held cells. On failure it returns
// before the row is marked ready, so a half-filled row isn't sent.
bool Echo::writeFrom(const OneRow &in) {
    OneRow *out = getOutputRowForOutputPin(0);
    m_buffer.reset();
    for (int i = 0; i < m_sourceColumns.size(); ++i) {
        const int source = m_sourceColumns[i];
        const QString text = in.col(source);
        // Only copied columns are searched. An empty failOn turns the check off, so empty cells
        // don't fail the run.
        if (!failOn.isEmpty() && text == failOn) {
            MainUI::addLog(MainUI::Error, QStringLiteral("\nERROR found '%1'").arg(text));
            failRun();
            return false;
        }
        // Comes before the null test, so colAsDouble decides whether a null cell here counts as a
        // number. With factor 2.5, a cell of 4 becomes 10. The prefix isn't added, even in the
        // first column.
        if (i == m_numberOut) {
            bool ok = false;
            const double value = in.colAsDouble(source, &ok);
            if (!ok) {
                MainUI::addLog(MainUI::Error,
                               QStringLiteral("\nERROR not a number: '%1'").arg(text));
                failRun();
                return false;
            }
            out->setColAsDouble(i, value * factor, m_buffer);
        } else if (in.isNull(source)) {
            out->setNull(i);
        } else {
            // The prefix goes by output position, not input position, and a null first cell stays
            // null without it.
            out->setColAsString(i, i == 0 ? m_expandedPrefix + text : text, m_buffer);
        }
    }
    setRowReadyForOutput(0);
    return true;
}

Count::Count(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters) {
    inputPinCount = 2;
}

void Count::saveXML(std::wostream &out, const QString &indent) {
    saveAI(out, indent, 1.0);
    out << L">\n\n</Count>\n";
}

bool Count::startRun() {
    m_counts[0] = m_counts[1] = 0;
    return false;
}

ComputeRoutine Count::installComputeRoutine() {
    computeRoutine = &Count::compute;
    return computeRoutine;
}

ActionItem *Count::createFromXML(const XMLNode &node, GlobalParameters *globalParameters) {
    return new Count(node, globalParameters);
}

// Counts one row per call and tries pin 0 first, so pin 1 is read only once pin 0 has no more
// rows. With 2 and 1 rows, three calls count and the fourth writes 2 and 1.
bool Count::compute(ActionItem *op) {
    auto *self = static_cast<Count *>(op);
    for (int pin = 0; pin < 2; ++pin) {
        if (self->getNextRowFromInPin(pin)) {
            ++self->m_counts[pin];
            return false;
        }
    }
    // Reached when both pins are exhausted, so two empty inputs still give one row of zeros.
    OneRow *out = self->getOutputRowForOutputPin(0);
    out->setNumberOfColumns(2);
    for (int pin = 0; pin < 2; ++pin) {
        out->setColName(pin, QStringLiteral("rows%1").arg(pin));
        out->setMetaType(pin, MetaInfo(kMetaKey, -1));
        out->setColAsKey(pin, self->m_counts[pin], self->m_buffer);
    }
    self->setRowReadyForOutput(0);
    return true;
}

Select::Select(const XMLNode &node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters) {
    inputPinCount = 2;
}

void Select::saveXML(std::wostream &out, const QString &indent) {
    saveAI(out, indent, 1.0);
    out << L">\n\n</Select>\n";
}

bool Select::startRun() {
    m_first = true;
    return false;
}

ComputeRoutine Select::installComputeRoutine() {
    computeRoutine = &Select::compute;
    return computeRoutine;
}

// Pin 1's rows become the output columns, so the layout can't be known from part of them. Pin 0
// needs no more than its first row.
int Select::fullTableRequiredToComputeMetas(int pin, bool &full) {
    full = pin == 1;
    return 0;
}

ActionItem *Select::createFromXML(const XMLNode &node, GlobalParameters *globalParameters) {
    return new Select(node, globalParameters);
}

bool Select::compute(ActionItem *op) {
    auto *self = static_cast<Select *>(op);
    if (self->m_first)
        return self->start();
    OneRow *in = self->getNextRowFromInPin(0);
    if (!in)
        return true;
    self->copy(*in);
    return false;
}

// Reads all of pin 1 within one call, then takes the first row of pin 0 to resolve the names.
// Returns true when the run ends here.
bool Select::start() {
    m_first = false;
    QStringList names;
    // Keeps the order of pin 1's rows, which becomes the column order of the output.
    while (OneRow *row = getNextRowFromInPin(1))
        names.append(row->col(0));
    OneRow *out = getOutputRowForOutputPin(0);
    // Set before pin 0 is read, so an empty pin 0 still leaves the named columns on the output.
    out->setNumberOfColumns(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        out->setColName(i, names[i]);
    OneRow *in = getNextRowFromInPin(0);
    if (!in)
        return true;
    m_sourceColumns.clear();
    // Goes on after a missing name, so each one gets its own log line and the run fails once at
    // the end.
    bool found = true;
    for (const QString &name : names) {
        m_sourceColumns.append(in->getIndexOfColumn(name));
        if (m_sourceColumns.last() < 0) {
            MainUI::addMissingColumnLog(
                MainUI::Error, QStringLiteral("\nERROR cannot find column '%1' on pin 0").arg(name),
                0, name);
            found = false;
        }
    }
    if (!found) {
        failRun();
        return true;
    }
    if (!mustComputeFull()) {
        for (int i = 0; i < names.size(); ++i)
            out->setNull(i);
        setRowReadyForOutput(0);
        return true;
    }
    // This row has already been taken from the pin and would be lost if it weren't copied now.
    copy(*in);
    return false;
}

// Needs every source index to be valid. start ends the run before the first copy if one is
// negative.
void Select::copy(const OneRow &in) {
    OneRow *out = getOutputRowForOutputPin(0);
    for (int i = 0; i < m_sourceColumns.size(); ++i)
        out->setCol(i, in.getCol(m_sourceColumns[i]));
    setRowReadyForOutput(0);
}
