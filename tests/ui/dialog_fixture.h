// SPDX-License-Identifier: LicenseRef-Koralith
// The fixture of the operator dialog tests: an operator, its dialog and what the dialog reports.
#pragma once

#include "plugin/contract/ui_services.h"
#include "plugin/contract/xml_node.h"
#include "tests/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMap>
#include <QMetaMethod>
#include <QObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstddef>
#include <functional>
#include <memory>

/// What the specified dialog gives a box: the text it shows for a new operator, its limits, its
/// step and, for a box of reals, its decimals. A dialog test keeps its boxes in one table of
/// these, the dialog's literal values, and checks each with DialogFixture::compareBox.
struct ExpectedBox {
    const char *name;
    const char *shown;
    double minimum;
    double maximum;
    double step;
    int decimals;
};

/// The Qt Test side of DialogFixture: a fresh dialog for each test function.
class DialogTest : public QObject {
    Q_OBJECT
private slots:
    void init() { openDefault(); }
    void cleanup() { close(); }

private:
    virtual void openDefault() = 0;
    virtual void close() = 0;
};

/// The base of a dialog test class; each test function starts with the dialog of an operator
/// with the default parameters, and nothing has been reported yet:
///
///     class tst_KnnDialog : public DialogFixture<KNN> { Q_OBJECT private slots: ... };
template <typename Op> class DialogFixture : public DialogTest {
protected:
    /// Makes op the operator under test and opens its dialog, in place of those there were; the
    /// count of reports starts again at 0.
    void open(std::unique_ptr<Op> op) {
        m_changes.reset();
        m_dialog.reset();
        m_op = std::move(op);
        m_dialog.reset(m_op->createDialog(nullptr));
        m_changes
            = std::make_unique<QSignalSpy>(m_dialog.get(), &UpdateClassWidget::parametersEdited);
    }
    /// Opens the dialog of an operator loaded from its saved element, as from a parameter file.
    void openFrom(const QString &element) {
        QString error;
        const XMLNode node = XMLNode::parseString(element, &error);
        if (node.isEmpty())
            qFatal("bad element %s: %s", qPrintable(element), qPrintable(error));
        open(std::make_unique<Op>(node, nullptr));
    }

    /// The dialog's widget of that object name; a test cannot go on without it.
    template <typename W> W *widget(const char *name) const {
        return namedChild<W>(m_dialog.get(), name);
    }

    /// Checks that the dialog's own methods are slots only, with these signatures in this order
    /// (the host's slot table).
    void compareSlotTable(const QStringList &expected) const {
        const QMetaObject *meta = m_dialog->metaObject();
        QStringList names;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            QCOMPARE(meta->method(i).methodType(), QMetaMethod::Slot);
            names.append(QString::fromLatin1(meta->method(i).methodSignature()));
        }
        QCOMPARE(names, expected);
    }

    /// The rows of a test of the dialog's boxes, one per expected box (its _data function).
    template <std::size_t N> static void addBoxRows(const ExpectedBox (&boxes)[N]) {
        QTest::addColumn<int>("row");
        for (std::size_t row = 0; row < N; ++row)
            QTest::newRow(boxes[row].name) << int(row);
    }
    /// Checks the box of the current row of that test.
    template <std::size_t N> void compareBoxOfRow(const ExpectedBox (&boxes)[N]) const {
        QFETCH(int, row);
        compareBox(boxes[row]);
    }

    /// Checks a box of the dialog against what the specified dialog gives it.
    void compareBox(const ExpectedBox &expected) const {
        const QString name = QLatin1String(expected.name);
        if (auto *box = m_dialog->findChild<QSpinBox *>(name)) {
            QCOMPARE(box->text(), QLatin1String(expected.shown));
            QCOMPARE(box->minimum(), int(expected.minimum));
            QCOMPARE(box->maximum(), int(expected.maximum));
            QCOMPARE(box->singleStep(), int(expected.step));
            QCOMPARE(expected.decimals, 0);
            return;
        }
        auto *box = m_dialog->findChild<QDoubleSpinBox *>(name);
        QVERIFY2(box, qPrintable(name));
        QCOMPARE(box->text(), QLatin1String(expected.shown));
        QCOMPARE(box->minimum(), expected.minimum);
        QCOMPARE(box->maximum(), expected.maximum);
        QCOMPARE(box->singleStep(), expected.step);
        QCOMPARE(box->decimals(), expected.decimals);
    }

    /// Sets box to value and back, checking that each change is stored (as stored() reads it)
    /// and reported once. The box must not show value yet.
    void compareStoresOnChange(QSpinBox *box, int value, const std::function<int()> &stored) {
        const int before = box->value();
        box->setValue(value);
        QCOMPARE(stored(), value);
        QCOMPARE(m_changes->count(), 1);

        // A signal that carries the stored value again reports nothing.
        QMetaObject::invokeMethod(box, "valueChanged", Q_ARG(int, value));
        QCOMPARE(m_changes->count(), 1);
        box->setValue(before);
        QCOMPARE(stored(), before);
        QCOMPARE(m_changes->count(), 2);
    }

    /// Checks that every editor of the dialog (boxes, combo boxes, line edits, check and radio
    /// buttons, column buttons; the stop buttons edit nothing) is the one of its parameter in
    /// parameters (editor's object name to parameter name): it names the parameter for the host,
    /// and its tooltip is the parameter's, with its name and the help's first words. A label the
    /// host is told of is one the dialog shows.
    void compareEditorParameters(const QMap<QString, QString> &parameters) const {
        QStringList seen;
        // The dialog's own editors, by the type prefixes of their names.
        static const QRegularExpression editorName(
            QStringLiteral("^(sb|dsb|pb|le|cmb|cb|rb)[A-Z]"));
        for (QWidget *editor : m_dialog->findChildren<QWidget *>()) {
            const QString name = editor->objectName();
            const bool isEditor
                = qobject_cast<QAbstractSpinBox *>(editor) || qobject_cast<QComboBox *>(editor)
                  || qobject_cast<QLineEdit *>(editor) || qobject_cast<QAbstractButton *>(editor);
            if (!isEditor || !editorName.match(name).hasMatch()
                || name.startsWith(QLatin1String("pbStop")))
                continue;
            seen << name;
            QVERIFY2(parameters.contains(name), qPrintable(name + " is not in the table"));
            const QString parameter = parameters.value(name);
            QCOMPARE(editor->property(kParameterProperty).toString(), parameter);
            QVERIFY2(editor->toolTip().startsWith("<p><b>" + parameter + "</b> ("),
                     qPrintable(name + ": " + editor->toolTip()));
            QVERIFY2(editor->toolTip().size() > 60, qPrintable(name + ": " + editor->toolTip()));
            const QString label = editor->property(kParameterLabelProperty).toString();
            QVERIFY2(!label.isEmpty(), qPrintable(name));
            bool shown = false;
            for (const QWidget *widget : m_dialog->findChildren<QWidget *>())
                shown = shown || shownText(widget).simplified() == label;
            QVERIFY2(shown, qPrintable(name + ": " + label));
        }
        seen.sort();
        QStringList expected = parameters.keys();
        expected.sort();
        QCOMPARE(seen, expected);
    }

    std::unique_ptr<Op> m_op;
    std::unique_ptr<UpdateClassWidget> m_dialog;
    /// Records one signal for each propertiesChanged() of the dialog.
    std::unique_ptr<QSignalSpy> m_changes;

private:
    void openDefault() override { open(std::make_unique<Op>(XMLNode::emptyNode(), nullptr)); }
    void close() override {
        m_changes.reset();
        m_dialog.reset();
        m_op.reset();
    }
};
