// SPDX-License-Identifier: LicenseRef-Koralith
// Operator elements: escaping round trips, lists, missing attributes, asked names, bad elements.
#include "host/lib/conversion_watch.h"
#include "plugin/contract/action_item.h"
#include "plugin/contract/xml_node.h"
#include "tests/support/comma_decimal_locale.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds operator elements as XML text, parses them back and checks that nothing is lost on the
// way, and that bad or oversized input gives an empty node and an error message. element()
// assembles the text, parsed() turns it into a node and records a test failure on any error, and
// Probe is a small operator whose text travels through saveXML() and createFromXML(). kAwkward
// feeds these round trips: its quotes, markup, characters outside ASCII, tab and CR LF pair are
// what missing escapes or XML's line-end normalisation would damage.
const QString kAwkward
    = QString::fromUtf8("it's \"a\" <b> & c > d — Größe 東京 \t tab\nline\r\nend");

// Writes an element the way operators do: opening, attributes, '>', the list, the closing tag.
QString element(const QString &name, const QList<QPair<QString, QString>> &attributes,
                const QStringList &list) {
    // One tool serves every value, and each result goes into the stream before the next toXML()
    // call. Names are written unescaped, so callers must pass valid XML names.
    ToXMLStringTool tool;
    std::wostringstream out;
    out << L'<' << name.toStdWString();
    for (const auto &[key, value] : attributes)
        out << L' ' << key.toStdWString() << L"='" << tool.toXML(value) << L'\'';
    out << L">\n";
    // An empty list adds nothing here, so the element then holds just line breaks, which the
    // parser has to accept as no content.
    toXML(list, out);
    out << L"\n</" << name.toStdWString() << L">\n";
    return QString::fromStdWString(out.str());
}

XMLNode parsed(const QString &xml) {
    QString error;
    XMLNode node = XMLNode::parseString(xml, &error);
    // This check is non-fatal because gtest's fatal assertions cannot be used in a function that
    // returns a value: the test goes on with whatever node came back.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString() << "\n" << xml.toStdString();
    return node;
}

class Probe : public ActionItem {
public:
    // A missing attribute gives "d", so a copy that lost its text on the way shows "d" and not an
    // empty string.
    Probe(const XMLNode &node)
        : ActionItem(node, nullptr), text(xmltoa(node.getAttribute("text"), "d")) {}
    const char *getName() override { return "Probe"; }
    ActionItem *createFromXML(const XMLNode &node, GlobalParameters *) override {
        return new Probe(node);
    }
    void saveXML(std::wostream &out, const QString &indent) override {
        ToXMLStringTool tool;
        // saveAI() leaves the tag open after the version, so further attributes and the '>' must
        // follow directly. The closing tag must repeat the name from getName(), or the element no
        // longer parses.
        saveAI(out, indent, 2.08);
        out << L" text='" << tool.toXML(text) << L"'>\n";
        toXML(QStringList{text, QString()}, out);
        out << L"\n</Probe>\n";
    }
    double savedVersion() const { return m_savedVersion; }
    QString text;
};

} // namespace

TEST(XmlNode, RoundTripsAwkwardTextInAttributesAndLists) {
    // "&amp;" must come back as those five characters: unless its '&' is escaped in turn, reading
    // shortens the entry to a lone '&'. The empty entry must keep its place between its
    // neighbours.
    const QStringList list
        = {kAwkward, QString(), QStringLiteral(" spaced "), QStringLiteral("&amp;")};
    const XMLNode node = parsed(element("Op", {{"a", kAwkward}, {"empty", ""}}, list));
    EXPECT_EQ(node.getName(), "Op");
    EXPECT_EQ(xmltoa(node.getAttribute("a"), "x"), kAwkward);
    // An attribute that is present but empty gives "", while a missing one gives null.
    ASSERT_NE(node.getAttribute("empty"), nullptr);
    EXPECT_STREQ(node.getAttribute("empty"), "");
    EXPECT_TRUE(node.hasStringList());
    EXPECT_EQ(fromXMLSL(node, "list"), list);
}

TEST(XmlNode, AValueStartingWithU_FEFFKeepsIt) {
    // QString::fromUtf8 takes such a start for a byte order mark and drops it.
    const QString marked = QString(QChar(0xfeff)) + QChar(0xfeff) + QStringLiteral("x");
    const XMLNode node = parsed(element("Op", {{"a", marked}}, {marked}));
    EXPECT_EQ(xmltoa(node.getAttribute("a"), QString()), marked);
    EXPECT_EQ(node.attributeValue(0), marked);
    EXPECT_EQ(node.stringList(), QStringList{marked});
    // Here the name itself starts with the marks. The lookup takes UTF-8, where each U+FEFF is
    // three bytes, so six bytes precede the x and none may be dropped.
    const XMLNode named = parsed(element("Op", {{marked, "1"}}, {}));
    EXPECT_STREQ(named.getAttribute(marked.toUtf8().constData()), "1");
}

