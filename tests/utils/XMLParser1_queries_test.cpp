/*
 * Checks the query side of XMLParser1: look-ups by XPath that return truth values, strings, lists
 * or node handles, and the serialising of the nodes found. SetUp parses the same constant document
 * for each test, and a second parser without a document covers the uninitialised case. Results are
 * checked together with the log, because a missing match, a rejected query and a lacking document
 * are told apart by messages, levels and what happens to the outputs.
 */
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/XMLParser1.h"

namespace {

using ZOLTUtils::XMLParser1;

// Several tests rely on details of this text: Mixed starts with a comment, Comments holds nothing
// else, Empty has no child node, and Text mixes a two-byte UTF-8 character with an entity.
const char kDocument[] =
    "<DriverInfo>"
    "<RequestInfo><InstallDir>/Applications/Orvek</InstallDir><InstallLanguage>en</InstallLanguage>"
    "<Empty></Empty></RequestInfo>"
    "<Processes><Process name=\"a\">Alpha</Process><Process name=\"b\">Beta</Process></Processes>"
    "<Mixed><!-- note --><Child>c</Child></Mixed>"
    "<Comments><!-- one --><!-- two --></Comments>"
    "<Text>caf\xc3\xa9 &amp; more</Text>"
    "</DriverInfo>";

class XMLQueryTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        ASSERT_TRUE(parser.initWithXMLString(kDocument));
    }
    XMLParser1 empty{&logger};
    kximtest::RecordingLogger logger;
    XMLParser1 parser{&logger};
};

TEST_F(XMLQueryTest, EveryLookUpOnAnEmptyParserReportsTwice) {
    std::string text = "untouched";
    std::vector<std::string> values;
    // The two counters show different rules: after the failed calls, count must still be 7, while
    // getNodeListForXQuery has set listCount to 0.
    int count = 7;
    int listCount = 7;
    struct Case {
        const char* message;
        std::function<bool()> call;
    };
    // Calls that return a handle are turned into a truth value, so false means failure in each
    // row. The address of text stands in the node argument and is no node: the check for a
    // document has to come before any use of it.
    const std::vector<Case> cases = {
        {"Error in nodeExistsXQuery for query - /a", [&] { return empty.nodeExistsXQuery("/a"); }},
        {"Error in stringValueForXQuery for query - /a",
         [&] { return empty.stringValueForXQuery("/a", text); }},
        {"Error in stringValueListForXQuery - /a",
         [&] { return empty.stringValueListForXQuery("/a", values, &count); }},
        {"Error in getNodeForXQuery for query - /a",
         [&] { return empty.getNodeForXQuery("/a") != nullptr; }},
        {"Error in getNodeListForXQuery for query - /a",
         [&] { return empty.getNodeListForXQuery("/a", &listCount) != nullptr; }},
        {"Error invalid access in getNodeXMLStringOfNode",
         [&] { return empty.getXMLStringOfNode(&text, text); }},
        {"Error in getNodeXMLString", [&] { return empty.getNodeXMLString(&text, text); }},
        {"Error in getNodeFirstChildString",
         [&] { return empty.getNodeFirstChildString(&text, text); }},
    };
    for (const Case& c : cases) {
        logger.clear();
        EXPECT_FALSE(c.call()) << c.message;
        const auto messages = logger.messages();
        ASSERT_EQ(2u, messages.size()) << c.message;
        // The general message comes first, then the one naming the failed look-up, both at level
        // 20.
        EXPECT_EQ("XML Not initialized", messages[0].text);
        EXPECT_EQ(20, messages[0].level);
        EXPECT_EQ(c.message, messages[1].text);
        EXPECT_EQ(20, messages[1].level);
        EXPECT_EQ("XMLParser", messages[1].extra2);
    }
    EXPECT_EQ("untouched", text);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(7, count);
    EXPECT_EQ(0, listCount);
}

TEST_F(XMLQueryTest, NodeExists) {
    EXPECT_TRUE(parser.nodeExistsXQuery("/DriverInfo/RequestInfo/InstallDir"));
    EXPECT_TRUE(parser.nodeExistsXQuery("//Process"));
    // A relative path starts at the document node, so it finds the same element as one with a
    // leading slash.
    EXPECT_TRUE(parser.nodeExistsXQuery("DriverInfo/Processes"));
    EXPECT_TRUE(logger.messages().empty());
    // A valid query without a match is logged once, at level 20.
    EXPECT_FALSE(parser.nodeExistsXQuery("/DriverInfo/Missing"));
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ("Node count < 0 in nodeExistsXQuery for query - /DriverInfo/Missing",
              logger.messages()[0].text);
    EXPECT_EQ(20, logger.messages()[0].level);
}

