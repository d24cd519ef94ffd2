// Text conversions, the composed Unicode form and the editing functions of StringUtils.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MachineRootTest.h"

namespace {

using std::string;
using std::vector;

// The subclass adds nothing of its own; it gives these cases a suite name while keeping the base
// fixture's preparation and clean-up around each test.
class StringUtilsTextTest : public kximtest::MachineRootTest {};

TEST_F(StringUtilsTextTest, NativeAndUTF8FormsCopyTheBytes) {
    // The explicit length keeps the bytes after the embedded NUL, where the constructor for a
    // plain literal would stop. The byte 0xFF can't occur in valid UTF-8, so a conversion that
    // checked or replaced characters would fail here; these two must hand every byte through.
    string const bytes("caf\xC3\xA9\0\xFF tail", 11);
    string out = "old";
    EXPECT_TRUE(StringUtils::NativeToUTF8(bytes, out));
    EXPECT_EQ(out, bytes);
    out = "old";
    EXPECT_TRUE(StringUtils::UTF8ToNative(bytes, out));
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(StringUtils::NativeToUTF8(bytes), bytes);
    EXPECT_EQ(StringUtils::UTF8ToNative(bytes), bytes);
    out = "old";
    EXPECT_TRUE(StringUtils::NativeToUTF8("abc", out));
    EXPECT_EQ(out, "abc");
}

TEST_F(StringUtilsTextTest, NullCStringGivesEmptyText) {
    string out = "old";
    // The cast gives the null pointer the type char const*, so the call goes to the form taking a
    // C string. Null counts as success with empty text, and the "old" put in beforehand shows that
    // out is really cleared.
    EXPECT_TRUE(StringUtils::NativeToUTF8(static_cast<char const*>(nullptr), out));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_TRUE(StringUtils::UTF8ToNative(static_cast<char const*>(nullptr), out));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_TRUE(StringUtils::UTF8ToNFCNative(static_cast<char const*>(nullptr), out));
    EXPECT_EQ(out, "");
}

TEST_F(StringUtilsTextTest, NFCComposesCanonically) {
    struct Case {
        char const* name;
        string input, expected;
    } const cases[] = {
        {"e and combining acute", "e\xCC\x81", "\xC3\xA9"},
        {"already composed", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"plain ASCII", "abc/def.txt", "abc/def.txt"},
        {"Hangul jamo", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},
        {"angstrom sign singleton", "\xE2\x84\xAB", "\xC3\x85"},
        {"compatibility ligature stays", "\xEF\xAC\x81", "\xEF\xAC\x81"},
        {"empty", "", ""},
        {"embedded NUL ends the text", string("e\xCC\x81\0e\xCC\x81", 7), "\xC3\xA9"},
        {"invalid bytes after a NUL are not read", string("a\0\xFF", 3), "a"},
        {"leading NUL", string("\0abc", 4), ""},
    };
    for (auto const& c : cases) {
        string out = "old";
        EXPECT_TRUE(StringUtils::UTF8ToNFCNative(c.input, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        // The pointer form reads the same text.
        out = "old";
        EXPECT_TRUE(StringUtils::UTF8ToNFCNative(c.input.c_str(), out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Invalid UTF-8 gives false and leaves out as it was: no crash, no replaced characters.
TEST_F(StringUtilsTextTest, NFCRefusesInvalidUTF8) {
    char const* const cases[] = {
        "\xC3",             // truncated two-byte sequence
        "ab\xE2\x82",       // truncated three-byte sequence at the end
        "\xFF",             // never a UTF-8 byte
        "\x80",             // lone continuation byte
        "\xC0\xAF",         // overlong "/"
        "\xE0\x80\xAF",     // overlong "/" in three bytes
        "\xED\xA0\x80",     // UTF-16 surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "e\xCC",            // combining mark cut short
    };
    // Each input goes through both overloads. The text in out isn't set again between the calls,
    // because a refused conversion has to leave it alone both times.
    for (char const* input : cases) {
        string out = "untouched";
        EXPECT_FALSE(StringUtils::UTF8ToNFCNative(string(input), out)) << input;
        EXPECT_EQ(out, "untouched");
        EXPECT_FALSE(StringUtils::UTF8ToNFCNative(input, out)) << input;
        EXPECT_EQ(out, "untouched");
    }
}

struct ReplaceCase {
    char const* text;
    char const* search;
    char const* replacement;
    char const* expected;
};

// Both replacing functions run over this one table, so they have to agree on every row. In the
// last row each "x" of "xyx" becomes "xyx" around the untouched "y", which gives "xyx" "y" "xyx";
// searching the inserted text again would never finish.
ReplaceCase const kReplaceCases[] = {
    {"aaa", "a", "aa", "aaaaaa"},          // inserted text is not searched again
    {"abc", "b", "", "ac"},
    {"abc", "", "x", "abc"},               // empty search text changes nothing
    {"aaaa", "aa", "b", "bb"},             // left to right without overlap
    {"a\\b\\c", "\\", "/", "a/b/c"},
    {"abc", "abcd", "x", "abc"},
    {"", "a", "b", ""},
    {"xyx", "x", "xyx", "xyxyxyx"},
};

TEST_F(StringUtilsTextTest, ReplaceEveryOccurrence) {
    for (auto const& c : kReplaceCases) {
        // Replace edits its argument in place, so each row works on its own copy.
        string text = c.text;
        StringUtils::Replace(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST_F(StringUtilsTextTest, StringFindAndReplaceLeavesTheOriginal) {
    for (auto const& c : kReplaceCases) {
        string const text = c.text;
        EXPECT_EQ(StringUtils::StringFindAndReplace<char>(text, c.search, c.replacement),
                  c.expected)
            << c.text << " / " << c.search;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(StringUtilsTextTest, SplitOnOneDelimiter) {
    // Every delimiter separates two fields, so leading, trailing and doubled ones give empty
    // fields; only an empty text gives none at all. The search takes the leftmost match and goes
    // on behind it: in "a:::b" the "::" at index 1 is used, and the third colon stays with "b".
    struct Case {
        char const* text;
        char const* delimiter;
        vector<string> expected;
    } const cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {}},
        {"a,b", "", {"a,b"}},
        {"abc", ",", {"abc"}},
        {",", ",", {"", ""}},
        {"a::b:c", "::", {"a", "b:c"}},
        {"a:::b", "::", {"a", ":b"}},
        {"1.2.3", ".", {"1", "2", "3"}},
    };
    for (auto const& c : cases) {
        // The list starts with leftovers because this overload replaces the contents, unlike the
        // one taking several delimiters, which appends.
        vector<string> list = {"left", "over"};
        int count = StringUtils::SplitStrings(list, c.text, string(c.delimiter));
        EXPECT_EQ(list, c.expected) << c.text << " on " << c.delimiter;
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    }
}

TEST_F(StringUtilsTextTest, SplitOnDelimiterList) {
    // The order of the delimiters decides the result. For "a,b;c" with ";" first, the text is cut
    // into "a,b" and "c", and only "c" is searched for ",". For "x;y," the comma at the end leaves
    // "x;y", which ";" then cuts into "x" and "y". An empty text gives one empty field here, where
    // the single-delimiter form gives none.
    struct Case {
        char const* text;
        vector<string> delimiters;
        vector<string> expected;
    } const cases[] = {
        {"a;b,c", {",", ";"}, {"a;b", "c"}},   // the piece in front is not split again
        {"a,", {",", ";"}, {"a"}},             // a trailing delimiter leaves no empty field
        {"", {",", ";"}, {""}},
        {"a,b", {}, {"a,b"}},
        {"a,b", {"", ","}, {"a", "b"}},        // empty delimiters are skipped
        {"a,b,c", {","}, {"a", "b", "c"}},
        {"a,b;c", {";", ","}, {"a,b", "c"}},
        {"x;y,", {",", ";"}, {"x", "y"}},      // the next delimiter is searched in the piece
        {",a", {","}, {"", "a"}},
    };
    for (auto const& c : cases) {
        vector<string> list;
        int count = StringUtils::SplitStrings(list, c.text, c.delimiters);
        EXPECT_EQ(list, c.expected) << c.text;
        EXPECT_EQ(count, static_cast<int>(c.expected.size())) << c.text;
    }
}

TEST_F(StringUtilsTextTest, SplitOnDelimiterListAppends) {
    vector<string> list = {"one", "two"};
    // The return value counts the pieces added by this call, 2, and not the 4 entries the list
    // then holds.
    EXPECT_EQ(StringUtils::SplitStrings(list, "a;b,c", vector<string>{",", ";"}), 2);
    EXPECT_EQ(list, (vector<string>{"one", "two", "a;b", "c"}));
}

TEST_F(StringUtilsTextTest, CombineStrings) {
    // The separator goes only between items, so one item gets none, and an empty item still keeps
    // its place between two separators.
    EXPECT_EQ(StringUtils::CombineStrings({}, ","), "");
    EXPECT_EQ(StringUtils::CombineStrings({"a"}, ","), "a");
    EXPECT_EQ(StringUtils::CombineStrings({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(StringUtils::CombineStrings({"a", "b"}, ""), "ab");
}

TEST_F(StringUtilsTextTest, Trim) {
    // The second argument is a set of characters, not a prefix or suffix: "-+" and "+-" are both
    // stripped by "+-". Trimming stops at the first character outside the set, so the "+-" inside
    // "a+-b" stays. Both arguments are std::string, which lets NUL be a member of the set.
    struct Case {
        string text, set, expected;
    } const cases[] = {
        {"  a b  ", " ", "a b"},
        {"xxx", "x", ""},
        {"", " ", ""},
        {" a ", "", " a "},
        {"\t\na\r\n", " \t\r\n", "a"},
        {"-+a+-b-+", "+-", "a+-b"},
        {string("\0a\0", 3), string("\0", 1), "a"},
    };
    for (auto const& c : cases) EXPECT_EQ(StringUtils::Trim(c.text, c.set), c.expected);
}

TEST_F(StringUtilsTextTest, CaseMappingTouchesOnlyASCII) {
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the "e" would become part of it.
    string const text = "Stra\xC3\x9F" "e \xC3\x84pfel ABC xyz 19";
    EXPECT_EQ(StringUtils::ToUpper(text), "STRA\xC3\x9F" "E \xC3\x84PFEL ABC XYZ 19");
    EXPECT_EQ(StringUtils::ToLower(text), "stra\xC3\x9F" "e \xC3\x84pfel abc xyz 19");
    string all;
    // The counter is an int so that it can reach 0x100 and end the loop. All 128 bytes above ASCII
    // must come back unchanged, since altering one could break a multi-byte character.
    for (int c = 0x80; c < 0x100; ++c) all.push_back(static_cast<char>(c));
    EXPECT_EQ(StringUtils::ToUpper(all), all);
    EXPECT_EQ(StringUtils::ToLower(all), all);
}

TEST_F(StringUtilsTextTest, IsMultiByte) {
    EXPECT_FALSE(StringUtils::IsMultiByte(L""));
    // The limit lies between 255 and 256: a text counts as multi-byte as soon as one character is
    // above 255. Where wchar_t has only 16 bits, 0x1F600 is cut to 0xF600, which is still above
    // it.
    EXPECT_FALSE(StringUtils::IsMultiByte(std::wstring(L"ab") + wchar_t(255)));
    EXPECT_TRUE(StringUtils::IsMultiByte(std::wstring(L"ab") + wchar_t(256)));
    EXPECT_TRUE(StringUtils::IsMultiByte(std::wstring(1, static_cast<wchar_t>(0x1F600))));
    // Read as unsigned: a negative wchar_t is a huge character.
    EXPECT_TRUE(StringUtils::IsMultiByte(std::wstring(1, static_cast<wchar_t>(-1))));
}

TEST_F(StringUtilsTextTest, AppendQuotedString) {
    string list;
    // The function returns the very list it was given, so calls can be chained. It writes a comma
    // only when the list already has content, and doubles each apostrophe: "it's" becomes 'it''s'.
    string& result = StringUtils::AppendQuotedString(list, "a");
    EXPECT_EQ(&result, &list);
    StringUtils::AppendQuotedString(list, "it's");
    EXPECT_EQ(list, "'a','it''s'");
    StringUtils::AppendQuotedString(list, "");
    EXPECT_EQ(list, "'a','it''s',''");
    string quotes;
    // Two apostrophes double to four, and the enclosing pair makes six.
    EXPECT_EQ(StringUtils::AppendQuotedString(quotes, "''"), "''''''");
}

} // namespace
