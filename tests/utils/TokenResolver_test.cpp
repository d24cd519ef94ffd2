#include "utils/TokenResolver.h"

#include <map>
#include <string>
#include <vector>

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

// A value as computed on its first look-up ("[Common]/Orvek") is expanded by the rescans,
// and each rescan meets the close delimiters before it again, at the cost of the budget.
TEST_F(TokenResolverTest, ComputedValuesAreExpandedByRescansAtTheirCost) {
    std::string const orvek = mapped("/Library/Application Support/Orvek");
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        {repeat("[X]", 14) + "[OrvekCommon]", repeat("[X]", 14) + orvek},
        {repeat("[X]", 15) + "[OrvekCommon]", repeat("[X]", 15) + "[Common]/Orvek"},
        {"]" + repeat("[X]", 27) + "[OrvekCommon]", "]" + repeat("[X]", 27) + orvek},
        {"]" + repeat("[X]", 28) + "[OrvekCommon]", "]" + repeat("[X]", 28) + "[Common]/Orvek"},
    };
    for (Case const &c : cases) {
        TokenResolver fresh(false, '[', ']');
        EXPECT_EQ(fresh.ResolveToken(c.text), c.expected) << c.text;
    }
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
    // Each stray ']' would set the budget back for ever; a value that brings its own token
    // back is expanded once and its token then stays.
    resolver.AddTokenValue("Back", "[Back]");
    EXPECT_EQ(resolver.ResolveToken("][Back]"), "][Back]");

    TokenResolver growing(false, '[', ']');
    growing.AddTokenValue("Grow", "][Grow]");
    EXPECT_EQ(growing.ResolveToken("][Grow]"), "]][Grow]");

    TokenResolver big(false, '[', ']');
    std::string const x(5000, 'x');
    big.AddTokenValue("Big", x + "[Big]");
    EXPECT_EQ(big.ResolveToken("][Big]"), "]" + x + "[Big]");
}

// A machine root whose path holds a token of its own: the folder's value is resolved once,
// with that token left as it is, and every name built on it ends there too.
TEST_F(TokenResolverTest, MachineRootHoldingItsOwnTokenResolvesOnce) {
    std::string const machine = root() + "/r[Library]";
    kximtest::makeFolders(machine);
    platform::setMachineRoot(machine);
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        {"[Library]", machine + "/Library"},
        {"[FontsFolder]", machine + "/Library/Fonts"},
        {"[OrvekCommon]/x", machine + "/Library/Application Support/Orvek/x"},
        {"][Library][Library]", "]" + machine + "/Library" + machine + "/Library"},
    };
    for (Case const &c : cases) {
        TokenResolver fresh(false, '[', ']');
        EXPECT_EQ(fresh.ResolveToken(c.text), c.expected) << c.text;
        // The second run reads the cache, which holds the same.
        EXPECT_EQ(fresh.ResolveToken(c.text), c.expected) << c.text;
    }
    platform::setMachineRoot(root());
}

TEST_F(TokenResolverTest, StrayCloseDelimitersDoNotStopOrdinaryTexts) {
    std::string const tmp = mapped("/tmp");
    EXPECT_EQ(resolver.ResolveToken("]" + repeat("[Temp]", 1000)), "]" + repeat(tmp, 1000));
    std::string const strays(1u << 20, ']');
    EXPECT_EQ(resolver.ResolveToken(strays + repeat("[Temp]/", 1000)),
              strays + repeat(tmp + "/", 1000));
}

