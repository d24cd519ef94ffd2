#include "platform/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/MachineRootTest.h"

namespace {

using platform::PropertyListValue;

class PlatformPropertyList : public kximtest::MachineRootTest {
protected:
    // Holds one value of each kind the tests compare, including a negative number and a nested
    // array, so that a round trip shows a loss in any of them. expectSample has to be changed
    // along with it.
    static PropertyListValue sample() {
        PropertyListValue dict = PropertyListValue::dictionary();
        dict.set("CFBundleVersion", PropertyListValue::string("6.4.0.361"));
        dict.set("Count", PropertyListValue::integer(-3));
        dict.set("Ratio", PropertyListValue::real(0.5));
        dict.set("Enabled", PropertyListValue::boolean(true));
        // The explicit length is needed because the literal begins with a NUL, where a plain C
        // string would end. The same holds for the comparison in expectSample.
        dict.set("Blob", PropertyListValue::data(std::string("\x00\x01\xff", 3)));
        dict.set("When", PropertyListValue::date(86400.0));
        PropertyListValue list = PropertyListValue::array();
        list.append(PropertyListValue::string("a"));
        list.append(PropertyListValue::integer(2));
        dict.set("List", list);
        return dict;
    }

    // A failed ASSERT leaves only this helper; the calling test goes on.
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
    // The reader gets a path and no word on the format, so it has to recognize both by itself.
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
    // Has the binary signature but only 11 bytes, fewer than the 32 of the trailer that ends a
    // binary list.
    std::string truncatedBinary = "bplist00\xd1\x01\x02";
    EXPECT_FALSE(platform::parsePropertyList(garbage.data(), garbage.size(), value));
    EXPECT_FALSE(
        platform::parsePropertyList(truncatedBinary.data(), truncatedBinary.size(), value));
    EXPECT_FALSE(platform::parsePropertyList(nullptr, 0, value));
    // A valid pointer with length 0 is refused just like a null pointer.
    EXPECT_FALSE(platform::parsePropertyList(garbage.data(), 0, value));
    EXPECT_EQ(value.text(), "untouched");
    EXPECT_FALSE(platform::readPropertyListFile(root() + "/missing.plist", value));
    EXPECT_FALSE(platform::readPropertyListFile(root(), value)); // a folder
    kximtest::writeFile(root() + "/empty.plist", "");
    EXPECT_FALSE(platform::readPropertyListFile(root() + "/empty.plist", value));
    // A named pipe without a writer is refused at once instead of waiting for one.
    ASSERT_EQ(::mkfifo((root() + "/pipe.plist").c_str(), 0600), 0);
    EXPECT_FALSE(platform::readPropertyListFile(root() + "/pipe.plist", value));
    EXPECT_EQ(value.text(), "untouched");
}

TEST_F(PlatformPropertyList, DictionaryReaderRefusesOtherRoots) {
    std::string path = root() + "/array.plist";
    PropertyListValue list = PropertyListValue::array();
    list.append(PropertyListValue::string("x"));
    ASSERT_TRUE(platform::writePropertyListFile(path, list));
    PropertyListValue value;
    // The file itself reads well, so the refusal below can only be due to its root being an array.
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
        // Parsing the unpatched bytes first shows that the list was valid, so the later refusal is
        // due to the patched byte.
        ASSERT_TRUE(platform::parsePropertyList(binary.data(), binary.size(), value));
        // The letter Z marks the text to patch. "CFBundleVersion" has none, so the first case
        // patches the value: "1.2Z3" has its Z at offset 3. In the second case the key "KeyZ" is
        // patched, also at offset 3.
        std::string marked = std::string(c.key).find('Z') != std::string::npos ? c.key : c.text;
        std::size_t at = binary.find(marked);
        ASSERT_NE(at, std::string::npos);
        // Overwriting one byte keeps the length, so the offsets stored in the list still hold.
        binary[at + c.patch] = '\0';
        value = PropertyListValue::string("untouched");
        EXPECT_FALSE(platform::parsePropertyList(binary.data(), binary.size(), value)) << c.key;
        EXPECT_EQ(value.text(), "untouched");
    }
    // The same in UTF-16 (a non-ASCII text): a zero code unit.
    PropertyListValue dict;
    // The accented letter makes the key non-ASCII, and a binary list stores such a text as
    // big-endian UTF-16, two bytes per unit.
    dict.set("K\xc3\xa9y", PropertyListValue::string("v"));
    std::string path = root() + "/utf16.plist";
    ASSERT_TRUE(platform::writePropertyListFile(path, dict, true));
    std::string binary = kximtest::readFile(path);
    PropertyListValue value;
    ASSERT_TRUE(platform::parsePropertyList(binary.data(), binary.size(), value));
    ASSERT_NE(value.find("K\xc3\xa9y"), nullptr);
    // The three units take six bytes. The length is given because the pattern starts with a NUL;
    // the low byte of the first unit is the one at offset 1.
    std::size_t at = binary.find(std::string("\0K\0\xe9\0y", 6));
    ASSERT_NE(at, std::string::npos);
    binary[at + 1] = '\0'; // "K" becomes U+0000
    EXPECT_FALSE(platform::parsePropertyList(binary.data(), binary.size(), value));

