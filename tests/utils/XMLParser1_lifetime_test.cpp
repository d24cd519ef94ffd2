// Handle lifetimes. Most of these cases show their fault only under AddressSanitizer (a use
// after free or a leak); in a plain build they check that the texts stay right.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "support/XmlParserTest.h"
#include "utils/XMLParser1.h"

namespace {

using ZOLTUtils::XMLParser1;

using XMLLifetimeTest = kximtest::XmlParserTest;

// The root element of second moves into a node of first, and second ends at the close of the inner
// block. What is read after that must not depend on second or its document.
TEST_F(XMLLifetimeTest, RootMovedFromAParserThatIsThenDestroyed) {
    XMLParser1 first(&logger);
    ASSERT_TRUE(first.initWithXMLString("<first><slot/></first>"));
    void* slot = first.getNodeForXQuery("/first/slot");
    {
        XMLParser1 second(&logger);
        ASSERT_TRUE(second.initWithXMLString("<second a=\"1\"><leaf>x</leaf></second>"));
        void* root = nullptr;
        ASSERT_TRUE(second.getRootNode(root));
        ASSERT_TRUE(first.addChildToNode(root, slot));
        // The element is moved, not copied: once it hangs under slot, the document of second has
        // no root element, so /second finds nothing.
        EXPECT_FALSE(second.nodeExistsXQuery("/second"));
    }
    EXPECT_EQ("<first><slot><second a=\"1\"><leaf>x</leaf></second></slot></first>",
              compact(first, first.getNodeForXQuery("/first")));
    std::string value;
    // A query run from first reaches the moved nodes, so they are a full part of its tree and not
    // just readable through an old handle.
    EXPECT_TRUE(first.stringValueForXQuery("/first/slot/second/leaf", value));
    EXPECT_EQ("x", value);
}

TEST_F(XMLLifetimeTest, NamespacesSurviveTheMove) {
    XMLParser1 first(&logger);
    ASSERT_TRUE(first.initWithXMLString("<first/>"));
    void* target = nullptr;
    ASSERT_TRUE(first.getRootNode(target));
    {
        XMLParser1 second(&logger);
        ASSERT_TRUE(second.initWithXMLString(
            "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:a p:k=\"v\" xml:lang=\"en\">1</p:a></r>"));
        // Both elements are in namespaces, and a plain name in XPath 1.0 matches only nodes in
        // none. The wildcards match whatever the namespace, so no prefix has to be registered: the
        // first step is r, the second p:a.
        void* a = second.getNodeForXQuery("/*/*");
        ASSERT_NE(nullptr, a);
        // The declaration of p sits on r, which stays behind and goes with second. The moved
        // element and its p:k attribute need a declaration that lives in the tree of first.
        ASSERT_TRUE(first.addChildToNode(a, target));
    }
    const std::string text = whole(first);
    EXPECT_NE(std::string::npos, text.find("urn:p")) << text;
    // What was written reads back, with its prefixes declared.
    XMLParser1 reread(&logger);
    ASSERT_TRUE(reread.initWithXMLString(text)) << text;
    std::string value;
    // local-name() ignores the prefix, so this finds p:k. The other attribute, xml:lang, has the
    // local name lang and does not match.
    EXPECT_TRUE(reread.stringValueForXQuery("//@*[local-name()='k']", value));
    EXPECT_EQ("v", value);
}

TEST_F(XMLLifetimeTest, HandlesOfAMovedNodeHeldByTheSourceParser) {
    // The source parser's list still holds the node after it went to the other tree; when
    // the target parser ends first, the node stays alive for that list.
    auto target = std::make_unique<XMLParser1>(&logger);
    ASSERT_TRUE(target->initWithXMLString("<t/>"));
    void* troot = nullptr;
    ASSERT_TRUE(target->getRootNode(troot));
    XMLParser1 source(&logger);
    ASSERT_TRUE(source.initWithXMLString("<s><m>moved</m></s>"));
    void* moved = source.getNodeForXQuery("/s/m");
    ASSERT_TRUE(target->addChildToNode(moved, troot));
    target.reset();
    EXPECT_EQ("<m>moved</m>", compact(source, moved));
}

TEST_F(XMLLifetimeTest, DetachedNodes) {
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<r><a><b>1</b><c>2</c></a><d/></r>"));
    void* a = parser.getNodeForXQuery("/r/a");
    int count = 0;
    // This list holds b and c in their own right, apart from the hold on a.
    void* children = parser.getChildrenNodeList(a, &count);
    ASSERT_EQ(2, count);
    ASSERT_TRUE(parser.deleteNode(a));
    // a and its children stay readable while lists hold them, also once a's tree is gone.
    EXPECT_EQ("<a><b>1</b><c>2</c></a>", compact(parser, a));
    // Index 0 is b. Deleting it unlinks it from a, which is itself already detached, but does not
    // shorten the list: index 0 still gives b two lines further down.
    ASSERT_TRUE(parser.deleteNode(parser.getNodeAtIndexFromNodeList(children, 0)));
    EXPECT_EQ("<a><c>2</c></a>", compact(parser, a));
    EXPECT_EQ("<b>1</b>", compact(parser, parser.getNodeAtIndexFromNodeList(children, 0)));
    // A detached node can be put back.
    void* r = nullptr;
    ASSERT_TRUE(parser.getRootNode(r));
    ASSERT_TRUE(parser.addChildToNode(a, r));
    // The node is appended, so a now comes after d although it stood before d in the loaded text.
    EXPECT_EQ("<r><d/><a><c>2</c></a></r>", compact(parser, r));
    // Deleting a node nothing else holds frees it at once (a leak would show under ASan).
    ASSERT_TRUE(parser.addChildToNode("tmp", "x", r));
    void* d = nullptr;
    int n = 0;
    void* list = parser.getChildrenNodeList(r, &n);
    d = parser.getNodeAtIndexFromNodeList(list, 0);
    ASSERT_TRUE(parser.deleteNode(d));
    EXPECT_EQ("<r><a><c>2</c></a><tmp>x</tmp></r>", compact(parser, r));
}

TEST_F(XMLLifetimeTest, DeletedAttributeLeavesItsElement) {
    auto parser = std::make_unique<XMLParser1>(&logger);
    ASSERT_TRUE(parser->initWithXMLString("<r><e one=\"1\" two=\"2\"/></r>"));
    void* one = parser->getNodeForXQuery("/r/e/@one");
    ASSERT_NE(nullptr, one);
    // Deleting takes the attribute off e while the handle from the query stays good: e is written
    // without it, and the handle alone still gives one="1".
    ASSERT_TRUE(parser->deleteNode(one));
    EXPECT_EQ("<e two=\"2\"/>", compact(*parser, parser->getNodeForXQuery("/r/e")));
    EXPECT_EQ("one=\"1\"", compact(*parser, one));
    // An attribute nothing holds goes at once.
    int count = 0;
    void* list = parser->getNodeListForXQuery("/r/e", &count);
    ASSERT_TRUE(
        parser->addAttributeToNode(parser->getNodeAtIndexFromNodeList(list, 0), "three", "3"));
    // Here e goes out of the tree while the list from above still names it, with the attributes
    // two and three on it. Ending the parser then has to release an element that is no longer
    // reachable from the document.
    ASSERT_TRUE(parser->deleteNode(parser->getNodeForXQuery("/r/e")));
    parser.reset();
}

TEST_F(XMLLifetimeTest, CreatedElementsLiveWithTheirParser) {
    XMLParser1 parser(&logger);
    void* lonely = nullptr;
    void* parent = nullptr;
    void* child = nullptr;
    // No document is loaded yet, so these elements belong to no tree and only the parser can keep
    // them.
    ASSERT_TRUE(parser.createNodeWithNameAndValue("lonely", "never added", lonely));
    ASSERT_TRUE(parser.createNodeWithNameAndValue("parent", "", parent));
    // This overload hands back the new child through its last argument, which lets the next line
    // add an attribute to it.
    ASSERT_TRUE(parser.addChildToNode("child", "c", parent, child));
    ASSERT_TRUE(parser.addAttributeToNode(child, "k", "v"));
    int count = 0;
    // The count is set on each call and not added up, so after a hundred requests for the same
    // children it is still 1.
    for (int i = 0; i < 100; ++i)
        parser.getChildrenNodeList(parent, &count);
    EXPECT_EQ(1, count);
    // Parser-less use: the element tree reads back without any document.
    ASSERT_TRUE(parser.initWithXMLString("<doc/>"));
    EXPECT_EQ("<lonely>never added</lonely>", compact(parser, lonely));
    EXPECT_EQ("<parent><child k=\"v\">c</child></parent>", compact(parser, parent));
    // The child leaves its created parent for the document; the parent stays.
    void* root = nullptr;
    ASSERT_TRUE(parser.getRootNode(root));
    // Adding a node that already has a parent unlinks it there first. The child keeps its
    // attribute and text on the way, and the old parent is left empty.
    ASSERT_TRUE(parser.addChildToNode(child, root));
    EXPECT_EQ("<parent/>", compact(parser, parent));
    EXPECT_EQ("<doc><child k=\"v\">c</child></doc>", compact(parser, root));
}

TEST_F(XMLLifetimeTest, ElementCreatedByOneParserAddedToAnother) {
    XMLParser1 target(&logger);
    ASSERT_TRUE(target.initWithXMLString("<t/>"));
    void* root = nullptr;
    ASSERT_TRUE(target.getRootNode(root));
    {
        XMLParser1 maker(&logger);
        void* element = nullptr;
        ASSERT_TRUE(maker.createNodeWithNameAndValue("made", "m", element));
        // The maker never loads a document, so the element is held by that parser alone until this
        // call. From here the tree of target has to keep it, as maker ends with the block.
        ASSERT_TRUE(target.addChildToNode(element, root));
    }
    EXPECT_EQ("<t><made>m</made></t>", compact(target, root));
}

TEST_F(XMLLifetimeTest, ListOfOneParserOverNodesOfAnotherThatEndsFirst) {
    XMLParser1 lister(&logger);
    ASSERT_TRUE(lister.initWithXMLString("<x/>"));
    void* list = nullptr;
    {
        XMLParser1 owner(&logger);
        ASSERT_TRUE(owner.initWithXMLString("<o><p>1</p><q>2</q></o>"));
        void* root = nullptr;
        ASSERT_TRUE(owner.getRootNode(root));
        int count = 0;
        // The list is made by lister over nodes in the document of owner. Its entries have to keep
        // p and q alive by themselves, since the document they came from ends with the block.
        list = lister.getChildrenNodeList(root, &count);
        ASSERT_EQ(2, count);
    }
    std::string value;
    // Indexes start at 0, so 1 is q with the value 2, and index 0 below is p.
    EXPECT_TRUE(lister.getNodeValueAtIndexFromNodeList(list, 1, value));
    EXPECT_EQ("2", value);
    EXPECT_EQ("<p>1</p>", compact(lister, lister.getNodeAtIndexFromNodeList(list, 0)));
}

TEST_F(XMLLifetimeTest, DocumentNodeInAList) {
    auto parser = std::make_unique<XMLParser1>(&logger);
    ASSERT_TRUE(parser->initWithXMLString("<r/>"));
    int count = 0;
    // The path / selects the document node itself, not the root element, so the list has one
    // entry. The query for /r/.. below reaches the same node by going up from r, which gives a
    // second hold on it.
    EXPECT_NE(nullptr, parser->getNodeListForXQuery("/", &count));
    EXPECT_EQ(1, count);
    EXPECT_NE(nullptr, parser->getNodeForXQuery("/r/.."));
    parser.reset(); // the document goes first, then the lists that name it
}

TEST_F(XMLLifetimeTest, FailedLoadsAndManyLookUps) {
    XMLParser1 parser(&logger);
    // The same parser is used for twenty failures and then for a good load. A failed load must
    // leave nothing behind that blocks the next one or piles up.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(parser.initWithXMLString("<broken>"));
    ASSERT_TRUE(parser.initWithXMLString("<r><a>1</a><a>2</a><a>3</a></r>"));
    // Taken before the loop and read again after it: a handle must stay good however many look-ups
    // follow, so old results cannot be recycled while the parser lives.
    void* first = parser.getNodeForXQuery("/r/a");
    for (int i = 0; i < 3000; ++i) {
        int count = 0;
        void* list = parser.getNodeListForXQuery("/r/a", &count);
        // i % 3 runs through 0, 1 and 2, the valid indexes of the three a elements.
        parser.getNodeAtIndexFromNodeList(list, i % 3);
        parser.getChildrenNodeList(first, &count);
        // A query without a match is part of the mix, so the path for an empty result is repeated
        // as often as the others.
        parser.getNodeForXQuery("/r/missing");
        std::string value;
        parser.stringValueForXQuery("/r/a[2]", value);
    }
    EXPECT_EQ("<a>1</a>", compact(parser, first));
}

TEST_F(XMLLifetimeTest, EditingUnderHeldNodesThenDestroying) {
    // Every kind of hold at once, destroyed in one go.
    auto a = std::make_unique<XMLParser1>(&logger);
    auto b = std::make_unique<XMLParser1>(&logger);
    ASSERT_TRUE(a->initWithXMLString("<a><x><y>1</y></x><z/></a>"));
    ASSERT_TRUE(b->initWithXMLString("<b><w/></b>"));
    // Look-ups made through a hold x and y, and one made through b holds w. The edits below move
    // these nodes across the two trees without touching the handles.
    void* x = a->getNodeForXQuery("/a/x");
    void* y = a->getNodeForXQuery("/a/x/y");
    void* w = b->getNodeForXQuery("/b/w");
    ASSERT_TRUE(b->addChildToNode(x, w)); // x (with y) into b's tree
    ASSERT_TRUE(a->deleteNode(a->getNodeForXQuery("/a/z")));
    // Setting a value replaces what x contained: y is pushed out and the text flat takes its
    // place.
    ASSERT_TRUE(b->setValueForXQuery("/b/w/x", "flat")); // y leaves x, held by a's list
    EXPECT_EQ("<y>1</y>", compact(*a, y));
    // At this point x sits in the tree of b and y in no tree at all, yet both are still held by a.
    // Ending a must let go of y and leave x alone, which the next check on w shows.
    a.reset();
    EXPECT_EQ("<w><x>flat</x></w>", compact(*b, w));
    b.reset();
}

TEST_F(XMLLifetimeTest, DeepTreeBuiltByEditing) {
    // Far deeper than any text the parser accepts: every walk over it must be iterative.
    const std::string path = root() + "/deep.xml";
    {
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString("<a/>"));
        void* node = nullptr;
        ASSERT_TRUE(parser.getRootNode(node));
        // The new child becomes the parent for the next round, so the result is a single chain of
        // 20000 x elements below a, not 20000 siblings.
        for (int i = 0; i < 20000; ++i) {
            void* child = nullptr;
            ASSERT_TRUE(parser.addChildToNode("x", "", node, child));
            node = child;
        }
        ASSERT_TRUE(parser.addChildToNode("leaf", "end", node));
        std::string value;
        // The string value of an element joins the text of all its descendants. Only leaf has text
        // here, so the query has to go down the whole chain to find end.
        EXPECT_TRUE(parser.stringValueForXQuery("/a", value));
        EXPECT_EQ("end", value);
        std::string text;
        ASSERT_TRUE(parser.getXMLString(text));
        EXPECT_NE(std::string::npos, text.find("<leaf>end</leaf>"));
        ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(path));
        void* first = parser.getNodeForXQuery("/a/x");
        // Removing the topmost x takes the whole chain out in one step, and a is left empty. The
        // release of the chain is then one more walk that must not recurse.
        ASSERT_TRUE(parser.deleteNode(first));
        EXPECT_EQ("<a/>", compact(parser, parser.getNodeForXQuery("/a")));
    }
    // Reading it back is refused by the parser's depth limit, with a message, not a crash.
    XMLParser1 reread(&logger);
    // Cleared so that the count below covers only this load. A failed load from a path logs two
    // messages, the path and the error description.
    logger.clear();
    EXPECT_FALSE(reread.initWithXMLPath(path));
    EXPECT_EQ(2u, logger.messages().size());
}

