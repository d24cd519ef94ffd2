/*
 * Checks the resolver that replaces names between two delimiter characters with folder paths or
 * with values added by the caller. It takes the first close delimiter and the nearest open one
 * before it, puts the value in, and goes on with the changed text, so values may contain tokens
 * themselves. Values used once are kept in a cache that belongs to the resolver object. Since a
 * value can reproduce its own token, limits on the number of steps and on growth make each run
 * end, and the later tests pin those limits down.
 */
#include "utils/TokenResolver.h"

#include <map>
#include <string>

#include "platform/MachineRoot.h"
#include "platform/Users.h"
#include "support/MachineRootTest.h"

namespace {

using ZOLTUtils::TokenResolver;

class TokenResolverTest : public kximtest::MachineRootTest {
protected:
    // Google Test builds a new fixture for each test, so no cached or added value carries over
    // from one test to the next.
    TokenResolver resolver{false, '[', ']'};
};

std::string repeat(const std::string &part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

TEST_F(TokenResolverTest, BuiltInNamesResolveToTheirFolders) {
    std::string home = platform::homeDirectory();
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"[Temp]/logs", mapped("/tmp") + "/logs"},
        {"[Library]", mapped("/Library")},
        {"[FontsFolder]", mapped("/Library/Fonts")},
        {"[OrvekCommon]", mapped("/Library/Application Support/Orvek")},
        {"[Common]", mapped("/Library/Application Support")},
        {"[SharedApplicationData]", mapped("/Library/Application Support")},
        {"[ProgramFiles]", mapped("/Applications")},
        {"[OrvekProgramFiles]", mapped("/Applications")},
        {"[Utilities]", mapped("/Applications/Utilities")},
        {"[SharedDocuments]", mapped("/Users")},
        {"[LibraryPreferences]", mapped("/Library/Preferences")},
        {"[ScriptingAdditions]", mapped("/Library/ScriptingAdditions")},
        {"[InternetPlugins]", mapped("/Library/Internet Plug-Ins")},
        {"[ColorSyncProfiles]", mapped("/Library/ColorSync")},
        {"[UserHome]", home},
        {"[UserDocuments]", home + "/Documents"},
        {"[UserPreferences]", home + "/Library/Preferences"},
        {"[UserCommon]", home + "/Library/Application Support"},
        {"[UserInternetPlugins]", home + "/Library/Internet Plug-Ins"},
        {"a [Temp] and [Library]!", "a " + mapped("/tmp") + " and " + mapped("/Library") + "!"},
    };
    // With an empty home, the expected "/Documents" and the like could match a resolver that had
    // gone wrong in the same way.
    ASSERT_FALSE(home.empty());
    for (const Case &c : cases) {
        // A new resolver for each row makes sure that the value is worked out and not taken from
        // the cache of an earlier row.
        TokenResolver fresh(false, '[', ']');
        EXPECT_EQ(fresh.ResolveToken(c.text), c.expected) << c.text;
    }
}

TEST_F(TokenResolverTest, TextsWithoutResolvableTokensComeBackUnchanged) {
    // Unknown names keep their delimiters, and names are case-sensitive, so "[temp]" isn't
    // "[Temp]".
    for (const std::string text :
         {"plain", "[NoSuchName]/x", "a]b", "[]", "no close [ here", "", "[temp]", "]]]", "[["}) {
        EXPECT_EQ(resolver.ResolveToken(text), text) << text;
    }
}

TEST_F(TokenResolverTest, InnermostTokenIsTakenFirst) {
    // The first "]" is at index 6 and the nearest "[" before it at index 1, so "Temp" is replaced
    // first. What then stands between the outer pair is a path and no known name, so that pair
    // stays.
    EXPECT_EQ(resolver.ResolveToken("[[Temp]]"), "[" + mapped("/tmp") + "]");
    EXPECT_EQ(resolver.ResolveToken("[x[Temp]y]"), "[x" + mapped("/tmp") + "y]");
}

TEST_F(TokenResolverTest, CacheHoldsResolvedValuesOfEveryNameUsed) {
    std::string value;
    EXPECT_FALSE(resolver.GetTokenValue("Nope", value));
    // The value of FontsFolder is built on Library, so resolving the one caches both.
    EXPECT_EQ(resolver.ResolveToken("[FontsFolder]"), mapped("/Library/Fonts"));
    // Both names are cached now, in resolved form: a changed root no longer matters.
    platform::setMachineRoot(root() + "/elsewhere");
    ASSERT_TRUE(resolver.GetTokenValue("Library", value));
    EXPECT_EQ(value, mapped("/Library"));
    ASSERT_TRUE(resolver.GetTokenValue("FontsFolder", value));
    EXPECT_EQ(value, mapped("/Library/Fonts"));
    platform::setMachineRoot(root());
}

