// Search and replace by regular expression in StringUtils.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/MachineRootTest.h"

namespace {

using std::string;

class StringUtilsRegexTest : public kximtest::MachineRootTest {};

TEST_F(StringUtilsRegexTest, Match) {
    // The rows pin down the dialect: ^ and $ also match at line breaks inside the text, named
    // groups can be referred back to, and UTF-8 text is compared as its bytes.
    struct Case {
        char const* text;
        char const* pattern;
        bool caseSensitive;
        bool expected;
    } const cases[] = {
        {"abc", "b", true, true},          // a search, not a whole-text match
        {"abc", "^b", true, false},
        {"abc", "^abc$", true, true},
        {"abc", "ABC", false, true},
        {"abc", "ABC", true, false},
        {"Version 6.4.0", "\\d+\\.\\d+", true, true},
        {"", "^$", true, true},
        {"", "a", true, false},
        {"caf\xC3\xA9", "\xC3\xA9$", true, true},
        {"line1\nline2", "^line2$", true, true},
        {"aaa", "(?<x>a)\\k<x>", true, true},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StringUtils::MatchRegularExpression(c.text, c.pattern, c.caseSensitive),
                  c.expected)
            << c.pattern << " in " << c.text;
    }
}

TEST_F(StringUtilsRegexTest, Replace) {
    // Every match is replaced, $1 and $2 insert groups, and $& inserts the whole match. For "aaa"
    // with a* the result is "XX": the first match takes all three letters, then an empty match at
    // the end adds another X.
    struct Case {
        char const* text;
        char const* pattern;
        char const* replacement;
        bool caseSensitive;
        char const* expected;
    } const cases[] = {
        {"xaby", "(a)(b)", "$2$1", true, "xbay"},
        {"xyz", "q", "r", true, "xyz"},
        {"aXbxc", "x", "-", false, "a-b-c"},
        {"aXbxc", "x", "-", true, "aXb-c"},
        {"a1b22c", "\\d+", "<$&>", true, "a<1>b<22>c"},
        {"aaa", "a*", "X", true, "XX"},
        {"key=value", "(\\w+)=(\\w+)", "$2=$1", true, "value=key"},
        {"", "x", "y", true, ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(StringUtils::ReplaceRegularExpression(c.text, c.pattern, c.replacement,
                                                        c.caseSensitive),
                  c.expected)
            << c.pattern << " in " << c.text;
    }
}

TEST_F(StringUtilsRegexTest, InvalidPatternsGiveTheFailureResult) {
    for (char const* pattern : {"[a", "(a", "a)", "*a", "a{2,1}", "\\", "(?<n>a)\\k<m>"}) {
        EXPECT_FALSE(StringUtils::MatchRegularExpression("a", pattern, true)) << pattern;
        EXPECT_FALSE(StringUtils::MatchRegularExpression("a", pattern, false)) << pattern;
        // An invalid pattern gives the empty text, whereas a valid pattern without a match gives
        // the input back unchanged, as "xyz" above.
        EXPECT_EQ(StringUtils::ReplaceRegularExpression("a", pattern, "b", true), "") << pattern;
    }
}

// Catastrophic backtracking: the engine gives up at its complexity bound and throws; that
// must end in the failure result, never in the caller or in an endless search.
TEST_F(StringUtilsRegexTest, PatternTheEngineGivesUpOn) {
    // The closing "!" rules out a match only after the long run of a. For ^(a|a)+$ each of the 40
    // letters can be matched in two ways, which makes 2^40 or about 10^12 paths to try.
    string const text = string(40, 'a') + "!";
    EXPECT_FALSE(StringUtils::MatchRegularExpression(text, "(a*)*b", true));
    EXPECT_EQ(StringUtils::ReplaceRegularExpression(text, "(a*)*b", "x", true), "");
    EXPECT_FALSE(StringUtils::MatchRegularExpression(text, "^(a|a)+$", false));
    EXPECT_EQ(StringUtils::ReplaceRegularExpression(text, "^(a|aa)+$", "x", true), "");
}

// The engine's parser never ends on a possessive repeat followed by a comment group; each call
// runs in a child with a bound, so a hang fails the case instead of stopping the suite.
TEST_F(StringUtilsRegexTest, CommentGroupsAfterPossessiveRepeats) {
    struct Case {
        char const* text;
        char const* pattern;
        bool expected;
    } const cases[] = {
        {"aab", "a++(?#x)b", true},
        {"aab", "a*+(?#)b", true},
        {"aab", "a{2}+(?#x)(?#y)b", true},
        {"b", "a?+(?#x)b", true},
        {"aac", "a++(?#x)b", false},
        {"(?#x)", "\\(\\?#x\\)", true},      // escaped: no comment
        {"#", "a*+[(?#]", true},             // in a bracket expression: no comment
        {"a(?#x)b", "a\\Q(?#x)\\Eb", true},  // quoted: no comment
        {"ab", "a++(?#x", true},             // unterminated: the engine takes it to the end
    };
    for (auto const& c : cases) {
        pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::alarm(10);
            bool const match = StringUtils::MatchRegularExpression(c.text, c.pattern, true);
            std::string const replaced =
                StringUtils::ReplaceRegularExpression(c.text, c.pattern, "", true);
            ::_exit(match == c.expected && (c.expected ? replaced != c.text : true) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.pattern << (WIFSIGNALED(status) ? ": never ended" : ": wrong result");
    }
}

TEST_F(StringUtilsRegexTest, ConcurrencyIndependentCalls) {
    std::vector<std::thread> threads;
    // One counter per thread avoids shared writes; gtest checks them after the joins.
    std::vector<int> failures(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The thread number stays a single digit, as the lone \d in the pattern requires;
                // a typical text is "item3-17".
                string text = "item" + std::to_string(t) + "-" + std::to_string(i);
                // The pattern is in capitals and the text is not, so this matches only while case
                // is ignored. The call below is case-sensitive, so both settings are in use at the
                // same time.
                if (!StringUtils::MatchRegularExpression(text, "^ITEM\\d-\\d+$", false)) {
                    ++failures[t];
                }
                // The text has one hyphen, so there is one replacement: "item3-17" becomes
                // "item3:17", with $1 putting the 3 back.
                if (StringUtils::ReplaceRegularExpression(text, "(\\d)-", "$1:", true) !=
                    "item" + std::to_string(t) + ":" + std::to_string(i)) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

} // namespace