TEST_F(XMLLifetimeTest, NamespacesReadBackWhereverTheNodeGoes) {
    // A node taken from under the element that declares its prefix names a namespace that
    // must be declared again where it lands: as the root of another document, as the root of
    // its own document, after it was apart from any tree. The attributes that declare a
    // prefix follow the standard's rules, so a declaration made that way reads back too.
    const char* source = "<r xmlns:p=\"urn:p\"><p:x p:k=\"1\"><p:y/></p:x></r>";
    enum class Way { OtherDocument, OwnDocument, AfterBeingApart };
    for (Way way : {Way::OtherDocument, Way::OwnDocument, Way::AfterBeingApart}) {
        SCOPED_TRACE(static_cast<int>(way));
        XMLParser1 from(&logger);
        XMLParser1 to(&logger);
        ASSERT_TRUE(from.initWithXMLString(source));
        ASSERT_TRUE(to.initWithXMLString("<old/>"));
        XMLParser1& target = way == Way::OwnDocument ? from : to;
        void* x = from.getNodeForXQuery("/r/*");
        if (way == Way::AfterBeingApart) {
            ASSERT_TRUE(from.deleteNode(x));
        }
        void* top = nullptr;
        ASSERT_TRUE(target.getRootNode(top));
        ASSERT_TRUE(target.deleteNode(top));
        ASSERT_TRUE(target.addChildToNode(x, target.getNodeForXQuery("/")));
        const std::string text = whole(target);
        XMLParser1 back(&logger);
        ASSERT_TRUE(back.initWithXMLString(text)) << text;
        std::string value;
        EXPECT_TRUE(back.stringValueForXQuery("concat(namespace-uri(/*), ' ', name(/*), ' ', "
                                              "namespace-uri(/*/@*), ' ', namespace-uri(/*/*))",
                                              value));
        EXPECT_EQ("urn:p p:x urn:p urn:p", value) << text;
    }

    XMLParser1 declared(&logger);
    ASSERT_TRUE(declared.initWithXMLString("<a xmlns:p=\"urn:x\"><p:b/></a>"));
    void* a = nullptr;
    ASSERT_TRUE(declared.getRootNode(a));
    struct Declaration {
        const char* name;
        const char* uri;
        bool accepted;
    } declarations[] = {
        {"xmlns:q", "", false},
        {"xmlns:xml", "urn:other", false},
        {"xmlns:xmlns", "urn:other", false},
        {"xmlns:q", "http://www.w3.org/XML/1998/namespace", false},
        {"xmlns", "http://www.w3.org/2000/xmlns/", false},
        {"xmlns:xml", "http://www.w3.org/XML/1998/namespace", true},
        // No URI the reader accepts: the text written would not read again.
        {"xmlns:q", "urn:a<b", false},
        {"xmlns:q", "urn:a\tb", false},
        {"xmlns:q", "urn:a\nb", false},
        {"xmlns:q", "urn:a b", false},
        {"xmlns:q", "urn:\xC3\xA9", false},
        {"xmlns:q", "urn:q?a=1&b=2", true},
        {"xmlns:q", "urn:q", true},
        {"xmlns", "urn:default", true},
        // A prefix declared again takes the new uri, for what already uses it too.
        {"xmlns:p", "urn:y", true},
    };
    for (const Declaration& d : declarations) {
        logger.clear();
        EXPECT_EQ(d.accepted, declared.addAttributeToNode(a, d.name, d.uri)) << d.name << d.uri;
        if (!d.accepted) {
            EXPECT_EQ(std::vector<std::string>{"Error in addAttributeToNode, invalid namespace "
                                               "declaration!"},
                      logger.texts());
        }
    }
    const std::string text = whole(declared);
    XMLParser1 back(&logger);
    ASSERT_TRUE(back.initWithXMLString(text)) << text;
    std::string value;
    EXPECT_TRUE(back.stringValueForXQuery(
        "concat(namespace-uri(/*/*), ' ', count(/*/namespace::*), ' ', namespace-uri(/*))",
        value));
    // p, q, the default namespace and xml itself.
    EXPECT_EQ("urn:y 4 urn:default", value) << text;
}

