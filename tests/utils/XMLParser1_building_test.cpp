// Building documents element by element: elements made straight into their parent's tree,
// what the parser's end does with the nodes it still holds, the parser state shared by one
// thread's loads, and the character checks of long texts. Most faults here show only under
// AddressSanitizer (a leak or a use after free).
#include <memory>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/XmlParserTest.h"
#include "utils/XMLParser1.h"

namespace {

using ZOLTUtils::XMLParser1;

const std::string kReplacement = "\xEF\xBF\xBD";

using XMLBuildingTest = kximtest::XmlParserTest;

TEST_F(XMLBuildingTest, AddedElementsOutliveTheirPlaceInTheTree) {
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<root/>"));
    void* root = nullptr;
    ASSERT_TRUE(parser.getRootNode(root));
    void* data = nullptr;
    void* leaf = nullptr;
    ASSERT_TRUE(parser.addChildToNode("data", "", root, data));
    ASSERT_TRUE(parser.addChildToNode("leaf", "1 & 2", data, leaf));
    ASSERT_TRUE(parser.addChildToNode("other", "o", data));
    EXPECT_EQ("<root><data><leaf>1 &amp; 2</leaf><other>o</other></data></root>",
              compact(parser, root));
    // Deleted, they stay valid for the parser that made them, and can come back.
    ASSERT_TRUE(parser.deleteNode(data));
    EXPECT_EQ("<root/>", compact(parser, root));
    EXPECT_EQ("<data><leaf>1 &amp; 2</leaf><other>o</other></data>", compact(parser, data));
    ASSERT_TRUE(parser.deleteNode(leaf));
    EXPECT_EQ("<leaf>1 &amp; 2</leaf>", compact(parser, leaf));
    ASSERT_TRUE(parser.addChildToNode(leaf, root));
    EXPECT_EQ("<root><leaf>1 &amp; 2</leaf></root>", compact(parser, root));
    XMLParser1 reread(&logger);
    EXPECT_TRUE(reread.initWithXMLString(whole(parser)));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLBuildingTest, ElementAddedIntoAnotherParsersTree) {
    XMLParser1 maker(&logger);
    ASSERT_TRUE(maker.initWithXMLString("<m/>"));
    void* made = nullptr;
    {
        XMLParser1 owner(&logger);
        ASSERT_TRUE(owner.initWithXMLString("<o/>"));
        void* root = nullptr;
        ASSERT_TRUE(owner.getRootNode(root));
        ASSERT_TRUE(maker.addChildToNode("made", "x", root, made));
        ASSERT_TRUE(maker.addChildToNode("inner", "y", made));
        EXPECT_EQ("<o><made>x<inner>y</inner></made></o>", compact(owner, root));
    }
    // The tree ended; the element the maker created lives on with the maker.
    EXPECT_EQ("<made>x<inner>y</inner></made>", compact(maker, made));

    // The other way round: the maker ends first, and the element lives with the tree.
    XMLParser1 owner(&logger);
    ASSERT_TRUE(owner.initWithXMLString("<o/>"));
    void* root = nullptr;
    ASSERT_TRUE(owner.getRootNode(root));
    {
        XMLParser1 shortLived(&logger);
        ASSERT_TRUE(shortLived.addChildToNode("kept", "k", root));
    }
    EXPECT_EQ("<o><kept>k</kept></o>", compact(owner, root));
}

TEST_F(XMLBuildingTest, NewRootUnderADocumentWithoutOne) {
    XMLParser1 first(&logger);
    XMLParser1 second(&logger);
    ASSERT_TRUE(first.initWithXMLString("<one/>"));
    ASSERT_TRUE(second.initWithXMLString("<two/>"));
    void* oneRoot = nullptr;
    void* twoRoot = nullptr;
    ASSERT_TRUE(first.getRootNode(oneRoot));
    ASSERT_TRUE(second.getRootNode(twoRoot));
    ASSERT_TRUE(first.addChildToNode(twoRoot, oneRoot));
    void* document = second.getNodeForXQuery("/");
    ASSERT_NE(nullptr, document);
    void* fresh = nullptr;
    ASSERT_TRUE(second.addChildToNode("fresh", "f", document, fresh));
    std::string value;
    EXPECT_TRUE(second.stringValueForXQuery("/fresh", value));
    EXPECT_EQ("f", value);
    // The document has its root now: a second one is made apart and refused.
    logger.clear();
    void* refused = nullptr;
    EXPECT_FALSE(second.addChildToNode("again", "a", document, refused));
    EXPECT_EQ((std::vector<std::string>{"Error in addChildToNode, node cannot take this child!"}),
              logger.texts());
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ("<again>a</again>", compact(second, refused));
    EXPECT_FALSE(second.nodeExistsXQuery("/again"));
}

TEST_F(XMLBuildingTest, ParentsThatRefuseANewElement) {
    // The element is made all the same, stays held by the parser, and the tree is unchanged.
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<r a=\"1\">text<!--c--><?pi x?></r>"));
    const std::string before = whole(parser);
    for (const char* query : {"/r/text()", "/r/comment()", "/r/@a", "/r/processing-instruction()"}) {
        void* parent = parser.getNodeForXQuery(query);
        ASSERT_NE(nullptr, parent) << query;
        logger.clear();
        void* made = nullptr;
        EXPECT_FALSE(parser.addChildToNode("n", "v", parent, made)) << query;
        EXPECT_EQ(
            (std::vector<std::string>{"Error in addChildToNode, node cannot take this child!"}),
            logger.texts())
            << query;
        ASSERT_NE(nullptr, made) << query;
        EXPECT_EQ("<n>v</n>", compact(parser, made)) << query;
    }
    EXPECT_EQ(before, whole(parser));
}

