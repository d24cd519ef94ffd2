#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/XMLParser1.h"

namespace {

using ZOLTUtils::XMLParser1;
using Map = std::map<std::string, std::string>;

class XMLNodesTest : public kximtest::MachineRootTest {
protected:
    // The assertions are fatal: if the document cannot be parsed or has no root, GoogleTest skips
    // the test body, so tests may use root without checking it.
    void SetUp() override {
        MachineRootTest::SetUp();
        // The counts and maps below depend on this shape: list repeats the name b, mixed has two
        // texts around an element and then a comment, attrs has a prefixed attribute, and none is
        // empty. A further child of root would, for example, break the count of 5 in
        // ChildrenLists.
        ASSERT_TRUE(parser.initWithXMLString(
            "<root><list><b>1</b><c>2</c><b>3</b></list>"
            "<mixed>text<x>y</x>more<!--c--></mixed>"
            "<attrs one=\"1\" two=\"2\" xml:lang=\"en\"/><five>5</five><none/></root>"));
        ASSERT_TRUE(parser.getRootNode(root));
    }
    // A query without a match gives nullptr and also logs a message, so a mistyped query shows up
    // in tests that expect an empty log.
    void* node(const std::string& query) { return parser.getNodeForXQuery(query); }
    std::string xml() {
        std::string out;
        EXPECT_TRUE(parser.getXMLString(out));
        return out;
    }
    // Serialises one node with its subtree. The strings compared with it have no added line breaks
    // or indentation, so they show the exact tree.
    std::string compact(void* n) {
        std::string out;
        EXPECT_TRUE(parser.getXMLStringOfNode(n, out));
        return out;
    }
    std::vector<std::string> texts() const { return logger.texts(); }

