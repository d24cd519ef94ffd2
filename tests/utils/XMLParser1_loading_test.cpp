#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/XMLParser1.h"
#include "utils/ZOLTUtils.h"

namespace {

using ZOLTUtils::XMLParser1;

class XMLLoadingTest : public kximtest::MachineRootTest {
protected:
    std::vector<std::string> formats() const {
        std::vector<std::string> out;
        for (const auto& m : logger.messages())
            out.push_back(m.format);
        return out;
    }
    kximtest::RecordingLogger logger;
};

// Runs fn with stderr sent to a file and returns what was written there.
template <typename Fn> std::string stderrOf(const std::string& folder, Fn fn) {
    // The redirection works on file descriptor 2, so it catches direct writes as well as those
    // made through the C stream. The order of the steps matters, because stderr may hold buffered
    // output on either side of the switch.
    const std::string path = folder + "/stderr.txt";
    // Sends out what was buffered earlier, so it does not end up in the file.
    fflush(stderr);
    // Keeps a second descriptor for the real stderr. Without it there would be no way back after
    // dup2 replaces descriptor 2.
    const int saved = dup(2);
    FILE* sink = fopen(path.c_str(), "w");
    dup2(fileno(sink), 2);
    fn();
    // Output of fn that is still buffered must reach the file before descriptor 2 is switched
    // back.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(sink);
    return kximtest::readFile(path);
}

TEST_F(XMLLoadingTest, LoadsFromText) {
    XMLParser1 parser(&logger);
    EXPECT_FALSE(parser.isInitialized());
    ASSERT_TRUE(parser.initWithXMLString("<a><b>1</b></a>"));
    EXPECT_TRUE(parser.isInitialized());
    EXPECT_FALSE(parser.isInvalidAccess());
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/a/b", value));
    EXPECT_EQ("1", value);
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLLoadingTest, LoadsFromFileInItsDeclaredEncoding) {
    const std::string path = root() + "/latin.xml";
    // The byte e9 is é in ISO-8859-1 and would be invalid as UTF-8 here. The value comes back as
    // c3 a9, so the declared encoding was followed and the text converted to UTF-8.
    kximtest::writeFile(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>");
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLPath(path));
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/a", value));
    EXPECT_EQ("caf\xc3\xa9", value);
}

TEST_F(XMLLoadingTest, TextIsReadAsUTF8WhateverItDeclares) {
    XMLParser1 parser(&logger);
    // The opposite of the file case: the bytes c3 a9 are already UTF-8. If the declaration were
    // followed, they would be read as two characters and come back as four bytes.
    ASSERT_TRUE(parser.initWithXMLString(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>"));
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/a", value));
    EXPECT_EQ("caf\xc3\xa9", value);
}

TEST_F(XMLLoadingTest, SecondLoadIsRefusedAndFirstDocumentStays) {
    const std::string path = root() + "/other.xml";
    kximtest::writeFile(path, "<other/>");
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<first>1</first>"));
    EXPECT_FALSE(parser.initWithXMLString("<second/>"));
    EXPECT_FALSE(parser.initWithXMLPath(path));
    ASSERT_EQ(2u, logger.messages().size());
    // The two refusals differ in one word, tring for a text and trying for a path. Both wordings
    // are pinned exactly as they are, so changing either one breaks this test.
    EXPECT_EQ(40, logger.messages()[0].level);
    EXPECT_EQ("Error Description : XML is already initialized, tring to initilize again.",
              logger.messages()[0].text);
    EXPECT_EQ(40, logger.messages()[1].level);
    EXPECT_EQ("Error Description : XML is already initialized, trying to initilize again.",
              logger.messages()[1].text);
    EXPECT_TRUE(parser.nodeExistsXQuery("/first"));
}

TEST_F(XMLLoadingTest, MissingFileReportsBothMessages) {
    XMLParser1 parser(&logger);
    const std::string path = root() + "/absent.xml";
    EXPECT_FALSE(parser.initWithXMLPath(path));
    EXPECT_FALSE(parser.isInitialized());
    const auto messages = logger.messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(40, messages[0].level);
    EXPECT_EQ("ERROR invalid xml file path. Could not read data from path " + path,
              messages[0].text);
    EXPECT_EQ("XMLParser", messages[0].extra2);
    EXPECT_EQ(40, messages[1].level);
    // Only the format is compared, since the description filled into it is not fixed by this test.
    EXPECT_EQ("Error Description %s", messages[1].format);
}

TEST_F(XMLLoadingTest, OnlyRegularFilesAreRead) {
    // A named pipe would block the read for ever; it is refused like a folder.
    const std::string fifo = root() + "/pipe";
    // Mode 0600 lets the owner read the pipe, so a refusal comes from the kind of file and not
    // from its permissions.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {root(), fifo}) {
        logger.clear();
        XMLParser1 parser(&logger);
        EXPECT_FALSE(parser.initWithXMLPath(path)) << path;
        ASSERT_EQ(2u, logger.messages().size()) << path;
        EXPECT_EQ("ERROR invalid xml file path. Could not read data from path " + path,
                  logger.messages()[0].text);
        EXPECT_EQ("Error Description %s", logger.messages()[1].format);
    }
}

TEST_F(XMLLoadingTest, MalformedFileReportsPathAndError) {
    const std::string path = root() + "/bad.xml";
    kximtest::writeFile(path, "<a><b></a>");
    XMLParser1 parser(&logger);
    EXPECT_FALSE(parser.initWithXMLPath(path));
    const auto messages = logger.messages();
    ASSERT_EQ(2u, messages.size());
    // The first message differs from the one for a missing file: here the data could be read and
    // only the parsing failed.
    EXPECT_EQ("Error in initWithXMLPath " + path, messages[0].text);
    EXPECT_EQ(40, messages[1].level);
    EXPECT_EQ("Error Description %s", messages[1].format);
    EXPECT_NE(std::string::npos, messages[1].text.find("line 1"));
}

TEST_F(XMLLoadingTest, BadTextsFailCleanlyAndQuietly) {
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<d>";
    for (int i = 0; i < 5000; ++i)
        deep += "</d>";
    struct Case {
        const char* name;
        std::string xml;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"not XML", "hello"},
        {"mismatched tags", "<a><b></a>"},
        {"truncated", "<a><b>text</b"},
        {"two roots", "<a/><b/>"},
        {"undefined entity", "<a>&nope;</a>"},
        {"undeclared prefix", "<p:a/>"},
        {"embedded NUL", std::string("<a>\0</a>", 8)},
        {"invalid UTF-8", "<a>\xff\xfe</a>"},
        {"overlong UTF-8", "<a>\xc0\xaf</a>"},
        {"truncated UTF-8", "<a>\xe2\x82</a>"},
        {"too deeply nested", deep},
        // Refused at its declaration: never loaded.
        {"external entity",
         "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;x</a>"},
    };
    for (const Case& c : cases) {
        logger.clear();
        XMLParser1 parser(&logger);
        bool loaded = true;
        const std::string printed =
            stderrOf(root(), [&] { loaded = parser.initWithXMLString(c.xml); });
        EXPECT_TRUE(printed.empty()) << c.name << ": " << printed;
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_FALSE(parser.isInitialized()) << c.name;
        ASSERT_EQ(1u, logger.messages().size()) << c.name;
        EXPECT_EQ(20, logger.messages()[0].level);
        EXPECT_EQ("Error in initWithXMLString, error description - %s",
                  logger.messages()[0].format);
        EXPECT_GT(logger.messages()[0].text.size(),
                  std::string("Error in initWithXMLString, error description - ").size())
            << c.name;
    }
}

TEST_F(XMLLoadingTest, DocumentsThatDeclareEntitiesAreRefused) {
    // No entity is expanded or loaded, ever: a document that declares one is refused at the
    // declaration, before any reference is read. Kept, a megabyte with a hundred references
    // grows to a gigabyte when its string value is read.
    std::string bomb = "<!DOCTYPE a [<!ENTITY e \"" + std::string(1 << 20, 'x') + "\">]><a>";
    for (int i = 0; i < 100; ++i)
        bomb += "&e;";
    bomb += "</a>";
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"haha\">";
    for (int level = 1; level < 10; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><a>&l9;</a>";
    const std::vector<std::string> documents = {
        bomb,
        laughs,
        "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><a>&e;</a>",
        "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>]><a/>",
        "<!DOCTYPE r [<!ENTITY e \"entity text\">]><r><p>a&e;b</p><q>&e;</q></r>",
        "<!DOCTYPE a [<!ENTITY unused \"x\">]><a/>",
    };
    const std::string path = root() + "/entities.xml";
    for (const std::string& xml : documents) {
        SCOPED_TRACE(xml.substr(0, 60));
        logger.clear();
        XMLParser1 text(&logger);
        ASSERT_FALSE(text.initWithXMLString(xml));
        ASSERT_EQ(1u, logger.messages().size());
        EXPECT_EQ(0u, logger.messages()[0].text.find("Error in initWithXMLString, error "
                                                     "description - Entity declarations are "
                                                     "not accepted (line 1)"))
            << logger.messages()[0].text;
        kximtest::writeFile(path, xml);
        logger.clear();
        XMLParser1 file(&logger);
        ASSERT_FALSE(file.initWithXMLPath(path));
        ASSERT_EQ(2u, logger.messages().size());
        EXPECT_EQ("Error Description Entity declarations are not accepted (line 1)",
                  logger.messages()[1].text);
        // The refusal holds on every parse of the thread, and takes nothing else with it.
        XMLParser1 plain(&logger);
        EXPECT_TRUE(plain.initWithXMLString("<!DOCTYPE a [<!ATTLIST a k CDATA #IMPLIED>]><a/>"));
    }
}

TEST_F(XMLLoadingTest, NestingDeeperThan256LevelsIsRefused) {
    const std::string path = root() + "/deep.xml";
    for (size_t depth : {size_t(256), size_t(257)}) {
        std::string xml;
        for (size_t i = 0; i < depth; ++i)
            xml += "<d>";
        for (size_t i = 0; i < depth; ++i)
            xml += "</d>";
        kximtest::writeFile(path, xml);
        logger.clear();
        XMLParser1 text(&logger);
        XMLParser1 file(&logger);
        EXPECT_EQ(depth <= 256, text.initWithXMLString(xml)) << depth;
        EXPECT_EQ(depth <= 256, file.initWithXMLPath(path)) << depth;
        if (depth > 256) {
            ASSERT_EQ(3u, logger.messages().size());
            EXPECT_EQ("Error in initWithXMLString, error description - Excessive depth in "
                      "document (line 1)",
                      logger.messages()[0].text);
        }
    }
}

TEST_F(XMLLoadingTest, LibxmlPrintsNothing) {
    // libxml2 reports to standard error unless told otherwise; the module's own messages are
    // the only ones.
    const std::string printed = stderrOf(root(), [&] {
        for (const char* xml :
             {"<?xml-stylesheet encoding=\"bogus\"?><a>caf\xc3\xa9</a>",
              "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"
              "<caf\xc3\xa9><!--\xc3\xa9--></caf\xc3\xa9>",
              "<?xml version=\"1.0\" encoding=\"UTF-7\"?><a b=\"\xe6\x97\xa5\">~{</a>"}) {
            XMLParser1 parser(&logger);
            ASSERT_TRUE(parser.initWithXMLString(xml)) << xml;
            std::string out;
            EXPECT_TRUE(parser.getXMLString(out));
            void* top = nullptr;
            parser.getRootNode(top);
            EXPECT_TRUE(parser.getXMLStringOfNode(top, out));
            parser.getMapOfNode(top);
            EXPECT_TRUE(parser.writeXMLToFilePathInUTF8(root() + "/out.xml"));
            parser.nodeExistsXQuery("//@*[");
        }
    });
    EXPECT_EQ("", printed);
}

TEST_F(XMLLoadingTest, FailedLoadCanBeFollowedByAGoodOne) {
    XMLParser1 parser(&logger);
    // A failed load does not count as the one load a parser accepts, so the next call is not
    // refused as a second one.
    EXPECT_FALSE(parser.initWithXMLString("<a>"));
    EXPECT_TRUE(parser.initWithXMLString("<a>ok</a>"));
    std::string value;
    EXPECT_TRUE(parser.stringValueForXQuery("/a", value));
    EXPECT_EQ("ok", value);
}

TEST_F(XMLLoadingTest, HugeDocumentLoads) {
    std::string xml = "<list>";
    for (int i = 0; i < 100000; ++i)
        xml += "<item n=\"" + std::to_string(i) + "\">value " + std::to_string(i) + "</item>";
    xml += "</list>";
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString(xml));
    int count = 0;
    EXPECT_NE(nullptr, parser.getNodeListForXQuery("/list/item", &count));
    EXPECT_EQ(100000, count);
    std::string value;
    // Numbering starts at 0, so 99999 is the last of the 100000 items. Finding it shows that the
    // list was read to its end.
    EXPECT_TRUE(parser.stringValueForXQuery("/list/item[@n='99999']", value));
    EXPECT_EQ("value 99999", value);
}

TEST_F(XMLLoadingTest, BlankTextBetweenElementsIsDropped) {
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLString("<a>\n  <b>x</b>\n  <c> </c>\n</a>"));
    void* root = nullptr;
    ASSERT_TRUE(parser.getRootNode(root));
    // Starts at -1 so that a count left unset cannot pass for a result.
    int count = -1;
    ASSERT_NE(nullptr, parser.getChildrenNodeList(root, &count));
    // With the line breaks and indents kept, a would have five children: three blank texts around
    // b and c.
    EXPECT_EQ(2, count);
}

TEST_F(XMLLoadingTest, MessagesGoToTheHooksWithoutALogger) {
    // These hooks are global, not part of a parser. They are set back to null below so that later
    // tests do not log into them.
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    // The record behind the log function is shared too and may hold messages from an earlier test.
    kximtest::recordedByLogFunction().clear();
    {
        XMLParser1 parser;
        EXPECT_FALSE(parser.initWithXMLString("<a>"));
        // From here on messages go to this logger instead of the hooks. Each side therefore ends
        // with exactly one, the first failure in the hooks and the second in the logger.
        parser.setLogger(&logger);
        EXPECT_FALSE(parser.initWithXMLString("<b>"));
    }
    const auto hooked = kximtest::recordedByLogFunction().messages();
    ZOLTUtils::SetLogger(nullptr, nullptr);
    ASSERT_EQ(1u, hooked.size());
    EXPECT_EQ("ZOLTUtils", hooked[0].extra1);
    EXPECT_EQ("XMLParser", hooked[0].extra2);
    EXPECT_EQ(1u, logger.messages().size());
}

} // namespace