TEST_F(XMLBuildingTest, DestroyingAParserWithEveryKindOfHold) {
    auto other = std::make_unique<XMLParser1>(&logger);
    ASSERT_TRUE(other->initWithXMLString("<other/>"));
    void* kept = nullptr;
    {
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString("<r><a><b><c>1</c></b></a><d/></r>"));
        // One detached subtree, held twice by this parser, with held descendants: one held
        // by this parser, one by the other parser.
        void* a = parser.getNodeForXQuery("/r/a");
        ASSERT_NE(nullptr, parser.getNodeForXQuery("/r/a"));
        void* b = parser.getNodeForXQuery("/r/a/b");
        int count = 0;
        void* list = other->getChildrenNodeList(b, &count);
        ASSERT_EQ(1, count);
        kept = other->getNodeAtIndexFromNodeList(list, 0);
        ASSERT_TRUE(parser.deleteNode(a));
        // Created elements: one in the tree, one deleted, one never added.
        void* root = nullptr;
        ASSERT_TRUE(parser.getRootNode(root));
        void* inTree = nullptr;
        void* deleted = nullptr;
        void* lonely = nullptr;
        ASSERT_TRUE(parser.addChildToNode("in", "i", root, inTree));
        ASSERT_TRUE(parser.addChildToNode("gone", "g", root, deleted));
        ASSERT_TRUE(parser.deleteNode(deleted));
        ASSERT_TRUE(parser.createNodeWithNameAndValue("lonely", "l", lonely));
        EXPECT_EQ("<r><d/><in>i</in></r>", compact(parser, root));
    }
    // The other parser's node came out of the subtree that ended.
    EXPECT_EQ("<c>1</c>", compact(*other, kept));
    other.reset();
}

TEST_F(XMLBuildingTest, LoadsOnOneThreadShareNothingVisible) {
    // Failed loads between good ones: every failure reports the same, every good load gives
    // its own document.
    std::vector<std::string> failures;
    for (int i = 0; i < 4; ++i) {
        XMLParser1 good(&logger);
        ASSERT_TRUE(good.initWithXMLString("<g" + std::to_string(i) + ">v</g" +
                                           std::to_string(i) + ">"));
        EXPECT_EQ("<g" + std::to_string(i) + ">v</g" + std::to_string(i) + ">",
                  compact(good, good.getNodeForXQuery("/*")));
        logger.clear();
        XMLParser1 bad(&logger);
        EXPECT_FALSE(bad.initWithXMLString("<open><inner></open>"));
        ASSERT_EQ(1u, logger.texts().size());
        failures.push_back(logger.texts().front());
        XMLParser1 plain(&logger);
        EXPECT_FALSE(plain.initWithXMLString("not xml at all"));
    }
    for (const std::string& failure : failures)
        EXPECT_EQ(failures.front(), failure);

    // A document with many distinct names, then more documents.
    std::string big = "<big>";
    for (int i = 0; i < 3000; ++i)
        big += "<name_with_some_length_" + std::to_string(i) + "/>";
    big += "</big>";
    for (int round = 0; round < 3; ++round) {
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString(big));
        EXPECT_TRUE(parser.nodeExistsXQuery("/big/name_with_some_length_2999"));
        XMLParser1 small(&logger);
        ASSERT_TRUE(small.initWithXMLString("<s a=\"1\"/>"));
        std::string value;
        EXPECT_TRUE(small.stringValueForXQuery("/s/@a", value));
        EXPECT_EQ("1", value);
    }
}