    std::string xml("<plist><dict><key>aZb</key><string>x</string></dict></plist>");
    // The tags before the key text take 7 + 6 + 5 = 18 characters, so "a" is at 18 and the Z at
    // 19.
    xml[19] = '\0';
    EXPECT_FALSE(platform::parsePropertyList(xml.data(), xml.size(), value));
}

// Random lies in real XML and binary lists (fixed seed): the reader answers, never aborts.
TEST_F(PlatformPropertyList, RandomlyCorruptedListsNeverAbort) {
    std::string binaryPath = root() + "/sample.bin";
    std::string xmlPath = root() + "/sample.xml";
    ASSERT_TRUE(platform::writePropertyListFile(binaryPath, sample(), true));
    ASSERT_TRUE(platform::writePropertyListFile(xmlPath, sample(), false));
    // A linear congruential generator with a fixed start: each run makes the same changes, so a
    // failure can be repeated. The unsigned arithmetic wraps at 32 bits by definition.
    std::uint32_t state = 777;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    for (std::string const &path : {binaryPath, xmlPath}) {
        std::string const good = kximtest::readFile(path);
        for (int round = 0; round < 2000; ++round) {
            std::string bytes = good;
            // Makes one to four changes, depending on the round.
            for (int change = 0; change < 1 + round % 4; ++change) {
                bytes[next() % bytes.size()] = static_cast<char>(next());
            }
            // Each fifth round also cuts the bytes, to a length from 1 up to the full size, so the
            // input is never empty.
            if (round % 5 == 0)
                bytes.resize(1 + next() % bytes.size());
            PropertyListValue value;
            // The result is not checked, since a changed list may still be valid. What counts is
            // that the call returns.
            platform::parsePropertyList(bytes.data(), bytes.size(), value);
        }
    }
}

// A binary list built object by object: each entry is an array (marker 0xA) naming the given
// objects (at most 14, the count the marker holds itself), or an empty array. Offsets and
// references are four bytes wide.
std::string binaryArrays(std::vector<std::vector<std::uint32_t>> const &objects,
                         std::uint64_t top = 0) {
    // Appends the highest byte first, the order binary lists use: 258 in four bytes becomes 00 00
    // 01 02.
    auto bigEndian = [](std::string &out, std::uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string list = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (auto const &refs : objects) {
        offsets.push_back(list.size());
        // The low four bits hold the count, so three references give 0xA3. A low half of 0xF would
        // announce a separate count instead, hence the limit of 14.
        list += static_cast<char>(0xA0 | refs.size());
        for (std::uint32_t ref : refs)
            bigEndian(list, ref, 4);
    }
    // Taken before the offsets are appended, because the trailer has to name the place where the
    // table starts.
    std::uint64_t table = list.size();
    for (std::uint64_t offset : offsets)
        bigEndian(list, offset, 4);
    // Begins the 32-byte trailer: six zero bytes, the two sizes, then three 8-byte numbers in
    // fixed order, namely object count, top object and table position.
    list += std::string(6, '\0');
    list += '\x04'; // offset size
    list += '\x04'; // reference size
    bigEndian(list, objects.size(), 8);
    // Written as given, without a check against the object count, so a test can name a top object
    // that does not exist.
    bigEndian(list, top, 8);
    bigEndian(list, table, 8);
    return list;
}

// A chain of `depth` arrays, each holding the next (the last one empty).
std::string binaryChain(std::size_t depth, std::size_t refsPerLevel = 1) {
    std::vector<std::vector<std::uint32_t>> objects(depth);
    // The last object keeps its empty list and ends the chain. With depth 3 and two references per
    // level the objects are {1, 1}, {2, 2} and {}. Writing the bound as i + 1 also avoids wrapping
    // below zero for depth 0.
    for (std::size_t i = 0; i + 1 < depth; ++i)
        objects[i].assign(refsPerLevel, static_cast<std::uint32_t>(i + 1));
    return binaryArrays(objects);
}

// Writes all opening texts and then all closing ones, so depth 2 gives two nested arrays. Callers
// may pass several tags as one text, or an empty close to leave the elements open.
std::string xmlChain(std::size_t depth, std::string const &open = "<array>",
                     std::string const &close = "</array>") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i)
        xml += open;
    for (std::size_t i = 0; i < depth; ++i)
        xml += close;
    return xml + "</plist>\n";
}