    // Must stay above the parsers, which take its address: members are built in declaration order
    // and destroyed in reverse, so the logger outlives both.
    kximtest::RecordingLogger logger;
    XMLParser1 parser{&logger};
    XMLParser1 empty{&logger};
    void* root = nullptr;
};

TEST_F(XMLNodesTest, RootNode) {
    std::string tag;
    EXPECT_TRUE(parser.getNodeTag(root, tag));
    EXPECT_EQ("root", tag);
    // A non-null marker shows that the failed call leaves the output alone; with nullptr,
    // unchanged and cleared would look the same.
    void* untouched = &tag;
    EXPECT_FALSE(empty.getRootNode(untouched));
    EXPECT_EQ(&tag, untouched);
    EXPECT_EQ(std::vector<std::string>{"Error in getRootNode"}, texts());
}

TEST_F(XMLNodesTest, Maps) {
    // The name b occurs twice, with 1 and then 3. The map keeps the first value, so a later
    // duplicate does not overwrite it.
    EXPECT_EQ((Map{{"b", "1"}, {"c", "2"}}), parser.getMapFromNode(node("/root/list")));
    // Texts and comments among the children give no entry; x is the one element here.
    EXPECT_EQ((Map{{"x", "y"}}), parser.getMapFromNode(node("/root/mixed")));
    EXPECT_EQ(Map{}, parser.getMapFromNode(node("/root/none")));
    EXPECT_EQ((Map{{"five", "5"}}), parser.getMapOfNode(node("/root/five")));
    // Nodes without an element name give an empty map and no message, unlike a null node, which is
    // reported.
    EXPECT_EQ(Map{}, parser.getMapOfNode(node("/root/mixed/text()[1]")));
    EXPECT_EQ(Map{}, parser.getMapOfNode(node("/root/mixed/comment()")));
    EXPECT_EQ(Map{}, parser.getMapOfNode(node("/")));
    EXPECT_EQ((Map{{"one", "1"}, {"two", "2"}, {"xml:lang", "en"}}),
              parser.getAttrsMapOfNode(node("/root/attrs")));
    EXPECT_EQ(Map{}, parser.getAttrsMapOfNode(node("/root/none")));
    EXPECT_EQ(Map{}, parser.getAttrsMapOfNode(node("/root/mixed/text()[1]")));
    EXPECT_TRUE(logger.messages().empty());
}

// Runs each reading call once on the parser without a document and once with a null node. The
// first logs two messages, the general one and then the specific one; the second logs one.
TEST_F(XMLNodesTest, ReadingFailures) {
    std::string tag = "kept";
    struct Case {
        XMLParser1* on;
        std::vector<std::string> messages;
        std::function<bool(XMLParser1&)> call;
    };
    const std::vector<Case> cases = {
        {&empty,
         {"XML Not initialized", "Error in getMapFromNode"},
         [&](XMLParser1& p) { return p.getMapFromNode(root).empty(); }},
        {&parser,
         {"getMapFromNode ... node is null"},
         [&](XMLParser1& p) { return p.getMapFromNode(nullptr).empty(); }},
        {&empty,
         {"XML Not initialized", "Error in getMapOfNode"},
         [&](XMLParser1& p) { return p.getMapOfNode(root).empty(); }},
        {&parser,
         {"getMapFromNode ... node is null"},
         [&](XMLParser1& p) { return p.getMapOfNode(nullptr).empty(); }},
        {&empty,
         {"XML Not initialized", "Error in getMapFromNode"},
         [&](XMLParser1& p) { return p.getAttrsMapOfNode(root).empty(); }},
        {&parser,
         {"getMapFromNode ... node is null"},
         [&](XMLParser1& p) { return p.getAttrsMapOfNode(nullptr).empty(); }},
        {&empty,
         {"XML Not initialized", "Error in getMapOfNode"},
         [&](XMLParser1& p) { return !p.getNodeTag(root, tag); }},
        {&parser,
         {"getMapFromNode ... node is null"},
         [&](XMLParser1& p) { return !p.getNodeTag(nullptr, tag); }},
    };
    for (const Case& c : cases) {
        logger.clear();
        // The last expected message labels a failing row, since the rows have no name of their
        // own.
        EXPECT_TRUE(c.call(*c.on)) << c.messages.back();
        EXPECT_EQ(c.messages, texts());
        for (const auto& m : logger.messages())
            EXPECT_EQ(20, m.level);
    }
    // The lambdas share tag by reference, so this covers both failing getNodeTag calls.
    EXPECT_EQ("kept", tag);
}

// A text, a comment and the document have no tag: the call returns false without a message and
// leaves the output as it was. An attribute does have one, its name.
TEST_F(XMLNodesTest, TagOfNodesWithoutName) {
    std::string tag = "kept";
    EXPECT_FALSE(parser.getNodeTag(node("/root/mixed/text()[1]"), tag));
    EXPECT_FALSE(parser.getNodeTag(node("/root/mixed/comment()"), tag));
    EXPECT_FALSE(parser.getNodeTag(node("/"), tag));
    EXPECT_EQ("kept", tag);
    EXPECT_TRUE(parser.getNodeTag(node("/root/attrs/@one"), tag));
    EXPECT_EQ("one", tag);
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLNodesTest, ChildrenLists) {
    // Starting at -1 tells a count of 0 that was written from one that was not touched.
    int count = -1;
    void* list = parser.getChildrenNodeList(node("/root/mixed"), &count);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(3, count); // text, x, text; the comment is left out
    std::string value;
    EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(list, 1, value));
    EXPECT_EQ("y", value);
    EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(list, 2, value));
    EXPECT_EQ("more", value);

    count = -1;
    void* none = parser.getChildrenNodeList(node("/root/none"), &count);
    // A node without children still gives a list handle, with count 0. nullptr is kept for bad
    // arguments: a null node, which also sets the count to 0, or a null count pointer.
    EXPECT_NE(nullptr, none);
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(none, 0));

    count = -1;
    EXPECT_EQ(nullptr, parser.getChildrenNodeList(nullptr, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, parser.getChildrenNodeList(root, nullptr));

    // Attributes show no children.
    count = -1;
    EXPECT_NE(nullptr, parser.getChildrenNodeList(node("/root/attrs/@one"), &count));
    EXPECT_EQ(0, count);

    // No document needed.
    void* element = nullptr;
    ASSERT_TRUE(empty.createNodeWithNameAndValue("e", "v", element));
    count = -1;
    EXPECT_NE(nullptr, empty.getChildrenNodeList(element, &count));
    EXPECT_EQ(1, count);
    // A node of the other parser's document works too: children are read from the node itself, and
    // root has five.
    EXPECT_NE(nullptr, empty.getChildrenNodeList(root, &count));
    EXPECT_EQ(5, count);
}