// What the reader takes of namespace declarations, the writer gives back so that it reads
// again.
TEST_F(XMLLifetimeTest, NamespaceNamesReadOnlyWhereTheyWriteBack) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"<a xmlns:p=\"urn:x&lt;y\"/>", false},
        {"<a xmlns=\"urn:x&#10;y\"/>", false},
        {"<a><b xmlns:p=\"urn:x&#9;y\"/></a>", false},
        {"<a xmlns:p=\"urn:x&amp;y\"><p:b/></a>", true},
        {"<a xmlns:p=\"relative\"><p:b/></a>", true},
    };
    for (const Case& c : cases) {
        XMLParser1 parser(&logger);
        EXPECT_EQ(c.accepted, parser.initWithXMLString(c.text)) << c.text;
        if (!c.accepted)
            continue;
        const std::string text = whole(parser);
        XMLParser1 back(&logger);
        EXPECT_TRUE(back.initWithXMLString(text)) << text;
        EXPECT_EQ(text, whole(back));
    }
}

TEST_F(XMLLifetimeTest, DocumentWithoutRootTakesANewOne) {
    XMLParser1 first(&logger);
    XMLParser1 second(&logger);
    ASSERT_TRUE(first.initWithXMLString("<one/>"));
    ASSERT_TRUE(second.initWithXMLString("<two/>"));
    void* oneRoot = nullptr;
    void* twoRoot = nullptr;
    ASSERT_TRUE(first.getRootNode(oneRoot));
    ASSERT_TRUE(second.getRootNode(twoRoot));
    // This takes the only element out of second, whose document stays loaded but has no root
    // element.
    ASSERT_TRUE(first.addChildToNode(twoRoot, oneRoot));
    // The document node can still be found by query in this state, and it is the parent to give
    // when a new root is added.
    void* secondDocument = second.getNodeForXQuery("/");
    ASSERT_NE(nullptr, secondDocument);
    void* fresh = nullptr;
    ASSERT_TRUE(second.createNodeWithNameAndValue("fresh", "f", fresh));
    // A child added to the document node becomes the root element, so the query /fresh finds it at
    // the top level.
    ASSERT_TRUE(second.addChildToNode(fresh, secondDocument));
    std::string value;
    EXPECT_TRUE(second.stringValueForXQuery("/fresh", value));
    EXPECT_EQ("f", value);
    EXPECT_EQ("<one><two/></one>", compact(first, oneRoot));
}