TEST_F(TokenResolverTest, FirstLookUpHandsBackTheUnexpandedValue) {
    std::string value;
    ASSERT_TRUE(resolver.GetTokenValue("OrvekCommon", value));
    // The first look-up returns the value as defined, with its inner token, while the cache
    // receives the expanded form that the second look-up returns. A caller that needs a finished
    // path on the first call has to resolve the value.
    EXPECT_EQ(value, "[Common]/Orvek");
    ASSERT_TRUE(resolver.GetTokenValue("OrvekCommon", value));
    EXPECT_EQ(value, mapped("/Library/Application Support/Orvek"));
}

TEST_F(TokenResolverTest, ComputeTokenValueKnowsOnlyTheExactNames) {
    std::string value = "stale";
    EXPECT_FALSE(resolver.ComputeTokenValue("library", value));
    // A failed look-up empties the output instead of leaving the old text in it.
    EXPECT_EQ(value, "");
    EXPECT_FALSE(resolver.ComputeTokenValue("", value));
    ASSERT_TRUE(resolver.ComputeTokenValue("Utilities", value));
    // This function does no expansion, so a name defined through another comes back with that
    // token in it.
    EXPECT_EQ(value, "[ProgramFiles]/Utilities");
    ASSERT_TRUE(resolver.ComputeTokenValue("Temp", value));
    EXPECT_EQ(value, mapped("/tmp"));
}

TEST_F(TokenResolverTest, AddedValuesWinAndAreStoredExpanded) {
    resolver.AddTokenValue("Temp", "/scratch");
    EXPECT_EQ(resolver.ResolveToken("[Temp]/x"), "/scratch/x");

    TokenResolver other(false, '[', ']');
    // An added value is already expanded at its first look-up, unlike the built-in OrvekCommon.
    // Adding the same name again replaces the earlier value.
    other.AddTokenValue("Logs", "[Temp]/logs");
    std::string value;
    ASSERT_TRUE(other.GetTokenValue("Logs", value));
    EXPECT_EQ(value, mapped("/tmp") + "/logs");
    other.AddTokenValue("Logs", "second");
    EXPECT_EQ(other.ResolveToken("[Logs]"), "second");
}

TEST_F(TokenResolverTest, OtherDelimitersWork) {
    TokenResolver braces(true, '{', '}');
    // Only the resolver's own delimiters count, so the square brackets are plain text here.
    EXPECT_EQ(braces.ResolveToken("{Temp}/[Temp]"), mapped("/tmp") + "/[Temp]");
    TokenResolver same(false, '%', '%');
    EXPECT_EQ(same.ResolveToken("%Temp%"), "%Temp%");
}

TEST_F(TokenResolverTest, BudgetStopsAfterThirtyCloseDelimiters) {
    std::string tmp = mapped("/tmp");
    // Each replacement uses one of thirty steps, so the 31st token stays. The budget is per call:
    // the next line replaces thirty again with the same resolver.
    EXPECT_EQ(resolver.ResolveToken(repeat("[Temp]", 31)), repeat(tmp, 30) + "[Temp]");
    EXPECT_EQ(resolver.ResolveToken(repeat("[Temp]", 30)), repeat(tmp, 30));
    // An unknown name uses a step too. After 29 of them "[Temp]" is the thirtieth and is replaced;
    // after 30 it comes too late.
    EXPECT_EQ(resolver.ResolveToken(repeat("[X]", 29) + "[Temp]"), repeat("[X]", 29) + tmp);
    EXPECT_EQ(resolver.ResolveToken(repeat("[X]", 30) + "[Temp]"), repeat("[X]", 30) + "[Temp]");
    // A close delimiter with no open one before it counts as the first again, so a run of
    // them never uses the budget up.
    EXPECT_EQ(resolver.ResolveToken(repeat("]", 40) + "[Temp]"), repeat("]", 40) + tmp);
    // The stray "]" counts as the first step and the 28 unknown names bring the count to 29, so
    // "[Temp]" is the thirtieth. With 29 names, as below, it is the 31st and stays.
    EXPECT_EQ(resolver.ResolveToken("]" + repeat("[X]", 28) + "[Temp]"),
              "]" + repeat("[X]", 28) + tmp);
    EXPECT_EQ(resolver.ResolveToken("]" + repeat("[X]", 29) + "[Temp]"),
              "]" + repeat("[X]", 29) + "[Temp]");
}