TEST_F(XMLBuildingTest, OneEmptyElementLoadsAsAnyOtherText) {
    // "<Name/>" and the same element written otherwise give the same document: the same
    // text, the same look-ups, the same result of the same edits.
    const auto build = [&](const std::string& text) {
        XMLParser1 parser(&logger);
        EXPECT_TRUE(parser.initWithXMLString(text)) << text;
        void* root = nullptr;
        EXPECT_TRUE(parser.getRootNode(root));
        std::string before;
        EXPECT_TRUE(parser.getXMLString(before));
        std::string tag;
        EXPECT_TRUE(parser.getNodeTag(root, tag));
        int count = -1;
        EXPECT_NE(nullptr, parser.getChildrenNodeList(root, &count));
        EXPECT_EQ(0, count);
        void* data = nullptr;
        EXPECT_TRUE(parser.addChildToNode("MsgData", "", root, data));
        EXPECT_TRUE(parser.addChildToNode("n", "caf\xc3\xa9 & <x>", data));
        EXPECT_TRUE(parser.addAttributeToNode(root, "k", "v"));
        std::string value;
        EXPECT_TRUE(parser.stringValueForXQuery("count(/*/*)", value));
        return before + "|" + tag + "|" + value + "|" + whole(parser);
    };
    for (const std::string name : {"ProgressData", "a", "_x", "A.b-c9", "Z_"}) {
        const std::string expected = build("<" + name + "></" + name + ">");
        EXPECT_EQ(expected, build("<" + name + "/>")) << name;
        EXPECT_EQ(expected, build("<" + name + " />")) << name;
    }
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<ProgressData/>\n|ProgressData|1|"
              "<?xml version=\"1.0\"?>\n<ProgressData k=\"v\">\n  <MsgData>\n"
              "    <n>caf\xc3\xa9 &amp; &lt;x&gt;</n>\n  </MsgData>\n</ProgressData>\n",
              build("<ProgressData/>"));
    // Texts of nearly that form: what the parser makes of them.
    struct Case {
        const char* text;
        bool loads;
    };
    for (const Case& c : std::vector<Case>{{"<1a/>", false},
                                           {"<-a/>", false},
                                           {"<a/>x", false},
                                           {"</>", false},
                                           {"<a//>", false},
                                           {"<a:b/>", false}, // an undeclared prefix
                                           {"<xmlThing/>", true},
                                           {" <a/>", true},
                                           {"<a/> ", true},
                                           {"<caf\xc3\xa9/>", true}}) {
        XMLParser1 parser(&logger);
        EXPECT_EQ(c.loads, parser.initWithXMLString(c.text)) << c.text;
    }
}

TEST_F(XMLBuildingTest, CharacterChecksAtEveryPositionOfALongText) {
    // The checks read plain ASCII several bytes at a time: a character that needs care is
    // found wherever it stands.
    struct Case {
        const char* name;
        std::string inserted;
        std::string expected; // in the element's value
        bool loads;           // as part of a text to load
    };
    const std::vector<Case> cases = {
        {"stray byte", "\xff", kReplacement, false},
        {"control character", "\x01", kReplacement, false},
        {"NUL", std::string(1, '\0'), kReplacement, false},
        {"cut sequence", "\xc3", kReplacement, false},
        {"tab", "\t", "\t", true},
        {"two-byte character", "\xc3\xa9", "\xc3\xa9", true},
        {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
        {"U+FFFE", "\xef\xbf\xbe", kReplacement, false},
        {"DEL", "\x7f", "\x7f", true},
    };
    const std::string filler = "abcdefghijklmnopqrstuvwx"; // 24 bytes
    for (const Case& c : cases) {
        for (size_t at = 0; at <= filler.size(); ++at) {
            const std::string text = filler.substr(0, at) + c.inserted + filler.substr(at);
            const std::string expected = filler.substr(0, at) + c.expected + filler.substr(at);
            XMLParser1 parser(&logger);
            ASSERT_TRUE(parser.initWithXMLString("<r/>"));
            void* root = nullptr;
            ASSERT_TRUE(parser.getRootNode(root));
            void* made = nullptr;
            ASSERT_TRUE(parser.addChildToNode("v", text, root, made)) << c.name << at;
            ASSERT_TRUE(parser.addAttributeToNode(made, "k", text)) << c.name << at;
            std::string value;
            EXPECT_TRUE(parser.stringValueForXQuery("/r/v", value));
            EXPECT_EQ(expected, value) << c.name << " at " << at;
            EXPECT_TRUE(parser.stringValueForXQuery("/r/v/@k", value));
            EXPECT_EQ(expected, value) << c.name << " at " << at;
            void* lonely = nullptr;
            ASSERT_TRUE(parser.createNodeWithNameAndValue("w", text, lonely));
            EXPECT_EQ("<w>" + expected + "</w>", compact(parser, lonely)) << c.name << at;
            // Loading: invalid UTF-8 is refused before parsing; characters XML forbids are
            // refused by the parser.
            XMLParser1 loaded(&logger);
            EXPECT_EQ(c.loads, loaded.initWithXMLString("<t>" + text + "</t>"))
                << c.name << " at " << at;
        }
    }
}

} // namespace
