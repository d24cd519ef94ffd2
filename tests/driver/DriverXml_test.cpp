// Completion of the host's driver XML before "install" and "update" reach the library.
#include <gtest/gtest.h>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "utils/XMLParser1.h"

using drivertest::countOf;
using drivertest::DriverTest;

namespace {

// Starts from the fixture's install request and overrides the two fields that the completion turns
// into elements. A null dir or language is stored as null, which is how a test says that the
// record gives no such value.
NRIMProductInstallationInfo record(const char* xml, const char* dir, const char* language) {
    NRIMProductInstallationInfo info = DriverTest::request("install", xml);
    info.installDir = dir;
    info.installLanguage = language;
    return info;
}

// Child element names of the node found by the query, in order.
std::vector<std::string> childNames(const std::string& xml, const std::string& query) {
    ZOLTUtils::XMLParser1 parser;
    std::vector<std::string> names;
    // Both failures answer with one entry that cannot be an element name, so a comparison fails
    // with the reason in its output and does not pass as an element without children.
    if (!parser.initWithXMLString(xml))
        return {"<not xml>"};
    void* node = parser.getNodeForXQuery(query);
    if (!node)
        return {"<no node>"};
    int count = 0;
    void* list = parser.getChildrenNodeList(node, &count);
    for (int i = 0; i < count; ++i) {
        std::string tag;
        // Nodes tagged "text" are dropped, so blanks or text between the elements do not change
        // the list.
        if (parser.getNodeTag(parser.getNodeAtIndexFromNodeList(list, i), tag) && !tag.empty() &&
            tag != "text")
            names.push_back(tag);
    }
    return names;
}

std::string valueOf(const std::string& xml, const std::string& query) {
    ZOLTUtils::XMLParser1 parser;
    // Stays in place when the text does not parse, which keeps a failed parse apart from an
    // element with an empty value.
    std::string value = "<none>";
    if (parser.initWithXMLString(xml))
        parser.stringValueForXQuery(query, value);
    return value;
}

} // namespace

class DriverXmlTest : public DriverTest {
protected:
    std::string complete(const char* xml, const char* dir, const char* language) {
        NRIMProductInstallationInfo info = record(xml, dir, language);
        return driver.preProcessDriverXML(&info);
    }
    // A driver of the test's own, used without start(), so the completion is checked apart from
    // any library call.
    PIMDriverInterface driver;
};

TEST_F(DriverXmlTest, MissingRequestInfoIsAddedWithTheRecordsValues) {
    std::string xml =
        complete("<DriverInfo><Product>P</Product></DriverInfo>", "/Applications/P", "fr_FR");
    EXPECT_EQ(childNames(xml, "/DriverInfo"), (std::vector<std::string>{"Product", "RequestInfo"}));
    EXPECT_EQ(childNames(xml, "/DriverInfo/RequestInfo"),
              (std::vector<std::string>{"InstallDir", "InstallLanguage", "deleteUserPreferences"}));
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/InstallDir"), "/Applications/P");
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/InstallLanguage"), "fr_FR");
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/deleteUserPreferences"), "false");
}

TEST_F(DriverXmlTest, OnlyTheValuesTheRecordGivesAreAdded) {
    std::string xml = complete("<DriverInfo><RequestInfo/></DriverInfo>", nullptr, nullptr);
    // The flag depends on nothing in the record, so it is there even when the record has neither
    // value.
    EXPECT_EQ(childNames(xml, "/DriverInfo/RequestInfo"),
              (std::vector<std::string>{"deleteUserPreferences"}));
    xml = complete("<DriverInfo><RequestInfo/></DriverInfo>", nullptr, "de_DE");
    EXPECT_EQ(childNames(xml, "/DriverInfo/RequestInfo"),
              (std::vector<std::string>{"InstallLanguage", "deleteUserPreferences"}));
}