TEST_F(XMLNodesTest, PositionalAccess) {
    int count = 0;
    void* list = parser.getNodeListForXQuery("/root/list/*", &count);
    ASSERT_EQ(3, count);
    // Handles are compared by address, so two look-ups of one node must give the same pointer.
    // Indexes start at 0 but XPath positions at 1: the list is b, c, b, so index 2 is b[2].
    EXPECT_EQ(node("/root/list/b[1]"), parser.getNodeAtIndexFromNodeList(list, 0));
    EXPECT_EQ(node("/root/list/b[2]"), parser.getNodeAtIndexFromNodeList(list, 2));
    EXPECT_TRUE(logger.messages().empty());

    // Valid indexes are 0 to 2; -1 and 3 lie just outside. Both calls log the same text, hence the
    // message expected twice.
    for (int index : {-1, 3, 1000000}) {
        logger.clear();
        EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(list, index));
        std::string value = "kept";
        EXPECT_FALSE(parser.getNodeValueAtIndexFromNodeList(list, index, value));
        EXPECT_EQ("kept", value);
        const std::string message =
            "Error in getNodeAtIndexFromNodeList, invalid index - " + std::to_string(index) + " ";
        EXPECT_EQ((std::vector<std::string>{message, message}), texts());
    }
    logger.clear();
    std::string value;
    EXPECT_EQ(nullptr, parser.getNodeAtIndexFromNodeList(nullptr, 0));
    EXPECT_FALSE(parser.getNodeValueAtIndexFromNodeList(nullptr, 0, value));
    EXPECT_EQ(
        std::vector<std::string>(2, "Error in getNodeAtIndexFromNodeList, QVNodeList is NULL"),
        texts());
    logger.clear();
    // The list is valid but belongs to the other parser; the lack of a document is reported before
    // the index matters.
    EXPECT_EQ(nullptr, empty.getNodeAtIndexFromNodeList(list, 0));
    EXPECT_EQ(
        (std::vector<std::string>{"XML Not initialized", "Error in getNodeAtIndexFromNodeList"}),
        texts());

    void* emptyValue = parser.getNodeListForXQuery("/root/none", &count);
    value = "kept";
    // An element without text is a success with an empty value, so "kept" is overwritten. A bad
    // index would have left it.
    EXPECT_TRUE(parser.getNodeValueAtIndexFromNodeList(emptyValue, 0, value));
    EXPECT_EQ("", value);
}

