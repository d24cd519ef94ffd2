#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include "support/MachineRootTest.h"

namespace {

using platform::PropertyListValue;

class PlatformPropertyList : public kximtest::MachineRootTest {
protected:
    static PropertyListValue sample() {
        PropertyListValue dict = PropertyListValue::dictionary();
        dict.set("CFBundleVersion", PropertyListValue::string("6.4.0.361"));
        dict.set("Count", PropertyListValue::integer(-3));
        dict.set("Ratio", PropertyListValue::real(0.5));
        dict.set("Enabled", PropertyListValue::boolean(true));
        dict.set("Blob", PropertyListValue::data(std::string("\x00\x01\xff", 3)));
        dict.set("When", PropertyListValue::date(86400.0));
        PropertyListValue list = PropertyListValue::array();
        list.append(PropertyListValue::string("a"));
        list.append(PropertyListValue::integer(2));
        dict.set("List", list);
        return dict;
    }

    static void expectSample(PropertyListValue const &value) {
        ASSERT_TRUE(value.isDictionary());
        std::string text;
        EXPECT_TRUE(value.stringForKey("CFBundleVersion", text));
        EXPECT_EQ(text, "6.4.0.361");
        ASSERT_NE(value.find("Count"), nullptr);
        EXPECT_EQ(value.find("Count")->integerValue(), -3);
        EXPECT_DOUBLE_EQ(value.find("Ratio")->realValue(), 0.5);
        EXPECT_TRUE(value.find("Enabled")->boolValue());
        EXPECT_EQ(value.find("Blob")->type(), PropertyListValue::Type::Data);
        EXPECT_EQ(value.find("Blob")->text(), std::string("\x00\x01\xff", 3));
        EXPECT_EQ(value.find("When")->type(), PropertyListValue::Type::Date);
        EXPECT_DOUBLE_EQ(value.find("When")->dateValue(), 86400.0);
        PropertyListValue const *list = value.find("List");
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isArray());
        ASSERT_EQ(list->items().size(), 2u);
        EXPECT_EQ(list->items()[0].text(), "a");
        EXPECT_EQ(list->items()[1].integerValue(), 2);
        EXPECT_FALSE(value.stringForKey("Count", text)); // not a string
        EXPECT_FALSE(value.stringForKey("Missing", text));
        EXPECT_EQ(value.find("Missing"), nullptr);
    }
};

TEST_F(PlatformPropertyList, XmlAndBinaryFilesRoundTrip) {
    for (bool binary : {false, true}) {
        std::string path = root() + (binary ? "/sample.bin.plist" : "/sample.xml.plist");
        ASSERT_TRUE(platform::writePropertyListFile(path, sample(), binary));
        PropertyListValue read;
        ASSERT_TRUE(platform::readPropertyListFile(path, read)) << binary;
        expectSample(read);
        PropertyListValue dict;
        EXPECT_TRUE(platform::readDictionaryFile(path, dict));
    }
}

TEST_F(PlatformPropertyList, ParsesBytesInMemory) {
    std::string xml =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString"
        "</key><string>2.1</string></dict></plist>";
    PropertyListValue value;
    ASSERT_TRUE(platform::parsePropertyList(xml.data(), xml.size(), value));
    std::string text;
    EXPECT_TRUE(value.stringForKey("CFBundleShortVersionString", text));
    EXPECT_EQ(text, "2.1");
}

TEST_F(PlatformPropertyList, RejectsWhatIsNoPropertyList) {
    PropertyListValue value = PropertyListValue::string("untouched");
    std::string garbage = "this is not a property list at all";
    std::string truncatedBinary = "bplist00\xd1\x01\x02";
    EXPECT_FALSE(platform::parsePropertyList(garbage.data(), garbage.size(), value));
    EXPECT_FALSE(
        platform::parsePropertyList(truncatedBinary.data(), truncatedBinary.size(), value));
    EXPECT_FALSE(platform::parsePropertyList(nullptr, 0, value));
    EXPECT_FALSE(platform::parsePropertyList(garbage.data(), 0, value));
    EXPECT_EQ(value.text(), "untouched");
    EXPECT_FALSE(platform::readPropertyListFile(root() + "/missing.plist", value));
    EXPECT_FALSE(platform::readPropertyListFile(root(), value)); // a folder
    kximtest::writeFile(root() + "/empty.plist", "");
    EXPECT_FALSE(platform::readPropertyListFile(root() + "/empty.plist", value));
    EXPECT_EQ(value.text(), "untouched");
}