// For InstallDir and InstallLanguage a value in the host's text wins over the record's.
// deleteUserPreferences is added whether it is there or not, so the host's "true" ends up first
// and a "false" second.
TEST_F(DriverXmlTest, PresentElementsAreKeptAndThePreferencesFlagIsAppendedAgain) {
    std::string xml =
        complete("<DriverInfo><RequestInfo><InstallDir>/Own</InstallDir>"
                 "<InstallLanguage>ja_JP</InstallLanguage>"
                 "<deleteUserPreferences>true</deleteUserPreferences></RequestInfo></DriverInfo>",
                 "/Record", "en_US");
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/InstallDir"), "/Own");
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/InstallLanguage"), "ja_JP");
    // Searches the whole text, so a second InstallDir with the record's value would be noticed as
    // well.
    EXPECT_EQ(xml.find("/Record"), std::string::npos);
    EXPECT_EQ(childNames(xml, "/DriverInfo/RequestInfo"),
              (std::vector<std::string>{"InstallDir", "InstallLanguage", "deleteUserPreferences",
                                        "deleteUserPreferences"}));
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/deleteUserPreferences[2]"), "false");
    EXPECT_EQ(valueOf(xml, "/DriverInfo/RequestInfo/deleteUserPreferences[1]"), "true");
}

// A RequestInfo under a root other than DriverInfo does not count as present: a second one is
// appended and gets all three values, with the directory and language from the record.
TEST_F(DriverXmlTest, OtherRootGetsRequestInfoAtEveryCompletion) {
    std::string xml = complete("<Setup><RequestInfo><InstallDir>/x</InstallDir></RequestInfo>"
                               "</Setup>",
                               "/Record", "en_US");
    EXPECT_EQ(childNames(xml, "/Setup"), (std::vector<std::string>{"RequestInfo", "RequestInfo"}));
    EXPECT_EQ(childNames(xml, "/Setup/RequestInfo[2]"),
              (std::vector<std::string>{"InstallDir", "InstallLanguage", "deleteUserPreferences"}));
    EXPECT_EQ(valueOf(xml, "/Setup/RequestInfo[2]/InstallDir"), "/Record");
}

TEST_F(DriverXmlTest, TextThatIsNotXmlPassesUnchanged) {
    // Each of these fails to parse for another reason: no markup, no text at all, unclosed
    // elements, a wrong closing tag, characters in front of the root. The given directory and
    // language must leave no trace.
    const char* texts[] = {"plain text", "", "<DriverInfo><RequestInfo>", "<a></b>",
                           "  leading blanks <x/>"};
    for (const char* text : texts)
        EXPECT_EQ(complete(text, "/dir", "en"), text) << text;
    NRIMProductInstallationInfo info = record(nullptr, "/dir", "en");
    EXPECT_EQ(driver.preProcessDriverXML(&info), "");
    EXPECT_EQ(driver.preProcessDriverXML(nullptr), "");
}

TEST_F(DriverXmlTest, TheRecordIsNotChanged) {
    const char* xml = "<DriverInfo/>";
    NRIMProductInstallationInfo info = record(xml, "/d", "l");
    NRIMProductInstallationInfo copy = info;
    driver.preProcessDriverXML(&info);
    // Compares the pointers as well as the plain values, so a replaced text would show; the next
    // check covers an edit of the text in place.
    EXPECT_EQ(std::memcmp(&info, &copy, sizeof info), 0);
    EXPECT_STREQ(info.requestData, "<DriverInfo/>");
}

TEST_F(DriverXmlTest, InstallAndUpdateHandTheCompletedTextToTheLibrary) {
    start();
    for (const char* action : {"install", "update"}) {
        NRIMProductInstallationInfo info = record("<DriverInfo/>", "/Applications/P", "it_IT");
        info.actionName = action;
        EXPECT_EQ(nrim_UserAction(&info), 0) << action;
    }
    NRIMProductInstallationInfo plain = record("not xml", "/Applications/P", "it_IT");
    EXPECT_EQ(nrim_UserAction(&plain), 0);
    auto all = calls("kxpimInstallProduct");
    // Install and update both end in kxpimInstallProduct, so the two loop passes fill entries 0
    // and 1 and the plain text comes third.
    ASSERT_EQ(all.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(all[i].text);
        EXPECT_EQ(
            childNames(*all[i].text, "/DriverInfo/RequestInfo"),
            (std::vector<std::string>{"InstallDir", "InstallLanguage", "deleteUserPreferences"}));
        EXPECT_TRUE(all[i].hadCallback);
    }
    EXPECT_EQ(all[2].text, std::string("not xml"));
}
