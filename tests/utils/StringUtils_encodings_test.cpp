// GUIDs, Base64, URL percent escapes and query parameters of StringUtils.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/ZOLTUtils.h"

namespace {

using std::string;

// Gives each test its own recording logger, handed to the calls as the logger argument, so a test
// can check both the result and what was or was not reported.
class StringUtilsEncodingsTest : public kximtest::MachineRootTest {
protected:
    kximtest::RecordingLogger logger;
    // The length passed is one more than the text's size, so it is nonzero even for an empty text;
    // a length of 0 would be refused as an invalid argument.
    bool decode(string const& text, string& out) {
        return StringUtils::DecodeBase64Data(text.c_str(), static_cast<int>(text.size()) + 1,
                                             out, &logger);
    }
};

TEST_F(StringUtilsEncodingsTest, GUIDStringIsNewUpperCaseUUID) {
    std::regex const shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<string> seen;
    for (int i = 0; i < 20; ++i) {
        string guid;
        EXPECT_TRUE(StringUtils::GUIDString(guid));
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    // 20 calls must give 20 different values; a repeated one would make the set smaller.
    EXPECT_EQ(seen.size(), 20u);
}

TEST_F(StringUtilsEncodingsTest, GUIDToBase64GivesUrlSafe22Characters) {
    // 16 bytes make 24 Base64 characters ending in "==", and dropping these two leaves 22. "/"
    // becomes "_" and "+" becomes "-", as the FF and FB EF BE patterns show. The final "w" holds
    // the last two bits, 11, filled up with four zeros to 48. Braces and letter case make no
    // difference.
    struct Case {
        char const* guid;
        char const* expected;
    } const cases[] = {
        {"00000000-0000-0000-0000-000000000000", "AAAAAAAAAAAAAAAAAAAAAA"},
        {"{00000000-0000-0000-0000-000000000000}", "AAAAAAAAAAAAAAAAAAAAAA"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "_____________________w"},
        {"FBEFBEFB-EFBE-FBEF-BEFB-EFBEFBEFBEFB", "---------------------w"},
        {"{fbefbefb-efbe-fbef-befb-efbefbefbefb}", "---------------------w"},
    };
    for (auto const& c : cases) {
        string guid = c.guid;
        EXPECT_TRUE(StringUtils::GUIDToBase64(guid, &logger)) << c.guid;
        EXPECT_EQ(guid, c.expected);
    }
    for (int i = 0; i < 20; ++i) {
        string guid;
        StringUtils::GUIDString(guid);
        // The same GUID with and without braces has to give the same text.
        string braced = "{" + guid + "}";
        ASSERT_TRUE(StringUtils::GUIDToBase64(guid));
        ASSERT_TRUE(StringUtils::GUIDToBase64(braced));
        EXPECT_EQ(guid, braced);
        EXPECT_EQ(guid.size(), 22u);
        EXPECT_EQ(guid.find_first_of("/+="), string::npos) << guid;
    }
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(StringUtilsEncodingsTest, GUIDToBase64ReadsPairsLikeStrtol) {
    // An odd last character is read alone; a pair without a hexadecimal digit is the byte 0.
    string odd = "ABC";
    ASSERT_TRUE(StringUtils::GUIDToBase64(odd));
    string expected;
    char const bytes[] = {'\xAB', '\x0C'};
    StringUtils::EncodeDataInBase64(bytes, 2, expected);
    // The last two characters are dropped whatever they are. AB 0C encodes to "qww=", so "qw"
    // remains.
    EXPECT_EQ(odd, expected.substr(0, expected.size() - 2));
    string junk = "zz";
    ASSERT_TRUE(StringUtils::GUIDToBase64(junk));
    // The single byte 0 encodes to "AA==", and without its last two characters that is "AA".
    EXPECT_EQ(junk, "AA");
}

TEST_F(StringUtilsEncodingsTest, GUIDToBase64WithNothingToEncodeFails) {
    kximtest::recordedByLogFunction().clear();
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    // Once braces and dashes are removed, each of these texts has no digits left, so there are no
    // bytes to encode. The input must then stay as it was.
    for (char const* text : {"", "{-}", "{--}-"}) {
        logger.clear();
        kximtest::recordedByLogFunction().clear();
        string guid = text;
        EXPECT_FALSE(StringUtils::GUIDToBase64(guid, &logger));
        EXPECT_EQ(guid, text);
        // The encoder, called without a logger, complains through the module hook; the
        // operation itself through its logger.
        EXPECT_EQ(logger.texts(), std::vector<string>{"Failed to convert GUID to Base64"});
        EXPECT_EQ(kximtest::recordedByLogFunction().texts(),
                  std::vector<string>{"Invalid arguments to utilEncodeDataInBase64."});
    }
}

TEST_F(StringUtilsEncodingsTest, EncodeAppendsRfc4648Text) {
    struct Case {
        string data, expected;
    } const cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"any carnal pleasure.", "YW55IGNhcm5hbCBwbGVhc3VyZS4="},
        {string("\x00\xFF\xFE", 3), "AP/+"},
        {string("\xFB\xEF\xBE", 3), "++++"},
    };
    for (auto const& c : cases) {
        // The encoder appends: what the output held before stays in front. The decoder, by
        // contrast, replaces its output.
        string out = "keep:";
        EXPECT_TRUE(StringUtils::EncodeDataInBase64(c.data.data(), static_cast<int>(c.data.size()),
                                                    out, &logger));
        EXPECT_EQ(out, "keep:" + c.expected);
    }
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(StringUtilsEncodingsTest, EncodeRefusesBadArguments) {
    // Zero is refused like a negative length, so encoding no bytes is an error and not an empty
    // text.
    for (int length : {0, -1}) {
        logger.clear();
        string out = "keep";
        EXPECT_FALSE(StringUtils::EncodeDataInBase64("abc", length, out, &logger));
        EXPECT_EQ(out, "keep");
        EXPECT_EQ(logger.texts(),
                  std::vector<string>{"Invalid arguments to utilEncodeDataInBase64."});
        EXPECT_EQ(logger.messages()[0].level, 40);
        EXPECT_EQ(logger.messages()[0].extra2, "StringUtils");
    }
    string out = "keep";
    EXPECT_FALSE(StringUtils::EncodeDataInBase64(nullptr, 3, out, &logger));
    EXPECT_EQ(out, "keep");
}

TEST_F(StringUtilsEncodingsTest, DecodeAcceptedTexts) {
    // Characters outside the accepted range are skipped wherever they stand, also inside a group.
    // Padding ends its group but not the text, so "YQ==YWJj" gives "a" and then "abc". In "a_-bc"
    // the values are 26, 0, 27 and 28, which pack into 68 06 DC.
    struct Case {
        char const* name;
        string text, expected;
    } const cases[] = {
        {"three bytes", "YWJj", "abc"},
        {"blanks and line ends skipped", "YW\r\nJ j\n", "abc"},
        {"two-byte group", "YWI=", "ab"},
        {"one-byte group", "YQ==", "a"},
        {"joined padded texts", "YQ==YWJj", "aabc"},
        {"bytes above z skipped", "YW\xFFJ\x80j", "abc"},
        {"binary", "AP/+", string("\x00\xFF\xFE", 3)},
        {"no accepted character", "  --  \n", ""},
        // The URL-safe alphabet is not this one: "-" is skipped and "_" reads as "A".
        {"url-safe characters", "a_-bc", string("\x68\x06\xDC", 3)},
        {"other accepted punctuation reads as A", "a@bc", string("\x68\x06\xDC", 3)},
    };
    for (auto const& c : cases) {
        // The old content must be gone even when nothing was decoded, as in the case that yields
        // an empty text.
        string out = "old";
        EXPECT_TRUE(decode(c.text, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(StringUtilsEncodingsTest, DecodeRefusesMalformedTexts) {
    char const* const cases[] = {
        "YWI",      // incomplete group
        "YWJjY",    // incomplete last group
        "=WJj",     // first character of a group is the pad
        "Y=Jj",     // second character of a group is the pad
        "YW=j",     // third is the pad but the fourth is not
        "YWJj==",   // pad characters alone after a full group
        "=",
        "====",
    };
    for (char const* text : cases) {
        logger.clear();
        string out = "untouched";
        EXPECT_FALSE(decode(text, out)) << text;
        // The output is left alone on failure, also for "YWJjY" and "YWJj==", where a full group
        // was decoded before the fault.
        EXPECT_EQ(out, "untouched") << text;
        EXPECT_EQ(logger.texts(), std::vector<string>{"Failed to decode from base 64."}) << text;
    }
}

TEST_F(StringUtilsEncodingsTest, DecodeReadsTheWholeCString) {
    string out;
    // The length only has to be nonzero: the text is read up to its NUL.
    EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", 1, out, &logger));
    EXPECT_EQ(out, "abc");
    // A negative length is accepted as well, since it is not zero.
    EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", -5, out, &logger));
    EXPECT_EQ(out, "abc");
    out = "keep";
    EXPECT_FALSE(StringUtils::DecodeBase64Data("YWJj", 0, out, &logger));
    EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 4, out, &logger));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(logger.texts(), (std::vector<string>{"Invalid arguments to utilDecodeBase64Data.",
                                                   "Invalid arguments to utilDecodeBase64Data."}));
}

// Every warning of the encoders goes out at WARN with the component StringUtils.
TEST_F(StringUtilsEncodingsTest, WarningsAreWarnLevelFromStringUtils) {
    string text;
    // These are for the overload that hands back an array; the calls below mix both overloads to
    // show that they use the same messages.
    unsigned char* data = nullptr;
    int length = 0;
    string emptyGuid;
    EXPECT_FALSE(StringUtils::DecodeBase64Data("YWI", 3, text, &logger));
    EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 3, &data, length, &logger));
    EXPECT_FALSE(StringUtils::DecodeBase64Data("Y===", 4, &data, length, &logger));
    EXPECT_FALSE(StringUtils::GUIDToBase64(emptyGuid, &logger));
    EXPECT_EQ(logger.texts(), (std::vector<string>{"Failed to decode from base 64.",
                                                   "Invalid arguments to utilDecodeBase64Data.",
                                                   "Failed to decode from base 64.",
                                                   "Failed to convert GUID to Base64"}));
    for (auto const& message : logger.messages()) {
        EXPECT_EQ(message.level, 40) << message.text;
        EXPECT_EQ(message.extra2, "StringUtils") << message.text;
    }
    // Neither failed call may store a pointer, so there is nothing to release.
    EXPECT_EQ(data, nullptr);
}

TEST_F(StringUtilsEncodingsTest, DecodeIntoArray) {
    unsigned char* data = nullptr;
    int length = -1;
    ASSERT_TRUE(StringUtils::DecodeBase64Data("YWJj", 4, &data, length, &logger));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(string(reinterpret_cast<char*>(data), 3), "abc");
    // The array belongs to the caller and has to be released with delete[].
    delete[] data;

    // Pointing data at a local byte shows whether the call writes the pointer. When nothing is
    // decoded the call succeeds with length 0 but leaves the pointer as it was, so a caller must
    // look at the length before using or releasing it.
    unsigned char sentinel = 0;
    data = &sentinel;
    length = -1;
    EXPECT_TRUE(StringUtils::DecodeBase64Data(" -- ", 4, &data, length, &logger));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(data, &sentinel);

    length = -1;
    // With no place for the array, the call still reports the decoded length.
    EXPECT_TRUE(StringUtils::DecodeBase64Data("YWJj", 4, nullptr, length, &logger));
    EXPECT_EQ(length, 3);

    data = &sentinel;
    length = 77;
    EXPECT_FALSE(StringUtils::DecodeBase64Data("YWI", 3, &data, length, &logger));
    EXPECT_FALSE(StringUtils::DecodeBase64Data(nullptr, 3, &data, length, &logger));
    // After a failure both the length and the pointer keep their values.
    EXPECT_EQ(length, 77);
    EXPECT_EQ(data, &sentinel);
}

TEST_F(StringUtilsEncodingsTest, Base64RoundTripsEveryLength) {
    // A fixed seed gives the same bytes on every run, so a failing length can be repeated.
    std::mt19937 random(12345);
    for (int length = 1; length <= 200; ++length) {
        string bytes(static_cast<std::size_t>(length), '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        string text;
        ASSERT_TRUE(StringUtils::EncodeDataInBase64(bytes.data(), length, text));
        // Every started group of three bytes gives four characters: 3 bytes make 4, and 4 bytes
        // make (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(text.size(), static_cast<std::size_t>((length + 2) / 3 * 4));
        // A decoded text ends at its first NUL; an encoded one never holds one.
        string back;
        ASSERT_TRUE(StringUtils::DecodeBase64Data(text.c_str(), 1, back));
        EXPECT_EQ(back, bytes) << length;
    }
}

TEST_F(StringUtilsEncodingsTest, TemplatesWorkOnIterators) {
    string const data = "hello";
    string text;
    Base64Encode(data.data(), data.data() + data.size(), std::back_inserter(text));
    EXPECT_EQ(text, "aGVsbG8=");
    std::vector<unsigned char> bytes;
    bool ok = false;
    // The templates report failure through the flag, as their output goes to an iterator.
    Base64Decode(text.begin(), text.end(), std::back_inserter(bytes), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(string(bytes.begin(), bytes.end()), "hello");
    // Bytes decoded before a failure stay in the container.
    string const broken = "YWJjYW";
    string partial;
    Base64Decode(broken.begin(), broken.end(), std::back_inserter(partial), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(partial, "abc");
}

// The first decodes of a process may run on several threads at once.
TEST_F(StringUtilsEncodingsTest, ConcurrencyDecodersShareTheTables) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read after
    // all threads have been joined.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                string out;
                unsigned char* data = nullptr;
                int length = 0;
                if (!StringUtils::DecodeBase64Data("YW55IGNhcm5hbA==", 16, out) ||
                    out != "any carnal") {
                    ++failures[t];
                }
                if (!StringUtils::DecodeBase64Data("YWJj", 4, &data, length) || length != 3) {
                    ++failures[t];
                }
                // Released on every pass; if the decode failed, data is still null and delete[]
                // does nothing.
                delete[] data;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

TEST_F(StringUtilsEncodingsTest, URLEncoding) {
    // Letters, digits and the marks -_.~!*'() stay as they are. Every other byte becomes "%" and
    // two upper-case digits, so a character of several UTF-8 bytes gives several escapes: C3 A9
    // becomes "%C3%A9".
    struct Case {
        string text, expected;
    } const cases[] = {
        {"a b", "a%20b"},
        {"/", "%2F"},
        {"&", "%26"},
        {"abcxyzABCXYZ0189-_.~!*'()", "abcxyzABCXYZ0189-_.~!*'()"},
        {":/?#[]@$&+,;= ", "%3A%2F%3F%23%5B%5D%40%24%26%2B%2C%3B%3D%20"},
        {"%\"<>\\^`{|}", "%25%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"\t\x7F", "%09%7F"},
        {"", ""},
        {string("a b\0c d", 7), "a%20b"}, // taken as a C string
    };
    for (auto const& c : cases) {
        string text = c.text;
        EXPECT_TRUE(StringUtils::GetURLEncodedString(text)) << c.text;
        EXPECT_EQ(text, c.expected);
    }
    // None of these is valid UTF-8: a byte that cannot occur, a sequence cut after its first byte,
    // and an encoded surrogate. The text is refused and left as it was.
    for (char const* invalid : {"\xFF", "a\xC3", "\xED\xA0\x80"}) {
        string text = invalid;
        EXPECT_FALSE(StringUtils::GetURLEncodedString(text));
        EXPECT_EQ(text, invalid);
    }
}

TEST_F(StringUtilsEncodingsTest, URLDecoding) {
    // Escapes are read in either letter case and may stand beside raw UTF-8. A "+" stays a plus
    // and is not turned into a blank.
    struct Case {
        string text, expected;
    } const cases[] = {
        {"%41%20b", "A b"},
        {"a+b", "a+b"},
        {"%C3%A9", "\xC3\xA9"},
        {"%c3%a9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"100%25", "100%"},
        {"%2541", "%41"},        // decoded once only
        {"plain", "plain"},
        {"", ""},
        // The result is a C string: a decoded NUL ends it, and so does a NUL of the input.
        {"a%00b", "a"},
        {"%00", ""},
        {string("a%41\0%42", 8), "aA"},
    };
    for (auto const& c : cases) {
        string text = c.text;
        EXPECT_TRUE(StringUtils::GetURLDecodedString(text)) << c.text;
        EXPECT_EQ(text, c.expected);
    }
    char const* const failures[] = {
        "%FF",       // the escapes do not form UTF-8
        "%C3",       // a cut UTF-8 sequence
        "%C0%AF",    // overlong form
        "%4",        // a "%" without two digits
        "abc%",
        "%zz",
        "%%41",
        "\xFF%41",   // the text itself is not UTF-8
        "a%00%FF",   // what follows a decoded NUL must form UTF-8 as well
    };
    for (char const* bad : failures) {
        string text = bad;
        EXPECT_FALSE(StringUtils::GetURLDecodedString(text)) << bad;
        // The text is unchanged even when valid escapes came before the bad one, as in "a%00%FF".
        EXPECT_EQ(text, bad);
    }
}

TEST_F(StringUtilsEncodingsTest, URLEncodingRoundTrips) {
    // The "%" in the text must itself be escaped to "%25"; otherwise decoding would take it for
    // the start of an escape.
    string const original = "name=J\xC3\xB6rg & co/100%?#frag";
    string text = original;
    ASSERT_TRUE(StringUtils::GetURLEncodedString(text));
    EXPECT_EQ(text.find_first_of(" &/?#="), string::npos);
    ASSERT_TRUE(StringUtils::GetURLDecodedString(text));
    EXPECT_EQ(text, original);
}

TEST_F(StringUtilsEncodingsTest, URLQueryParameters) {
    using Map = std::map<string, string>;
    // Pairs begin after the first "?" and are split at "&". A piece without "=" is dropped, and a
    // value ends at a second "=", so "a=b=c" gives "b". Of two equal names the last one wins.
    // Values are neither unescaped nor cut at "#", and a further "?" belongs to the value.
    struct Case {
        char const* url;
        Map expected;
    } const cases[] = {
        {"http://h/p", {}},
        {"http://h/p?", {}},
        {"http://h/p?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"http://h/p?x=1&x=2", {{"x", "2"}}},
        {"?a=b=c", {{"a", "b"}}},
        {"?flag&a=1", {{"a", "1"}}},
        {"?a=&=v", {{"a", ""}, {"", "v"}}},
        {"?a=%20b&c=d#frag", {{"a", "%20b"}, {"c", "d#frag"}}},
        {"?a=1?b=2", {{"a", "1?b"}}},
        {"?&&a=1&", {{"a", "1"}}},
    };
    for (auto const& c : cases) {
        Map params;
        EXPECT_TRUE(StringUtils::GetURLQueryParamsList(c.url, params)) << c.url;
        EXPECT_EQ(params, c.expected) << c.url;
    }
    // The map is added to, not cleared: a name found in the URL overwrites its old value, and the
    // others stay.
    Map params = {{"kept", "yes"}, {"a", "old"}};
    EXPECT_TRUE(StringUtils::GetURLQueryParamsList("u?a=new", params));
    EXPECT_EQ(params, (Map{{"kept", "yes"}, {"a", "new"}}));
    // An empty URL is an error, while one without a query succeeds with no pairs. The map keeps
    // its two entries.
    EXPECT_FALSE(StringUtils::GetURLQueryParamsList("", params));
    EXPECT_EQ(params.size(), 2u);
}

} // namespace