TEST_F(XMLQueryTest, StringValue) {
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/DriverInfo/RequestInfo/InstallDir", value));
    EXPECT_EQ("/Applications/Orvek", value);
    // Two elements match; the value is that of the first in document order.
    EXPECT_TRUE(parser.stringValueForXQuery("//Process", value));
    EXPECT_EQ("Alpha", value);
    EXPECT_TRUE(parser.stringValueForXQuery("//Process[2]/@name", value));
    EXPECT_EQ("b", value);
    EXPECT_TRUE(parser.stringValueForXQuery("/DriverInfo/Text", value));
    EXPECT_EQ("caf\xc3\xa9 & more", value);
    // An element that exists but is empty succeeds with an empty string. A missing one, below,
    // fails and leaves the output alone.
    EXPECT_TRUE(parser.stringValueForXQuery("/DriverInfo/RequestInfo/Empty", value));
    EXPECT_EQ("", value);
    EXPECT_TRUE(logger.messages().empty());

    value = "kept";
    EXPECT_FALSE(parser.stringValueForXQuery("/DriverInfo/Nothing", value));
    EXPECT_EQ("kept", value);
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ("Node count < 0 in stringValueForXQuery for query - /DriverInfo/Nothing",
              logger.messages()[0].text);
}

TEST_F(XMLQueryTest, AtomicResultsAreValuesNotNodes) {
    // Chosen behaviour: a number, text or truth value is one string result and no node.
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("count(//Process)", value));
    // A whole number is written without a decimal part.
    EXPECT_EQ("2", value);
    EXPECT_TRUE(parser.stringValueForXQuery("concat(//Process[1], '-', //Process[2])", value));
    EXPECT_EQ("Alpha-Beta", value);
    std::vector<std::string> values;
    int count = -1;
    EXPECT_TRUE(parser.stringValueListForXQuery("boolean(//Process)", values, &count));
    EXPECT_EQ(std::vector<std::string>{"true"}, values);
    EXPECT_EQ(1, count);
    // The same query gives a string above but no node here, so the node calls treat it as finding
    // nothing.
    EXPECT_FALSE(parser.nodeExistsXQuery("count(//Process)"));
    EXPECT_EQ(nullptr, parser.getNodeForXQuery("count(//Process)"));
    int listCount = -1;
    EXPECT_EQ(nullptr, parser.getNodeListForXQuery("count(//Process)", &listCount));
    EXPECT_EQ(0, listCount);
}