TEST(XmlNode, EmptyListWritesNothingAndReadsEmpty) {
    std::wostringstream out;
    toXML(QStringList(), out);
    EXPECT_TRUE(out.str().empty());
    const XMLNode node = parsed(element("Op", {}, {}));
    EXPECT_FALSE(node.hasStringList());
    EXPECT_TRUE(fromXMLSL(node).isEmpty());
}

TEST(XmlNode, MissingAttributesGiveDefaultsAndAreRecordedAsAsked) {
    const XMLNode node = parsed("<Op k='5' unused='1'/>");
    // Starting at 7 shows that a failed lookup really writes -1 and does not leave the index
    // alone.
    int index = 7;
    EXPECT_EQ(node.getAttribute("missing", &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(xmltoi(node.getAttribute("missing"), 42), 42);
    EXPECT_EQ(xmltoi(node.getAttribute("k", &index), 1), 5);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(xmltoi(node.getAttribute("K"), 1), 1) << "lookups are case-sensitive";
    fromXMLSL(node, "variables");
    // "missing" was asked twice but is listed once, in the order of first asking. Failed lookups
    // such as "K" count too, and fromXMLSL() records the list's name although the node holds no
    // list.
    EXPECT_EQ(node.askedNames(), (QStringList{"missing", "k", "K", "variables"}));
    EXPECT_FALSE(node.askedNames().contains("unused"));
    EXPECT_EQ(node.attributeValue(1), "1");
    EXPECT_FALSE(node.askedNames().contains("unused")) << "attributeValue is not a question";
}

TEST(XmlNode, ConversionsReadTheirTextsOrGiveTheDefault) {
    struct Case {
        const char *text;
        int asInt;
        double asDouble;
        int asBool;
    };
    // Every conversion gets -1 as its default and no text here reads as -1, so -1 means refused.
    // "2.5" is not cut to 2 as an integer, and "99999999999" is too large for a 32-bit int but
    // fits a double. As a truth value a number comes back unchanged: "12" gives 12, not 1.
    const Case cases[] = {
        {"12", 12, 12.0, 12},  {" -3 ", -3, -3.0, -3},
        {"2.5", -1, 2.5, -1},  {"1e3", -1, 1000.0, -1},
        {"true", -1, -1.0, 1}, {"FALSE", -1, -1.0, 0},
        {"abc", -1, -1.0, -1}, {"", -1, -1.0, -1},
        {"nan", -1, -1.0, -1}, {"99999999999", -1, 99999999999.0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xmltoi(c.text, -1), c.asInt);
        EXPECT_EQ(xmltof(c.text, -1.0), c.asDouble);
        EXPECT_EQ(xmltob(c.text, -1), c.asBool);
    }
    EXPECT_EQ(xmltoa(nullptr, "default"), "default");
    EXPECT_EQ(xmltob(nullptr, 1), 1);
}

TEST(XmlNode, ConversionWatchNamesTheUnreadableTexts) {
    const XMLNode node = parsed("<Op k='five' seed='7' stop='often'/>");
    // The conversions are not handed the watch, so it has to exist before they run. "7" converts
    // and adds no entry, which leaves two, in the order of the calls.
    ConversionWatch watch;
    xmltoi(node.getAttribute("k"), 10);
    xmltoi(node.getAttribute("seed"), 0);
    xmltof(node.getAttribute("stop"), 0.9);
    ASSERT_EQ(watch.unreadable().size(), 2);
    EXPECT_EQ(watch.unreadable()[0].text, node.getAttribute("k"));
    EXPECT_EQ(watch.unreadable()[0].expected, "an integer");
    EXPECT_EQ(watch.unreadable()[1].expected, "a number");
}

TEST(XmlNode, RejectsMalformedAndUnexpectedContent) {
    const char *bad[] = {
        "",
        "<Op a='1'",
        "<Op a='1' a='2'/>",
        "<Op a='1'></Other>",
        "<Op/><Op/>",
        "<Op><Unknown/></Op>",
        "<Op><StringList><x>a</x></StringList></Op>",
        "<Op><StringList/><StringList/></Op>",
        "<Op>text</Op>",
        "<Op><StringList>text<s>a</s></StringList></Op>",
        "<Op><StringList><s>a</s>text</StringList></Op>",
        "<Op a='&bogus;'/>",
    };
    for (const char *xml : bad) {
        SCOPED_TRACE(xml);
        QString error;
        const XMLNode node = XMLNode::parseString(QString::fromUtf8(xml), &error);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(node.isEmpty());
    }
    // Characters no XML document may hold, which the stream reader would let through.
    const struct {
        QString xml;
        // Lines and columns count from one. In the first text x is column 8 and the null character
        // column 9; in the second the line break restarts the count, so the space is 1, a is 2 and
        // the null character 3. The last text holds half of a surrogate pair.
        const char *error;
    } forbidden[] = {
        {QString::fromUtf16(u"<Op a='x\0y'/>", 14), "line 1, column 9: the character U+0000"},
        {QString::fromUtf16(u"<Op\n a\0='1'/>", 14), "line 2, column 3: the character U+0000"},
        {QString::fromUtf16(u"<Op a='\xfffe'/>", 12), "line 1, column 8: the character U+fffe"},
        {QString(QStringLiteral("<Op a='")) + QChar(0xd800) + QStringLiteral("'/>"),
         "line 1, column 8: the character U+d800"},
    };
    for (const auto &c : forbidden) {
        SCOPED_TRACE(c.error);
        QString error;
        const XMLNode node = XMLNode::parseString(c.xml, &error);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << error.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(node.isEmpty());
    }
}

TEST(XmlNode, RefusesWhatWouldHoldTheParserUpAndQuotesLittle) {
    // Up to the limit every attribute is found by its name...
    QString many = "<Op";
    // The string is left without its "/>" so that the first refused case can append one attribute
    // more to it.
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral(" a%1='%1'").arg(i);
    QString error;
    const XMLNode node = XMLNode::parseString(many + "/>", &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    int index = -1;
    EXPECT_STREQ(node.getAttribute("a9999", &index), "9999");
    EXPECT_EQ(index, 9999);

    // ...and what is more is refused before the parser holds it.
    const QString megabytes(8 << 20, QChar(0xe9)); // 16 MiB in UTF-8
    // Sizes count UTF-8 bytes and the limit itself is still allowed: megabytes is exactly 16 MiB,
    // and one x tips it over. The third case gets past its attribute and fails on the list entry.
    // In the first, a space follows many, which puts z at column many.size() + 2.
    const struct {
        QString xml;
        QString error;
    } refused[] = {
        {many + " z='1'/>", QStringLiteral("line 1, column %1: an element holds at most 10000 "
                                           "attributes")
                                .arg(many.size() + 2)},
        {"<Op v='" + megabytes + "x'/>",
         "line 1, column 5: the value of attribute 'v' is larger than 16 MiB"},
        {"<Op v='" + megabytes + "'><StringList><s>" + megabytes + "x</s></StringList></Op>",
         "a list entry is larger than 16 MiB"},
        {"<?xml version='1.0'?>\n<!DOCTYPE Op [<!ENTITY e 'x'>]><Op v='&e;'/>",
         "line 2, column 1: a document type declaration is not allowed"},
        {"<Op>" + QString(1000, 't') + "</Op>", "unexpected text \"" + QString(200, 't') + "...\""},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.error.toStdString());
        EXPECT_TRUE(XMLNode::parseString(c.xml, &error).isEmpty());
        EXPECT_TRUE(error.endsWith(c.error)) << error.left(300).toStdString();
    }
}

TEST(XmlNode, SaveAIWritesTheOpeningAndCloneGoesThroughXml) {
    Probe probe(XMLNode::emptyNode());
    probe.text = kAwkward;
    std::wostringstream out;
    probe.saveXML(out, "  ");
    const QString saved = QString::fromStdWString(out.str());
    // Attribute values stand between apostrophes, so a raw one in "it's" would end the value after
    // "it".
    EXPECT_TRUE(saved.startsWith("  <Probe version='2.08' text='it&apos;s &quot;a&quot; &lt;b&gt;"))
        << saved.toStdString();

    // A stream in a locale with a decimal comma still gets a version that reads back.
    std::wostringstream commaOut;
    commaOut.imbue(commaDecimalLocale());
    probe.saveAI(commaOut, QString(), 2.08);
    EXPECT_EQ(commaOut.str(), L"<Probe version='2.08'");

    // ActionItem knows nothing of text, so the inherited clone() can carry it over only by way of
    // saveXML() and createFromXML(). The caller owns the copy.
    std::unique_ptr<ActionItem> copy(probe.clone());
    ASSERT_NE(copy, nullptr);
    auto *probeCopy = static_cast<Probe *>(copy.get());
    EXPECT_EQ(probeCopy->text, kAwkward);
    EXPECT_EQ(probeCopy->savedVersion(), 2.08);
}
