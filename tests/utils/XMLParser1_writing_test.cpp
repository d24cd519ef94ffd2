#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/XMLParser1.h"

namespace {

using ZOLTUtils::XMLParser1;

class XMLWritingTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        work = root() + "/out";
        kximtest::makeFolders(work);
    }
    kximtest::RecordingLogger logger;
    std::string work;
};

TEST_F(XMLWritingTest, PrettyPrintedText) {
    // The form is libxml2's: declaration, two-blank indentation, empty elements as <x/>.
    XMLParser1 parser(&logger);
    // The input has no white space between its elements, so every line break and blank in the
    // expected text comes from the writer.
    ASSERT_TRUE(parser.initWithXMLString("<a><b>x</b><c></c><!--n--></a>"));
    std::string out;
    ASSERT_TRUE(parser.getXMLString(out));
    EXPECT_EQ("<?xml version=\"1.0\"?>\n<a>\n  <b>x</b>\n  <c/>\n  <!--n-->\n</a>\n", out);
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLWritingTest, TextFollowsTheDeclaration) {
    struct Case {
        const char* name;
        const char* input;
        const char* text;
    } cases[] = {
        {"declared encoding kept when the text fits it",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>plain</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>plain</a>\n"},
        {"a document declaring UTF-16 gives UTF-8 text",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>\n"},
        {"standalone declaration kept", "<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
         "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a/>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString(c.input));
        std::string out;
        ASSERT_TRUE(parser.getXMLString(out));
        EXPECT_EQ(c.text, out);
    }
}

TEST_F(XMLWritingTest, TextIsUTF8EvenWhenTheDeclaredEncodingWouldNotBe) {
    // Chosen behaviour: Latin-1 bytes are no UTF-8 text, so the text comes as UTF-8 and says
    // so; the document itself keeps its declaration.
    XMLParser1 latin(&logger);
    // The string holds the UTF-8 bytes c3 a9 under a Latin-1 declaration, and they must be read as
    // one character. Read as Latin-1 they would be two, and the output would hold c3 83 c2 a9.
    ASSERT_TRUE(latin.initWithXMLString(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>"));
    std::string out;
    ASSERT_TRUE(latin.getXMLString(out));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xc3\xa9</a>\n", out);
    // Asked again, still the same, so nothing was changed by the first call.
    ASSERT_TRUE(latin.getXMLString(out));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xc3\xa9</a>\n", out);
}

TEST_F(XMLWritingTest, TextReadsAsTheSameDocumentWhateverTheDeclaredEncoding) {
    // Bytes in these encodings are ASCII or valid UTF-8, yet mean other text when read as
    // UTF-8: shifted sequences, or character references where the text allows none.
    const std::string body = "<a k=\"caf\xc3\xa9\">caf\xc3\xa9 \xe6\x97\xa5 ~{ +- </a>";
    const std::vector<std::string> documents = {
        "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + body,
        "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>" + body,
        "<?xml version=\"1.0\" encoding=\"HZ-GB-2312\"?>" + body,
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><caf\xc3\xa9><!--\xc3\xa9--></caf\xc3\xa9>",
        // An instruction, not the declaration: the document declares no encoding.
        "<?xml-stylesheet encoding=\"UTF-7\"?>" + body,
    };
    for (const std::string& xml : documents) {
        SCOPED_TRACE(xml);
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString(xml));
        std::string out;
        ASSERT_TRUE(parser.getXMLString(out));
        XMLParser1 back(&logger);
        ASSERT_TRUE(back.initWithXMLString(out)) << out;
        void* before = nullptr;
        void* after = nullptr;
        ASSERT_TRUE(parser.getRootNode(before));
        ASSERT_TRUE(back.getRootNode(after));
        std::string original;
        std::string reread;
        ASSERT_TRUE(parser.getXMLStringOfNode(before, original));
        ASSERT_TRUE(back.getXMLStringOfNode(after, reread));
        EXPECT_EQ(original, reread) << out;
    }
}

TEST_F(XMLWritingTest, EmptyParserHasNoText) {
    XMLParser1 parser(&logger);
    // The preset value shows that a failed call leaves the caller's text alone.
    std::string out = "kept";
    EXPECT_FALSE(parser.getXMLString(out));
    EXPECT_EQ("kept", out);
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ("Error in getXMLString", logger.messages()[0].text);
    EXPECT_EQ(20, logger.messages()[0].level);
}

TEST_F(XMLWritingTest, WritesUTF8AndRestoresTheDeclaration) {
    struct Case {
        const char* name;
        std::string xml;
        std::string file;
    };
    // Only a document without an encoding gets a file without one; the other rows all end with
    // UTF-8 in upper case, whatever they declared.
    const std::vector<Case> cases = {
        {"no declaration", "<a>caf\xc3\xa9</a>", "<?xml version=\"1.0\"?>\n<a>caf\xc3\xa9</a>\n"},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>\n"},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>caf\xc3\xa9</a>\n"},
        {"lower-case utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x</a>\n"},
    };
    for (const Case& c : cases) {
        XMLParser1 parser(&logger);
        ASSERT_TRUE(parser.initWithXMLString(c.xml)) << c.name;
        // Taken before and after the write, so a declaration switched for the file and not put
        // back is caught wherever it alters the text.
        std::string before;
        ASSERT_TRUE(parser.getXMLString(before));
        // Every row writes to the same path, so from the second row on the write also has to
        // replace an existing file.
        const std::string path = work + "/doc.xml";
        ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(path, false)) << c.name;
        EXPECT_EQ(c.file, kximtest::readFile(path)) << c.name;
        std::string after;
        ASSERT_TRUE(parser.getXMLString(after));
        EXPECT_EQ(before, after) << c.name;
    }
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLWritingTest, LatinFileRoundTrip) {
    const std::string source = work + "/latin.xml";
    // Here the bytes really are Latin-1: a single e9 for each accented letter. Loading from a path
    // has to follow the declaration, and the written file then holds c3 a9 for each.
    kximtest::writeFile(source, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9t\xe9</a>");
    XMLParser1 parser(&logger);
    ASSERT_TRUE(parser.initWithXMLPath(source));
    const std::string target = work + "/utf8.xml";
    ASSERT_TRUE(parser.writeXMLToFilePathInUTF8(target));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\xc3\xa9t\xc3\xa9</a>\n",
              kximtest::readFile(target));
    // Loading the result again proves that the new declaration and the new bytes agree.
    XMLParser1 reread(&logger);
    ASSERT_TRUE(reread.initWithXMLPath(target));
    std::string value;
    EXPECT_TRUE(reread.stringValueForXQuery("/a", value));
    EXPECT_EQ("\xc3\xa9t\xc3\xa9", value);
}

TEST_F(XMLWritingTest, RefusalsWriteNothing) {
    XMLParser1 loaded(&logger);
    ASSERT_TRUE(loaded.initWithXMLString("<a/>"));
    XMLParser1 empty(&logger);
    kximtest::makeFolders(work + "/real");
    ASSERT_EQ(0, symlink((work + "/real").c_str(), (work + "/linked").c_str()));

    EXPECT_FALSE(loaded.writeXMLToFilePathInUTF8("", false));
    // A linked parent folder is result 2 of CheckFileType, which ApplyLinkRule refuses without
    // removing the link. The next check looks in the real folder, where a followed link would have
    // put the file.
    EXPECT_FALSE(loaded.writeXMLToFilePathInUTF8(work + "/linked/doc.xml", false));
    EXPECT_FALSE(kximtest::exists(work + "/real/doc.xml"));
    EXPECT_FALSE(empty.writeXMLToFilePathInUTF8(work + "/empty.xml", false));
    EXPECT_FALSE(kximtest::exists(work + "/empty.xml"));
    // A missing parent folder is a failure; the writer does not create it.
    EXPECT_FALSE(loaded.writeXMLToFilePathInUTF8(work + "/missing/doc.xml", false));
    // Refused writes stay silent, even for the empty parser, whereas getXMLString logs an error in
    // that state.
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(XMLWritingTest, EmptyParserStillRemovesALinkAtThePath) {
    // The rule runs before the document is looked at.
    XMLParser1 empty(&logger);
    const std::string path = work + "/doc.xml";
    ASSERT_EQ(0, symlink((work + "/target").c_str(), path.c_str()));
    // The call fails for want of a document, yet the link is already gone: a false result does not
    // mean that the path was left as it was.
    EXPECT_FALSE(empty.writeXMLToFilePathInUTF8(path, false));
    EXPECT_FALSE(kximtest::exists(path));
}

} // namespace