// A parser with static storage duration ends after the thread's own objects have ended;
// neither its end nor a parse made at exit may use them. Run in a child, which ends as any
// program does (under AddressSanitizer a use after free there fails the child).
TEST_F(XMLLifetimeTest, ParserWithStaticStorageDurationEndsAtExit) {
    const std::string errors = root() + "/child-stderr.txt";
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const int sink = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(sink, 2);
        {
            // Documents freed and texts parsed on this thread first, so that whatever the
            // thread keeps for them exists, and ends at exit.
            XMLParser1 before;
            before.initWithXMLString("<a><b/><c/></a>");
            before.getNodeForXQuery("/a/b");
        }
        // Registered before the static parser is made, so it runs after that parser ended.
        atexit([] {
            XMLParser1 late;
            if (!late.initWithXMLString("<late><x/></late>") || !late.nodeExistsXQuery("/late/x"))
                _exit(3);
        });
        static XMLParser1 parser;
        parser.initWithXMLString("<r><held>1</held><other><deep/></other></r>");
        parser.getNodeForXQuery("/r/held");
        parser.getNodeListForXQuery("//*", nullptr);
        exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << kximtest::readFile(errors);
    EXPECT_EQ(0, WEXITSTATUS(status)) << kximtest::readFile(errors);
}