TEST_F(XMLNodesTest, CreateAndAdd) {
    void* created = nullptr;
    // Made by the parser without a document, then attached to the other parser's tree: a new node
    // is not tied to the parser that made it.
    ASSERT_TRUE(empty.createNodeWithNameAndValue("Fresh", "v & <w>", created));
    ASSERT_TRUE(parser.addChildToNode(created, root));
    void* added = nullptr;
    ASSERT_TRUE(parser.addChildToNode("Added", "", root, added));
    ASSERT_NE(nullptr, added);
    ASSERT_TRUE(parser.addChildToNode("Inner", "i", added));
    std::string value;
    // The value is stored as plain text and escaped on writing: it reads back as v & <w> but is
    // serialised with entities. The handle from before the attachment still works afterwards.
    EXPECT_TRUE(parser.stringValueForXQuery("/root/Fresh", value));
    EXPECT_EQ("v & <w>", value);
    EXPECT_EQ("<Fresh>v &amp; &lt;w&gt;</Fresh>", compact(created));
    EXPECT_EQ("<Added><Inner>i</Inner></Added>", compact(added));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLNodesTest, EmptyValueGivesEmptyElementTag) {
    ASSERT_TRUE(parser.addChildToNode("e", "", root));
    EXPECT_NE(std::string::npos, xml().find("<e/>"));
}

TEST_F(XMLNodesTest, InvalidNamesMakeNoElement) {
    // Chosen behaviour: a name that is no XML name would give a document that cannot be read
    // back: no element is made.
    for (const std::string& name :
         {std::string(""), std::string("1abc"), std::string("a b"), std::string("<x>"),
          std::string("\xff"), std::string("a\0b", 3)}) {
        logger.clear();
        void* out = &logger;
        EXPECT_FALSE(parser.createNodeWithNameAndValue(name, "v", out));
        EXPECT_EQ(&logger, out);
        EXPECT_EQ(
            (std::vector<std::string>{"Error in createNodeWithNameAndValue, XML Not initialized."}),
            texts());
        logger.clear();
        EXPECT_FALSE(parser.addChildToNode(name, "v", root));
        EXPECT_EQ(
            (std::vector<std::string>{"Error in createNodeWithNameAndValue, XML Not initialized.",
                                      "createNodeWithNameAndValue fails inside addChildToNode!"}),
            texts());
    }
    void* out = nullptr;
    EXPECT_TRUE(parser.createNodeWithNameAndValue("xml:ok", "fine", out));
}

TEST_F(XMLNodesTest, PrefixedNamesNeedTheirPrefixInScope) {
    // What the parser writes it reads back: a name's prefix must be declared where the name
    // is used, by the element itself or one above it ("xml" always is).
    XMLParser1 doc(&logger);
    ASSERT_TRUE(doc.initWithXMLString("<r xmlns:p=\"urn:p\"><in/></r>"));
    void* in = doc.getNodeForXQuery("/r/in");
    ASSERT_NE(nullptr, in);
    void* made = nullptr;
    EXPECT_FALSE(doc.createNodeWithNameAndValue("p:apart", "v", made));
    ASSERT_TRUE(doc.createNodeWithNameAndValue("xml:apart", "v", made));
    EXPECT_TRUE(doc.addChildToNode(made, in));
    EXPECT_TRUE(doc.addChildToNode("p:child", "1", in));
    EXPECT_FALSE(doc.addChildToNode("q:child", "2", in));
    EXPECT_FALSE(doc.addChildToNode("a:b:c", "3", in));
    EXPECT_FALSE(doc.addChildToNode("xmlns:child", "4", in));
    EXPECT_TRUE(doc.addAttributeToNode(in, "p:k", "v"));
    EXPECT_TRUE(doc.addAttributeToNode(in, "xml:lang", "en"));
    EXPECT_FALSE(doc.addAttributeToNode(in, "q:k", "v"));
    // A declaration made as an attribute counts as one read from the text does.
    ASSERT_TRUE(doc.addAttributeToNode(in, "xmlns:q", "urn:q"));
    EXPECT_TRUE(doc.addChildToNode("q:child", "5", in));
    EXPECT_TRUE(doc.addAttributeToNode(in, "q:k", "w"));
    // Names longer than the reader takes are refused as well.
    EXPECT_FALSE(doc.addChildToNode(std::string(50001, 'n'), "6", in));
    EXPECT_TRUE(doc.addChildToNode(std::string(50000, 'n'), "7", in));
    // A document without its root has no declaration in scope.
    XMLParser1 bare(&logger);
    ASSERT_TRUE(bare.initWithXMLString("<gone/>"));
    void* gone = bare.getNodeForXQuery("/gone");
    ASSERT_TRUE(bare.deleteNode(gone));
    EXPECT_FALSE(bare.addChildToNode("p:top", "", bare.getNodeForXQuery("/")));

    std::string text;
    ASSERT_TRUE(doc.getXMLString(text));
    XMLParser1 back(&logger);
    ASSERT_TRUE(back.initWithXMLString(text)) << text;
    struct Expected {
        const char* query;
        const char* value;
    } expected[] = {
        {"namespace-uri(/r/in/*[local-name()='child'][1])", "urn:p"},
        {"string(/r/in/*[local-name()='child'][1])", "1"},
        {"namespace-uri(/r/in/*[local-name()='child'][2])", "urn:q"},
        {"string(/r/in/*[local-name()='child'][2])", "5"},
        {"count(/r/in/*[local-name()='child'])", "2"},
        {"namespace-uri(/r/in/*[local-name()='apart'])", "http://www.w3.org/XML/1998/namespace"},
        {"string(/r/in/@*[local-name()='k' and namespace-uri()='urn:q'])", "w"},
        {"string(/r/in/@*[local-name()='k' and namespace-uri()='urn:p'])", "v"},
        {"string(/r/in/@xml:lang)", "en"},
    };
    for (const Expected& e : expected) {
        std::string value;
        EXPECT_TRUE(back.stringValueForXQuery(e.query, value)) << e.query;
        EXPECT_EQ(e.value, value) << e.query << "\n" << text;
    }
}