TEST_F(XMLQueryTest, StringValueListAppends) {
    std::vector<std::string> values = {"old"};
    int count = -1;
    // Results are added behind what the vector holds, and the count covers this call alone: 2,
    // although the vector then has three entries.
    EXPECT_TRUE(parser.stringValueListForXQuery("//Process", values, &count));
    EXPECT_EQ(2, count);
    // The count pointer may be null here, unlike in getNodeListForXQuery, which then returns
    // nullptr.
    EXPECT_TRUE(parser.stringValueListForXQuery("//Process/@name", values, nullptr));
    EXPECT_TRUE(parser.stringValueListForXQuery("//Process", values, &count));
    const std::vector<std::string> expected = {"old", "Alpha", "Beta", "a", "b", "Alpha", "Beta"};
    EXPECT_EQ(expected, values);

    count = -1;
    // No match is a success with count 0 and no message, whereas stringValueForXQuery fails on
    // one.
    EXPECT_TRUE(parser.stringValueListForXQuery("//Nothing", values, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(expected, values);
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLQueryTest, RejectedQueriesReportTheEngineError) {
    // Apart from broken syntax, the list has an unknown function, an XQuery expression that is not
    // XPath, and bytes that are not UTF-8.
    const std::vector<std::string> rejected = {
        "",
        "///",
        "/DriverInfo[",
        "//Process[@name=]",
        "unknownfn()",
        "for $x in /a return $x",
        std::string("/\xff\xfe"),
    };
    for (const std::string& query : rejected) {
        logger.clear();
        std::vector<std::string> values;
        int count = 5;
        EXPECT_FALSE(parser.stringValueListForXQuery(query, values, &count)) << query;
        // After a rejected query this call leaves the count at 5, while getNodeListForXQuery below
        // sets it to 0.
        EXPECT_EQ(5, count);
        ASSERT_EQ(1u, logger.messages().size()) << query;
        EXPECT_EQ(40, logger.messages()[0].level);
        // The format is compared instead of the finished text, since the error wording comes from
        // the query engine.
        EXPECT_EQ("Node count < 0 in getNodeForXQuery for query - %s. or got error %s",
                  logger.messages()[0].format);

        logger.clear();
        int listCount = 5;
        EXPECT_EQ(nullptr, parser.getNodeListForXQuery(query, &listCount)) << query;
        EXPECT_EQ(0, listCount);
        ASSERT_EQ(1u, logger.messages().size());
        EXPECT_EQ("Node Not found in getNodeListForXQuery for query - %s - err( %s )",
                  logger.messages()[0].format);
        const std::string text = logger.messages()[0].text;
        EXPECT_NE(std::string::npos, text.find(" - err( ")) << text;
        // An empty error text would leave two blanks between the brackets, so this shows that the
        // engine's reason was filled in.
        EXPECT_EQ(std::string::npos, text.find("err(  )")) << "no error text: " << text;

        logger.clear();
        EXPECT_FALSE(parser.nodeExistsXQuery(query));
        EXPECT_EQ(nullptr, parser.getNodeForXQuery(query));
        std::string value;
        EXPECT_FALSE(parser.stringValueForXQuery(query, value));
        // One message for each of the three calls above.
        EXPECT_EQ(3u, logger.messages().size());
    }
}

TEST_F(XMLQueryTest, RejectedQueriesPrintNothing) {
    const std::string path = root() + "/stderr.txt";
    // Empties the stream's buffer first, so earlier output does not end up in the file.
    fflush(stderr);
    const int saved = dup(2);
    FILE* sink = fopen(path.c_str(), "w");
    // Checked before descriptor 2 is redirected: returning early after that would leave stderr
    // pointing at the file for the tests that follow.
    ASSERT_NE(nullptr, sink);
    // Redirecting the descriptor itself also catches output that does not go through the logger.
    dup2(fileno(sink), 2);
    int count = 0;
    parser.getNodeListForXQuery("/DriverInfo[", &count);
    parser.nodeExistsXQuery("unknownfn()");
    parser.getNodeForXQuery("//@");
    // Must come before the restore, or text still in the buffer would reach the real stderr and be
    // missed.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(sink);
    EXPECT_EQ("", kximtest::readFile(path));
}

TEST_F(XMLQueryTest, NodeAndNodeList) {
    void* node = parser.getNodeForXQuery("//Process");
    ASSERT_NE(nullptr, node);
    std::string xml;
    EXPECT_TRUE(parser.getXMLStringOfNode(node, xml));
    EXPECT_EQ("<Process name=\"a\">Alpha</Process>", xml);

    int count = -1;
    void* list = parser.getNodeListForXQuery("//Process", &count);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(2, count);
    std::string value;
    EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(list, 1, value));
    EXPECT_EQ("Beta", value);
    EXPECT_TRUE(logger.messages().empty());

    EXPECT_EQ(nullptr, parser.getNodeForXQuery("//Nothing"));
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ("Node count < 0 in getNodeForXQuery for query - //Nothing",
              logger.messages()[0].text);

    logger.clear();
    count = -1;
    // An empty list is no error and logs nothing, while getNodeForXQuery above reports its miss.
    EXPECT_EQ(nullptr, parser.getNodeListForXQuery("//Nothing", &count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_EQ(nullptr, parser.getNodeListForXQuery("//Nothing", nullptr));
}

TEST_F(XMLQueryTest, NodeHandleOutlivesManyLookUps) {
    void* node = parser.getNodeForXQuery("/DriverInfo/RequestInfo/InstallDir");
    ASSERT_NE(nullptr, node);
    // That makes 15000 further look-ups. The handle fetched before them must still be readable, so
    // later results may not displace earlier ones.
    for (int i = 0; i < 5000; ++i) {
        int count = 0;
        parser.getNodeListForXQuery("//Process", &count);
        parser.getNodeForXQuery("//Process[2]");
        std::string value;
        parser.stringValueForXQuery("//InstallLanguage", value);
    }
    std::string xml;
    EXPECT_TRUE(parser.getXMLStringOfNode(node, xml));
    EXPECT_EQ("<InstallDir>/Applications/Orvek</InstallDir>", xml);
}

TEST_F(XMLQueryTest, NodeTexts) {
    void* mixed = parser.getNodeForXQuery("/DriverInfo/Mixed");
    void* comments = parser.getNodeForXQuery("/DriverInfo/Comments");
    // Hides the fixture's parser of the same name; in this test empty is a node handle.
    void* empty = parser.getNodeForXQuery("/DriverInfo/RequestInfo/Empty");
    void* text = parser.getNodeForXQuery("/DriverInfo/Text");
    ASSERT_TRUE(mixed && comments && empty && text);
    std::string out = "unchanged";

    // getNodeXMLString passes over the leading comment, while getNodeFirstChildString returns that
    // comment.
    EXPECT_TRUE(parser.getNodeXMLString(mixed, out));
    EXPECT_EQ("<Child>c</Child>", out);
    EXPECT_TRUE(parser.getNodeFirstChildString(mixed, out));
    EXPECT_EQ("<!-- note -->", out);
    EXPECT_TRUE(parser.getNodeFirstChildString(text, out));
    // This is serialised text, so the entity stays escaped; stringValueForXQuery gives a plain &
    // for the same element.
    EXPECT_EQ("caf\xc3\xa9 &amp; more", out);
    EXPECT_TRUE(parser.getXMLStringOfNode(text, out));
    EXPECT_EQ("<Text>caf\xc3\xa9 &amp; more</Text>", out);
    EXPECT_TRUE(logger.messages().empty());

    out = "unchanged";
    // With nothing but comments inside, the call fails silently. An element without children, in
    // the table below, fails with a message.
    EXPECT_FALSE(parser.getNodeXMLString(comments, out));
    EXPECT_TRUE(logger.messages().empty());
    EXPECT_EQ("unchanged", out);

    struct Case {
        const char* message;
        std::function<bool()> call;
    };
    // The first two rows have a valid node without a child, the other three a null node; the
    // messages keep these apart.
    const std::vector<Case> failures = {
        {"Error in getNodeXMLString, current node is null",
         [&] { return parser.getNodeXMLString(empty, out); }},
        {"Error in getNodeFirstChildString, curNode is null!",
         [&] { return parser.getNodeFirstChildString(empty, out); }},
        {"Error in getNodeXMLString, node is null",
         [&] { return parser.getXMLStringOfNode(nullptr, out); }},
        {"Error in getNodeXMLString, node is null",
         [&] { return parser.getNodeXMLString(nullptr, out); }},
        {"Error in getNodeFirstChildString, node is null!",
         [&] { return parser.getNodeFirstChildString(nullptr, out); }},
    };
    for (const Case& c : failures) {
        logger.clear();
        EXPECT_FALSE(c.call()) << c.message;
        ASSERT_EQ(1u, logger.messages().size()) << c.message;
        EXPECT_EQ(c.message, logger.messages()[0].text);
        EXPECT_EQ(20, logger.messages()[0].level);
    }
    EXPECT_EQ("unchanged", out);
}

TEST_F(XMLQueryTest, AttributeAndDocumentNodeTexts) {
    std::string out;
    void* attribute = parser.getNodeForXQuery("//Process[1]/@name");
    ASSERT_NE(nullptr, attribute);
    EXPECT_TRUE(parser.getXMLStringOfNode(attribute, out));
    // An attribute is written as name and quoted value, with no blank in front.
    EXPECT_EQ("name=\"a\"", out);
    void* document = parser.getNodeForXQuery("/");
    ASSERT_NE(nullptr, document);
    EXPECT_TRUE(parser.getNodeFirstChildString(document, out));
    // The first child of the document is the root element. Comparing only the start at position 0
    // shows that no XML declaration precedes it.
    EXPECT_EQ(0u, out.find("<DriverInfo><RequestInfo>"));
}

TEST_F(XMLQueryTest, NamespacedDocument) {
    XMLParser1 ns(&logger);
    ASSERT_TRUE(
        ns.initWithXMLString("<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a>1</p:a><b>2</b></r>"));
    // XPath 1.0 has no default namespace: names in one are matched by local-name().
    std::string value;
    EXPECT_TRUE(ns.stringValueForXQuery("//*[local-name()='a']", value));
    EXPECT_EQ("1", value);
    void* a = ns.getNodeForXQuery("//*[local-name()='a']");
    std::string tag;
    EXPECT_TRUE(ns.getNodeTag(a, tag));
    // The tag keeps its prefix, although the query matched the local name a.
    EXPECT_EQ("p:a", tag);
    // Namespace nodes are no nodes of the tree: nothing is handed out for them.
    int count = -1;
    // The query is valid and the root has namespaces in scope, so the empty result comes from
    // leaving such nodes out.
    EXPECT_EQ(nullptr, ns.getNodeListForXQuery("/*/namespace::*", &count));
    EXPECT_EQ(0, count);
}

} // namespace