// Follows only the first item of each level, which is enough for chains whose items on a level are
// alike. A value without items counts as 1.
std::size_t nestingOf(PropertyListValue const &value) {
    std::size_t depth = 1;
    for (PropertyListValue const *v = &value; !v->items().empty(); v = &v->items()[0])
        ++depth;
    return depth;
}

// libplist reads nesting recursively and copies a shared object once per reference: lists
// nested past what the reader takes, or that expand to far more values than they have bytes,
// are refused before libplist sees them, instead of overflowing the stack or filling memory.
TEST(PlatformPropertyListShape, NestingIsTakenUpToTheLimitAndRefusedBeyond) {
    // The neighbours 257 and 258 fix the limit exactly, and show it is the same in both formats.
    // In the last case the array tags inside the comment and the CDATA section are mere text;
    // counted as tags, they would leave the list unbalanced.
    struct Case {
        char const *name;
        std::string bytes;
        bool accepted;
    } const cases[] = {
        {"binary 257 deep", binaryChain(257), true},
        {"binary 258 deep", binaryChain(258), false},
        {"binary 200000 deep", binaryChain(200000), false},
        {"xml 257 deep", xmlChain(257), true},
        {"xml 258 deep", xmlChain(258), false},
        {"xml 200000 deep", xmlChain(200000), false},
        {"xml 200000 deep, spaced tags", xmlChain(200000, "<array >", "</array >"), false},
        // A blank before "/>" does not make a tag self-closing for libplist.
        {"xml 200000 deep, '/ >' tags", xmlChain(200000, "<array / >", ""), false},
        // Tags that the two readers could split differently are refused, however shallow.
        {"xml quoted '>'", xmlChain(1, "<array a=\"></array>\">", "</array>"), false},
        {"xml quoted '>' repeated", xmlChain(200000, "<array a=\"></array>\">", ""), false},
        {"xml declaration inside", xmlChain(1, "<array><!DOCTYPE x>", "</array>"), false},
        {"xml end tag of another element", xmlChain(3, "<array></dict>", "</array>"), false},
        // The ordinary forms: comments, CDATA, self-closing tags, quoted attributes.
        {"xml comment and CDATA",
         "<plist version=\"1.0\"><!-- <array> --><array><string><![CDATA[<array>]]></string>"
         "<true/><dict/></array></plist>",
         true},
    };
    for (auto const &c : cases) {
        PropertyListValue value = PropertyListValue::string("untouched");
        EXPECT_EQ(platform::parsePropertyList(c.bytes.data(), c.bytes.size(), value), c.accepted)
            << c.name;
        if (!c.accepted) {
            EXPECT_EQ(value.text(), "untouched") << c.name;
        }
    }
    // Acceptance alone does not show that the levels arrived, so the value is walked to confirm
    // that none was cut off.
    PropertyListValue deepest;
    std::string chain = binaryChain(257);
    ASSERT_TRUE(platform::parsePropertyList(chain.data(), chain.size(), deepest));
    EXPECT_EQ(nestingOf(deepest), 257u);
}