TEST_F(TokenResolverTest, SelfReferencingValuesEnd) {
    resolver.AddTokenValue("Loop", "[Loop]");
    EXPECT_EQ(resolver.ResolveToken("[Loop]"), "[Loop]");
    // Each replacement of this value adds one more token of 7 characters, so thirty of them would
    // give 7 + 30 * 7 = 217, well below the bound.
    resolver.AddTokenValue("Twice", "[Twice][Twice]");
    std::string grown = resolver.ResolveToken("[Twice]");
    EXPECT_LT(grown.size(), 1000u);
}

TEST_F(TokenResolverTest, StrayDelimiterAheadOfASelfReproducingTokenStillEnds) {
    // Each stray ']' would set the budget back for ever; the run must still end.
    resolver.AddTokenValue("Back", "[Back]");
    EXPECT_EQ(resolver.ResolveToken("][Back]"), "][Back]");

    TokenResolver growing(false, '[', ']');
    growing.AddTokenValue("Grow", "][Grow]");
    std::string result = growing.ResolveToken("][Grow]");
    // "[Grow]" has 6 characters; the run stops with the token still there, since replacing it
    // always brings it back.
    EXPECT_EQ(result.substr(result.size() - 6), "[Grow]");
    EXPECT_LT(result.size(), 10000u);

    // A large self-reproducing value stops the run by its growth, long before memory runs out.
    TokenResolver big(false, '[', ']');
    big.AddTokenValue("Big", std::string(5000, 'x') + "[Big]");
    std::string grown = big.ResolveToken("][Big]");
    // Each step adds 5000 characters net, so passing 1 << 20 takes about 210 steps, far more than
    // thirty. The last step can overshoot by no more than one value of 5005 characters, which the
    // margin of 6000 covers.
    EXPECT_GT(grown.size(), 1u << 20);
    EXPECT_LT(grown.size(), (1u << 20) + 6000u);
}

TEST_F(TokenResolverTest, LargeAddedValuesExpandInFull) {
    // Growth alone never stops a run that cannot loop: every token here is replaced.
    std::string big(3u << 20, 'x');
    resolver.AddTokenValue("Big", big);
    std::string tmp = mapped("/tmp");
    // One value of 3 MiB is already beyond the size that ends the self-reproducing run above, yet
    // the tokens after it must still be replaced.
    EXPECT_EQ(resolver.ResolveToken("[Big][Big][Temp]"), big + big + tmp);
    // Stray close delimiters ahead of them do not change that either.
    EXPECT_EQ(resolver.ResolveToken("]][Big]/[Temp]"), "]]" + big + "/" + tmp);
}

TEST_F(TokenResolverTest, ArbitraryTextsOfDelimitersAndLoopingNamesAlwaysEnd) {
    // Fixed seed: the same texts on every run.
    unsigned state = 12345;
    auto next = [&state](unsigned bound) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The
        // result comes from the upper bits because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    // The draw below uses next(10), so its bound has to match the number of pieces here.
    const char *pieces[] = {"[", "]", "A", "B", "Temp", "x", "[A]", "][B]", "[[", "]]"};
    for (int round = 0; round < 150; ++round) {
        TokenResolver fresh(false, '[', ']');
        // "A" brings back itself, a "B" and a stray close delimiter, and "B" brings back "A" with
        // another stray one, so both the loop and the resetting of the budget occur.
        fresh.AddTokenValue("A", "][A][B]");
        fresh.AddTokenValue("B", "[A]]");
        std::string text;
        // The length is drawn once, in the loop's initialiser; drawing it in the condition would
        // use up a number on every pass. It ranges from 0 to 11, so the empty text can occur too.
        for (unsigned i = 0, n = next(12); i < n; ++i) {
            text += pieces[next(10)];
        }
        std::string result = fresh.ResolveToken(text);
        // Every replacement adds a bounded amount; the cap bounds the number of them.
        EXPECT_LT(result.size(), text.size() + 30 * 30 * 16) << text;
    }
}

} // namespace