TEST_F(XMLNodesTest, UnwritableCharactersInValuesBecomeReplacementCharacters) {
    // Chosen behaviour: bytes that are no UTF-8 and characters XML does not allow would make
    // the document unreadable; each becomes U+FFFD and the rest of the text is kept.
    const std::string r = "\xEF\xBF\xBD";
    void* none = parser.getNodeForXQuery("/root/none");
    // The literal is split after \xff and \x01 because a hex escape would swallow the following b
    // or c as further digits. The length 8 keeps the zero byte: four letters, each followed by one
    // bad byte.
    ASSERT_TRUE(parser.addChildToNode("bad",
                                      std::string("a\xff"
                                                  "b\x01"
                                                  "c\0d\xc3",
                                                  8),
                                      root));
    ASSERT_TRUE(parser.addAttributeToNode(none, "k", "x\xfey\x1b"));
    // These are the first two bytes of a three-byte UTF-8 sequence, so the value ends in the
    // middle of a character.
    ASSERT_TRUE(parser.setValueForXQuery("/root/five", "\xe2\x82"));
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/root/bad", value));
    EXPECT_EQ("a" + r + "b" + r + "c" + r + "d" + r, value);
    EXPECT_TRUE(parser.stringValueForXQuery("/root/none/@k", value));
    EXPECT_EQ("x" + r + "y" + r, value);
    EXPECT_TRUE(parser.stringValueForXQuery("/root/five", value));
    EXPECT_EQ(r + r, value); // each stray byte on its own
    // Parsing the written document again shows that the replacements leave it readable.
    XMLParser1 reread(&logger);
    EXPECT_TRUE(reread.initWithXMLString(xml()));
    // Tabs, line breaks and characters outside ASCII stay as they are.
    ASSERT_TRUE(parser.setValueForXQuery("/root/five", "t\tn\ncaf\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_TRUE(parser.stringValueForXQuery("/root/five", value));
    EXPECT_EQ("t\tn\ncaf\xc3\xa9\xf0\x9f\x98\x80", value);
}

TEST_F(XMLNodesTest, AddingFailures) {
    logger.clear();
    void* created = nullptr;
    EXPECT_FALSE(parser.addChildToNode("x", "y", nullptr));
    EXPECT_FALSE(parser.addChildToNode("x", "y", nullptr, created));
    // The overload with an output must not hand out a node that it could not attach.
    EXPECT_EQ(nullptr, created);
    EXPECT_EQ(std::vector<std::string>(2, "Error in createNodeWithNameAndValue, node is null!"),
              texts());
    logger.clear();
    EXPECT_FALSE(parser.addChildToNode(nullptr, root));
    EXPECT_FALSE(parser.addChildToNode(root, nullptr));
    EXPECT_EQ(std::vector<std::string>(2, "Error in addChildToNode, newNode or node is null!"),
              texts());
}

TEST_F(XMLNodesTest, ParentsThatCannotTakeTheChild) {
    // Chosen behaviour: refused with a message; both trees stay as they were.
    const std::string before = xml();
    void* list = node("/root/list");
    void* b = node("/root/list/b[1]");
    struct Case {
        const char* name;
        void* child;
        void* parent;
    };
    // Attaching list to itself or to its child b would make a cycle and cut it off from the
    // document; the other rows name parents that take no elements or nodes that are no children.
    const std::vector<Case> cases = {
        {"under a text", node("/root/five"), node("/root/mixed/text()[1]")},
        {"under a comment", node("/root/five"), node("/root/mixed/comment()")},
        {"under an attribute", node("/root/five"), node("/root/attrs/@one")},
        {"second root element", node("/root/five"), node("/")},
        {"under itself", list, list},
        {"under its own descendant", list, b},
        {"an attribute as child", node("/root/attrs/@one"), node("/root/none")},
        {"the document as child", node("/"), node("/root/none")},
    };
    for (const Case& c : cases) {
        // A null handle would fail with a different message and hide the case meant here.
        ASSERT_TRUE(c.child && c.parent) << c.name;
        logger.clear();
        EXPECT_FALSE(parser.addChildToNode(c.child, c.parent)) << c.name;
        EXPECT_EQ(
            (std::vector<std::string>{"Error in addChildToNode, node cannot take this child!"}),
            texts());
    }
    EXPECT_EQ(before, xml());
}

TEST_F(XMLNodesTest, MoveWithinOneTreeKeepsTextsApart) {
    // A text moved next to another text stays its own node (its handle stays good).
    void* text = node("/root/mixed/text()[2]");
    void* target = node("/root/five");
    // Had the texts been merged, five would show the same 5more, but with one child instead of
    // two, and the handle would no longer stand for a node of its own.
    ASSERT_TRUE(parser.addChildToNode(text, target));
    EXPECT_EQ("<five>5more</five>", compact(target));
    EXPECT_EQ("more", compact(text));
    int count = 0;
    parser.getChildrenNodeList(target, &count);
    EXPECT_EQ(2, count);
    EXPECT_EQ("<mixed>text<x>y</x><!--c--></mixed>", compact(node("/root/mixed")));
}

TEST_F(XMLNodesTest, DeleteNode) {
    void* list = node("/root/list");
    EXPECT_TRUE(parser.deleteNode(list));
    EXPECT_EQ(std::string::npos, xml().find("<list>"));
    EXPECT_FALSE(parser.nodeExistsXQuery("/root/list"));
    // The handle is still held by the look-up's list: it stays readable, apart from the tree.
    EXPECT_EQ("<list><b>1</b><c>2</c><b>3</b></list>", compact(list));
    EXPECT_TRUE(parser.deleteNode(list)); // already detached: nothing more happens
    // The nodeExistsXQuery miss above has logged a message, which must not count here.
    logger.clear();
    // A null node is logged, yet the result is still true.
    EXPECT_TRUE(parser.deleteNode(nullptr));
    EXPECT_EQ((std::vector<std::string>{"Error in deleteNode, node is null!"}), texts());
    // Deleting the document node is accepted but changes nothing: root is still found.
    EXPECT_TRUE(parser.deleteNode(node("/")));
    EXPECT_TRUE(parser.nodeExistsXQuery("/root"));
}

TEST_F(XMLNodesTest, Attributes) {
    void* none = node("/root/none");
    EXPECT_TRUE(parser.addAttributeToNode(none, "k", "a \"quoted\" & <v>"));
    EXPECT_EQ("<none k=\"a &quot;quoted&quot; &amp; &lt;v&gt;\"/>", compact(none));
    // Chosen behaviour: an existing name takes the new value, keeping its place.
    void* attrs = node("/root/attrs");
    EXPECT_TRUE(parser.addAttributeToNode(attrs, "one", "uno"));
    EXPECT_EQ((Map{{"one", "uno"}, {"two", "2"}, {"xml:lang", "en"}}),
              parser.getAttrsMapOfNode(attrs));
    // Position 0 shows that the changed attribute is still the first one, which the sorted map
    // above cannot tell.
    EXPECT_EQ(0u, compact(attrs).find("<attrs one=\"uno\""));
    EXPECT_TRUE(logger.messages().empty());

    EXPECT_FALSE(parser.addAttributeToNode(nullptr, "k", "v"));
    EXPECT_EQ((std::vector<std::string>{"Error in addAttributeToNode, node is null!"}), texts());
    logger.clear();
    EXPECT_FALSE(parser.addAttributeToNode(node("/root/mixed/text()[1]"), "k", "v"));
    // Both the wrong kind of node and the invalid name are refused with one message each, and none
    // keeps the single attribute it had.
    EXPECT_FALSE(parser.addAttributeToNode(none, "bad name", "v"));
    EXPECT_EQ(2u, logger.messages().size());
    EXPECT_EQ("<none k=\"a &quot;quoted&quot; &amp; &lt;v&gt;\"/>", compact(none));
}

TEST_F(XMLNodesTest, SetValueForXQuery) {
    // The new value is taken as text, not as markup, so <7> becomes escaped characters and no
    // element.
    EXPECT_TRUE(parser.setValueForXQuery("/root/five", "6 & <7>"));
    EXPECT_EQ("<five>6 &amp; &lt;7&gt;</five>", compact(node("/root/five")));
    EXPECT_TRUE(parser.setValueForXQuery("/root/attrs/@two", "zwei & drei"));
    EXPECT_EQ((Map{{"one", "1"}, {"two", "zwei & drei"}, {"xml:lang", "en"}}),
              parser.getAttrsMapOfNode(node("/root/attrs")));
    EXPECT_TRUE(parser.setValueForXQuery("/root/mixed/comment()", "new comment"));
    // An empty value removes the b and c children as well and leaves no text behind.
    EXPECT_TRUE(parser.setValueForXQuery("/root/list", ""));
    EXPECT_EQ("<list/>", compact(node("/root/list")));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLNodesTest, CommentAndInstructionValuesCannotEndTheNode) {
    // A value that would close its comment or instruction early would make the rest of it
    // markup once the text is read back.
    XMLParser1 doc(&logger);
    ASSERT_TRUE(doc.initWithXMLString("<r><!--note--><?step one?></r>"));
    const std::string comment = "/r/comment()";
    const std::string instruction = "/r/processing-instruction()";
    struct Case {
        const std::string& query;
        const char* value;
        bool accepted;
    } cases[] = {
        {comment, "x--><Injected admin='1'/><!--y", false},
        {comment, "ends in a dash-", false},
        {comment, "--", false},
        {comment, "a - b -> c", true},
        {comment, "-leading dash", true},
        {instruction, "x?><Injected/><?y z", false},
        {instruction, "?>", false},
        {instruction, "what? > now?", true},
    };
    std::map<std::string, std::string> current = {{comment, "note"}, {instruction, "one"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        logger.clear();
        EXPECT_EQ(c.accepted, doc.setValueForXQuery(c.query, c.value));
        if (c.accepted) {
            current[c.query] = c.value;
            EXPECT_TRUE(logger.messages().empty());
        } else {
            ASSERT_EQ(1u, logger.messages().size());
            EXPECT_EQ("Error in setValueForXQuery, value not allowed in a comment or processing "
                      "instruction!",
                      logger.messages()[0].text);
            EXPECT_EQ(20, logger.messages()[0].level);
        }
        // Round trip: the node keeps its value and nothing else appears.
        std::string text;
        ASSERT_TRUE(doc.getXMLString(text));
        XMLParser1 back(&logger);
        ASSERT_TRUE(back.initWithXMLString(text)) << text;
        std::string value;
        EXPECT_TRUE(back.stringValueForXQuery("count(//*)", value));
        EXPECT_EQ("1", value) << text;
        for (const auto& [query, expected] : current) {
            EXPECT_TRUE(back.stringValueForXQuery(query, value));
            EXPECT_EQ(expected, value) << text;
        }
    }
}

TEST_F(XMLNodesTest, SetValueOfAnIdAttributeMovesTheId) {
    XMLParser1 withIds(&logger);
    // xml:id marks an ID without any DTD, which is why id() can find the element.
    ASSERT_TRUE(withIds.initWithXMLString("<r><e xml:id=\"old\">x</e></r>"));
    void* element = withIds.getNodeForXQuery("/r/e");
    ASSERT_EQ(element, withIds.getNodeForXQuery("id('old')"));
    ASSERT_TRUE(withIds.setValueForXQuery("/r/e/@xml:id", "new&<id>"));
    // id() takes blank-separated names, so the new one has no blank.
    EXPECT_EQ(element, withIds.getNodeForXQuery("id('new&<id>')"));
    logger.clear();
    EXPECT_FALSE(withIds.nodeExistsXQuery("id('old')"));
    std::string out;
    ASSERT_TRUE(withIds.getXMLStringOfNode(element, out));
    EXPECT_EQ("<e xml:id=\"new&amp;&lt;id&gt;\">x</e>", out);
}

TEST_F(XMLNodesTest, SetValueKeepsHeldChildrenAlive) {
    // Setting the value of list takes b out of the tree, while the handle fetched before must
    // remain readable.
    void* b = node("/root/list/b[1]");
    ASSERT_TRUE(parser.setValueForXQuery("/root/list", "flat"));
    EXPECT_EQ("<list>flat</list>", compact(node("/root/list")));
    EXPECT_EQ("<b>1</b>", compact(b));
}

TEST_F(XMLNodesTest, SetValueFailures) {
    logger.clear();
    EXPECT_FALSE(empty.setValueForXQuery("/root", "v"));
    EXPECT_EQ((std::vector<std::string>{"setValueForXQuery...XMLParser not initialized"}), texts());
    EXPECT_EQ(40, logger.messages()[0].level);
    logger.clear();
    EXPECT_FALSE(parser.setValueForXQuery("", "v"));
    EXPECT_EQ((std::vector<std::string>{"setValueForXQuery...invalid arguments"}), texts());
    logger.clear();
    // The look-up reports its miss first at level 20, then setValueForXQuery adds its own failure
    // at level 40.
    EXPECT_FALSE(parser.setValueForXQuery("/root/nothing", "v"));
    const auto messages = logger.messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("Node count < 0 in getNodeForXQuery for query - /root/nothing", messages[0].text);
    EXPECT_EQ(20, messages[0].level);
    EXPECT_EQ("setValueForXQuery...no node for XQuery", messages[1].text);
    EXPECT_EQ(40, messages[1].level);
    logger.clear();
    // The document node takes no value; the tree below it must survive the refusal.
    EXPECT_FALSE(parser.setValueForXQuery("/", "v"));
    EXPECT_TRUE(parser.nodeExistsXQuery("/root/five"));
}

} // namespace