TEST(PlatformPropertyListShape, SharedObjectsAreCountedOncePerReference) {
    // Each level names the next one twice: n levels expand to 2^n - 1 values.
    std::string small = binaryChain(12, 2);
    PropertyListValue value;
    // Twelve levels expand to 4095 values, which is still accepted.
    ASSERT_TRUE(platform::parsePropertyList(small.data(), small.size(), value));
    ASSERT_EQ(value.items().size(), 2u);
    EXPECT_EQ(nestingOf(value), 12u);
    // 18 levels take 266 bytes but expand to 262143 values. For 200 levels the number no longer
    // fits 64 bits, so a plain count would wrap there.
    for (std::size_t levels : {18, 40, 200}) {
        std::string bomb = binaryChain(levels, 2);
        EXPECT_LT(bomb.size(), 4096u);
        EXPECT_FALSE(platform::parsePropertyList(bomb.data(), bomb.size(), value)) << levels;
    }
    // One empty array named by many references is an ordinary list.
    std::vector<std::vector<std::uint32_t>> objects = {std::vector<std::uint32_t>(14, 1), {}};
    // Object 0 names object 1 fourteen times, so two stored objects expand to only 15 values.
    std::string shared = binaryArrays(objects);
    ASSERT_TRUE(platform::parsePropertyList(shared.data(), shared.size(), value));
    EXPECT_EQ(value.items().size(), 14u);
}

TEST(PlatformPropertyListShape, CyclesAndDanglingReferencesAreRefused) {
    // The first two lists lead back to their own start, where a recursive reader would never
    // finish. The other two name an index the table lacks: 7 among two objects, and 3 as the top
    // of a single one.
    struct Case {
        char const *name;
        std::vector<std::vector<std::uint32_t>> objects;
        std::uint64_t top;
    } const cases[] = {
        {"self", {{0}}, 0},
        {"loop of three", {{1}, {2}, {0}}, 0},
        {"reference past the table", {{1}, {7}}, 0},
        {"top past the table", {{}}, 3},
    };
    for (auto const &c : cases) {
        std::string list = binaryArrays(c.objects, c.top);
        PropertyListValue value;
        EXPECT_FALSE(platform::parsePropertyList(list.data(), list.size(), value)) << c.name;
    }
}

TEST(PlatformPropertyListValue, SetReplacesAnEqualKeyAndKeepsOrder) {
    // A default-built value accepts set(), so it starts out as an empty dictionary.
    PropertyListValue dict;
    dict.set("b", PropertyListValue::integer(1));
    dict.set("a", PropertyListValue::integer(2));
    dict.set("b", PropertyListValue::integer(3));
    // Setting "b" again replaces its value in place; the key keeps its first position instead of
    // moving behind "a".
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(dict.find("b")->integerValue(), 3);
    // Other types ignore the dictionary and array calls.
    PropertyListValue text = PropertyListValue::string("t");
    text.set("k", PropertyListValue::integer(1));
    text.append(PropertyListValue::integer(1));
    EXPECT_TRUE(text.keys().empty());
    EXPECT_TRUE(text.items().empty());
    EXPECT_EQ(text.find("k"), nullptr);
    // A getter for another type answers 0 instead of failing, so callers who must tell the
    // difference have to check the type.
    EXPECT_EQ(text.integerValue(), 0);
}

// A real read from a list is truncated to an integer; one beyond the 64-bit range gives the
// nearest end of it, and one that is not a number gives 0.
TEST(PlatformPropertyListValue, IntegerValueOfARealStaysInRange) {
    std::int64_t const most = std::numeric_limits<std::int64_t>::max();
    std::int64_t const least = std::numeric_limits<std::int64_t>::min();
    struct Case {
        char const *real;
        std::int64_t expected;
    } const cases[] = {
        {"2.9", 2},
        {"-2.9", -2},
        {"1e300", most},
        {"-1e300", least},
        {"9223372036854775808", most}, // 2^63
        {"9223372036854774784", 9223372036854774784LL}, // the largest double below it
        {"-9223372036854775808", least},
        {"-9223372036854777856", least}, // the next double below -2^63
        {"inf", most},
        {"-inf", least},
        {"nan", 0},
    };
    for (Case const &c : cases) {
        std::string xml = std::string("<plist><real>") + c.real + "</real></plist>";
        PropertyListValue value;
        ASSERT_TRUE(platform::parsePropertyList(xml.data(), xml.size(), value)) << c.real;
        ASSERT_EQ(value.type(), PropertyListValue::Type::Real) << c.real;
        EXPECT_EQ(value.integerValue(), c.expected) << c.real;
    }
}

} // namespace