TEST_F(PlatformPropertyList, DictionaryReaderRefusesOtherRoots) {
    std::string path = root() + "/array.plist";
    PropertyListValue list = PropertyListValue::array();
    list.append(PropertyListValue::string("x"));
    ASSERT_TRUE(platform::writePropertyListFile(path, list));
    PropertyListValue value;
    EXPECT_TRUE(platform::readPropertyListFile(path, value));
    EXPECT_TRUE(value.isArray());
    PropertyListValue dict = PropertyListValue::string("untouched");
    EXPECT_FALSE(platform::readDictionaryFile(path, dict));
    EXPECT_EQ(dict.text(), "untouched");
}

// A NUL inside a text of a binary list makes libplist abort the process, so such lists are
// refused; XML does not allow the character at all.
TEST_F(PlatformPropertyList, TextsWithNulCharactersAreRefused) {
    struct Case {
        char const *key;
        char const *text;
        std::size_t patch; // offset in the marked text to turn into NUL
    } const cases[] = {{"CFBundleVersion", "1.2Z3", 3}, {"KeyZ", "x", 3}};
    for (auto const &c : cases) {
        PropertyListValue dict;
        dict.set(c.key, PropertyListValue::string(c.text));
        dict.set("Other", PropertyListValue::string("plain"));
        std::string path = root() + "/nul.plist";
        ASSERT_TRUE(platform::writePropertyListFile(path, dict, true));
        std::string binary = kximtest::readFile(path);
        PropertyListValue value = PropertyListValue::string("untouched");
        ASSERT_TRUE(platform::parsePropertyList(binary.data(), binary.size(), value));
        std::string marked = std::string(c.key).find('Z') != std::string::npos ? c.key : c.text;
        std::size_t at = binary.find(marked);
        ASSERT_NE(at, std::string::npos);
        binary[at + c.patch] = '\0';
        value = PropertyListValue::string("untouched");
        EXPECT_FALSE(platform::parsePropertyList(binary.data(), binary.size(), value)) << c.key;
        EXPECT_EQ(value.text(), "untouched");
    }
    // The same in UTF-16 (a non-ASCII text): a zero code unit.
    PropertyListValue dict;
    dict.set("K\xc3\xa9y", PropertyListValue::string("v"));
    std::string path = root() + "/utf16.plist";
    ASSERT_TRUE(platform::writePropertyListFile(path, dict, true));
    std::string binary = kximtest::readFile(path);
    PropertyListValue value;
    ASSERT_TRUE(platform::parsePropertyList(binary.data(), binary.size(), value));
    ASSERT_NE(value.find("K\xc3\xa9y"), nullptr);
    std::size_t at = binary.find(std::string("\0K\0\xe9\0y", 6));
    ASSERT_NE(at, std::string::npos);
    binary[at + 1] = '\0'; // "K" becomes U+0000
    EXPECT_FALSE(platform::parsePropertyList(binary.data(), binary.size(), value));

    std::string xml("<plist><dict><key>aZb</key><string>x</string></dict></plist>");
    xml[19] = '\0';
    EXPECT_FALSE(platform::parsePropertyList(xml.data(), xml.size(), value));
}

// Random lies in real XML and binary lists (fixed seed): the reader answers, never aborts.
TEST_F(PlatformPropertyList, RandomlyCorruptedListsNeverAbort) {
    std::string binaryPath = root() + "/sample.bin";
    std::string xmlPath = root() + "/sample.xml";
    ASSERT_TRUE(platform::writePropertyListFile(binaryPath, sample(), true));
    ASSERT_TRUE(platform::writePropertyListFile(xmlPath, sample(), false));
    std::uint32_t state = 777;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (std::string const &path : {binaryPath, xmlPath}) {
        std::string const good = kximtest::readFile(path);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes = good;
            for (int change = 0; change < 1 + round % 4; ++change) {
                bytes[next() % bytes.size()] = static_cast<char>(next());
            }
            if (round % 5 == 0)
                bytes.resize(1 + next() % bytes.size());
            PropertyListValue value;
            platform::parsePropertyList(bytes.data(), bytes.size(), value);
        }
    }
}

TEST(PlatformPropertyListValue, SetReplacesAnEqualKeyAndKeepsOrder) {
    PropertyListValue dict;
    dict.set("b", PropertyListValue::integer(1));
    dict.set("a", PropertyListValue::integer(2));
    dict.set("b", PropertyListValue::integer(3));
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(dict.find("b")->integerValue(), 3);
    // Other types ignore the dictionary and array calls.
    PropertyListValue text = PropertyListValue::string("t");
    text.set("k", PropertyListValue::integer(1));
    text.append(PropertyListValue::integer(1));
    EXPECT_TRUE(text.keys().empty());
    EXPECT_TRUE(text.items().empty());
    EXPECT_EQ(text.find("k"), nullptr);
    EXPECT_EQ(text.integerValue(), 0);
}

} // namespace