TEST_F(TokenResolverTest, LargeAddedValuesExpandInFullUpToTheGrowthLimit) {
    // Replacements alone never stop a run that cannot loop: every token here is replaced.
    std::string big(300u << 10, 'x');
    resolver.AddTokenValue("Big", big);
    std::string tmp = mapped("/tmp");
    EXPECT_EQ(resolver.ResolveToken("[Big][Big][Temp]"), big + big + tmp);
    // Stray close delimiters ahead of them do not change that either.
    EXPECT_EQ(resolver.ResolveToken("]][Big]/[Temp]"), "]]" + big + "/" + tmp);
    // A run that has grown the text by a mebibyte ends as it stands, so values that each
    // hold many tokens of the next cannot multiply a text without end.
    std::string const many = repeat("[Big]", 8);
    std::string const grown = resolver.ResolveToken(many + "[Temp]");
    EXPECT_LT(grown.size(), 8 * big.size());
    EXPECT_GT(grown.size(), std::size_t{1} << 20);
    EXPECT_NE(grown.find("[Big]"), std::string::npos);
    EXPECT_EQ(grown.substr(grown.size() - 6), "[Temp]");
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

// The plain expansion, rescanning for real: after every replacement the search starts again at
// the beginning, and every close delimiter met costs one of the budget. The values
// are stored ones, expanded already: a token whose close delimiter one of them brought in
// stays. Slow, but plainly right.
std::string expandLiterally(std::string const &text,
                            std::map<std::string, std::string> const &values) {
    struct Byte {
        char c;
        bool fromValue;
    };
    std::vector<Byte> bytes;
    for (char c : text)
        bytes.push_back({c, false});
    auto nextClose = [&bytes](std::size_t from) {
        for (std::size_t i = from; i < bytes.size(); ++i)
            if (bytes[i].c == ']')
                return i;
        return std::string::npos;
    };
    std::size_t close = nextClose(0);
    int budget = 30;
    while (close != std::string::npos) {
        bool replaced = false;
        std::size_t open = std::string::npos;
        for (std::size_t i = close; i-- > 0;)
            if (bytes[i].c == '[') {
                open = i;
                break;
            }
        if (open == std::string::npos) {
            budget = 30;
        } else if (!bytes[close].fromValue) {
            std::string name;
            for (std::size_t i = open + 1; i < close; ++i)
                name += bytes[i].c;
            auto value = values.find(name);
            if (value != values.end()) {
                std::vector<Byte> inserted;
                for (char c : value->second)
                    inserted.push_back({c, true});
                bytes.erase(bytes.begin() + open, bytes.begin() + close + 1);
                bytes.insert(bytes.begin() + open, inserted.begin(), inserted.end());
                replaced = true;
            }
        }
        close = replaced ? nextClose(0) : nextClose(close + 1);
        if (close == std::string::npos || budget <= 1)
            break;
        --budget;
    }
    std::string out;
    for (Byte const &b : bytes)
        out += b.c;
    return out;
}

// Texts of delimiters, names without values and values that bring tokens back (their own
// included), ahead of and behind stray close delimiters: the resolver gives what the plain
// expansion gives.
TEST_F(TokenResolverTest, ExpansionMatchesThePlainRescanningOne) {
    TokenResolver fresh(false, '[', ']');
    fresh.AddTokenValue("", "][]");
    fresh.AddTokenValue("]", "]][]]][]");
    fresh.AddTokenValue("A", "][A][B]");
    fresh.AddTokenValue("B", "[A]]");
    fresh.AddTokenValue("C", "x[T][T]y");
    fresh.AddTokenValue("T", "t");
    fresh.AddTokenValue("D", "[[C]");
    std::map<std::string, std::string> values;
    for (char const *name : {"", "]", "A", "B", "C", "T", "D", "Temp"})
        ASSERT_TRUE(fresh.GetTokenValue(name, values[name])) << name;
    values["Temp"] = mapped("/tmp"); // its first look-up handed back the value as computed

    std::vector<std::string> texts = {"]][]]]", "][[]]", "[A]", "][A]", "]][B]]", "[[D]]]",
                                      "]" + repeat("[X]", 28) + "[A]", repeat("[C]", 31),
                                      "]" + repeat("[C]]", 20)};
    unsigned state = 2024;
    auto next = [&state](unsigned bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    char const *pieces[] = {"[", "]", "]", "A", "B", "C", "D", "T", "Temp", "X",
                            "[A]", "][B]", "[C]", "[X]", "[]", "[[", "]]", "[T]"};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (unsigned i = 0, n = next(60); i < n; ++i)
            text += pieces[next(sizeof pieces / sizeof pieces[0])];
        texts.push_back(text);
    }
    for (std::string const &text : texts)
        EXPECT_EQ(fresh.ResolveToken(text), expandLiterally(text, values)) << text;
}

} // namespace