// Parsers on different threads share nothing; each thread loads, queries, edits and writes
// its own.
TEST_F(XMLLifetimeTest, ConcurrencyParsersOnSeparateThreads) {
    const std::string folder = root();
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start, so the counters need no lock. The
    // vector outlives the threads because they are joined below.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index t is captured by value since the loop goes on changing it while the threads
        // run. The folder and the counters are shared by reference.
        threads.emplace_back([t, &folder, &failures] {
            for (int i = 0; i < 50; ++i) {
                XMLParser1 parser;
                if (!parser.initWithXMLString("<r><a>" + std::to_string(i) + "</a></r>")) {
                    ++failures[t];
                    continue;
                }
                // The query below must still read the value of i, so the refused load may not
                // disturb the first document.
                parser.initWithXMLString("<bad>"); // refused: already loaded
                XMLParser1 broken;
                if (broken.initWithXMLString("<r><unclosed></r>"))
                    ++failures[t];
                std::string value;
                if (!parser.stringValueForXQuery("/r/a", value) || value != std::to_string(i))
                    ++failures[t];
                void* root = nullptr;
                parser.getRootNode(root);
                parser.addChildToNode("b", "v", root);
                // This is not a valid XPath expression, and the count pointer is null. The result
                // is ignored: the call is there to run the error path on several threads at once.
                parser.getNodeListForXQuery("][", nullptr);
                // The file name contains the thread number, so threads do not write over each
                // other. Within one thread the same file is rewritten in each round.
                if (!parser.writeXMLToFilePathInUTF8(folder + "/t" + std::to_string(t) + ".xml"))
                    ++failures[t];
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(0, failures[t]) << "thread " << t;
}

} // namespace
