#include "utils/LocalizationUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Helpers.h"
#include "support/MachineRootTest.h"
#include "support/ScopedEnvironment.h"

namespace {

using kximtest::ScopedEnvironment;

TEST(LanguageTable, Holds122SpellingsFor31Codes) {
    auto const &table = GetOrvekLanguageConversionTable();
    EXPECT_EQ(table.size(), 122u);
    std::set<std::string> codes;
    for (auto const &entry : table)
        codes.insert(entry.second);
    EXPECT_EQ(codes.size(), 31u);
    // Every product code is one of its own spellings.
    for (auto const &code : codes) {
        // Because each code maps to itself, converting an already converted code gives the same
        // code again.
        auto found = table.find(code);
        ASSERT_NE(found, table.end()) << code;
        EXPECT_EQ(found->second, code);
    }
}

TEST(LanguageTable, BareLanguagesNameTheirMainRegion) {
    auto const &table = GetOrvekLanguageConversionTable();
    EXPECT_EQ(table.at("en"), "en_US");
    EXPECT_EQ(table.at("es"), "es_ES");
    EXPECT_EQ(table.at("fr"), "fr_FR");
    EXPECT_EQ(table.at("pt"), "pt_BR");
    EXPECT_EQ(table.at("zh"), "zh_CN");
    EXPECT_EQ(table.at("zh-Hans"), "zh_CN");
    EXPECT_EQ(table.at("zh-Hant"), "zh_TW");
    EXPECT_EQ(table.at("zh-hk"), "zh_TW");
    EXPECT_EQ(table.at("zh_HK"), "zh_TW");
    // Keys are case-sensitive and not every lower-case form has a row. A tag like "zh-hant"
    // therefore falls through to "zh", as the conversion cases show.
    EXPECT_EQ(table.count("zh-hans"), 0u);
    // Each call returns the same object, so callers may hold on to the reference.
    EXPECT_EQ(&table, &GetOrvekLanguageConversionTable());
}

struct ConversionCase {
    char const *tag;
    char const *code; // null: no match
};

void PrintTo(ConversionCase const &c, std::ostream *out) {
    *out << (*c.tag ? c.tag : "(empty)") << " to " << (c.code ? c.code : "nothing");
}

class Convert1766 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Convert1766, MapsTagThroughTheLooseningSteps) {
    ConversionCase const &c = GetParam();
    // The preset text shows whether a miss wrote to the output.
    std::string out = "untouched";
    bool hit = Convert1766ToOrvekLanguage(c.tag, out);
    if (c.code) {
        EXPECT_TRUE(hit);
        EXPECT_EQ(out, c.code);
    } else {
        EXPECT_FALSE(hit);
        EXPECT_EQ(out, "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Convert1766,
    ::testing::Values(
        ConversionCase{"de", "de_DE"}, ConversionCase{"fr_CA", "fr_CA"},
        ConversionCase{"en-GB", "en_GB"},       // lower-case step
        ConversionCase{"EN", "en_US"},          // lower-case step
        ConversionCase{"zh-Hans-CN", "zh_CN"},  // cut to 7
        ConversionCase{"zh-Hant-HK", "zh_TW"},  // cut to 7
        ConversionCase{"zh-hant", "zh_CN"},     // cut at '-' to "zh"
        ConversionCase{"es-419", "es_ES"},      // cut to 5, then at '-'
        ConversionCase{"pt-PT", "pt_BR"},       // cut at '-'
        ConversionCase{"en-US-x-foo", "en_US"}, // cuts find nothing, lower case finds en-us
        ConversionCase{"fr-CA-u-ca", "fr_CA"},  // cut to 5 gives fr-CA, lower case fr-ca
        ConversionCase{"nb_NO.UTF-8", "nb_NO"}, // cut to 7 gives nb_NO.U, to 5 nb_NO
        ConversionCase{"sv_FI", "sv_SE"},       // cut at '_'
        ConversionCase{"ZH_TW", "zh_TW"},       // lower case gives zh_tw
        ConversionCase{"zh-HK", "zh_TW"},       // lower case gives zh-hk
        ConversionCase{"zh_HK", "zh_TW"},       // exact
        // Hong Kong has no lower-case underscore spelling: cut at '_' to "zh".
        ConversionCase{"zh_hk", "zh_CN"}, ConversionCase{"sw", nullptr},
        ConversionCase{"sw-KE", nullptr}, ConversionCase{"", nullptr},
        ConversionCase{"_x", nullptr}, // cut leaves an empty candidate
        ConversionCase{"-", nullptr}, ConversionCase{"xx", nullptr}, ConversionCase{"ar", nullptr},
        ConversionCase{"he-IL", nullptr}),
    // Tags that differ only in '-' and '_' name the same text: the index keeps them apart.
    [](::testing::TestParamInfo<ConversionCase> const &info) {
        return kximtest::testNameOf(info.param.tag) + "_" + std::to_string(info.index);
    });

// The locale rules read the environment; the machine root keeps each test apart.
class OSLocale : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        // Clears the variables that carry language settings, so the language of the machine
        // running the tests cannot decide the result.
        env_.unset("LANGUAGE").unset("LC_ALL").unset("LC_MESSAGES").unset("LANG");
    }
    // The argument is what the output holds before the call, because the lookup treats an empty
    // text differently from a filled one. The call is expected to succeed in either case.
    std::string locale(std::string out = std::string()) {
        EXPECT_TRUE(ZOLTUtils::LocalizationUtils::GetOSLocale(out));
        return out;
    }
    ScopedEnvironment env_;
};

TEST_F(OSLocale, FirstMatchingPreferredLanguageWins) {
    // "sw" has no code and is skipped, "de" matches and ends the search, so "fr" has no effect.
    env_.set("LANGUAGE", "sw:de:fr");
    EXPECT_EQ(locale(), "de_DE");
    env_.set("LANGUAGE", "en_GB");
    EXPECT_EQ(locale(), "en_GB");
}

TEST_F(OSLocale, FallsBackToLocaleVariablesThenEnglish) {
    EXPECT_EQ(locale(), "en_US");
    env_.set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(locale(), "ja_JP");
    // LANG is still set to Japanese here. LC_ALL takes precedence, and since "C" names no language
    // the result is English.
    env_.set("LC_ALL", "C");
    EXPECT_EQ(locale(), "en_US");
}

TEST_F(OSLocale, NoMatchKeepsANonEmptyOutText) {
    env_.set("LANGUAGE", "sw");
    // English is filled in only when the output is empty; the next line shows that a text already
    // there stays.
    EXPECT_EQ(locale(), "en_US");
    EXPECT_EQ(locale("xx_YY"), "xx_YY");
    // A hit replaces whatever out held.
    env_.set("LANGUAGE", "it");
    EXPECT_EQ(locale("xx_YY"), "it_IT");
}

// The languages go into LANGUAGE and the current locale into LANG, so preference and region can be
// varied separately.
struct ArabicCase {
    char const *languages;
    char const *currentLocale;
    char const *code;
};

void PrintTo(ArabicCase const &c, std::ostream *out) {
    *out << "LANGUAGE " << c.languages << " LANG " << c.currentLocale << " to " << c.code;
}

// Takes the parameter interface instead of TestWithParam, because OSLocale already brings in the
// test base class and a second copy of it would be ambiguous.
class OSLocaleArabic : public OSLocale, public ::testing::WithParamInterface<ArabicCase> {};

TEST_P(OSLocaleArabic, AppliesTheArabicAndHebrewRules) {
    ArabicCase const &c = GetParam();
    env_.set("LANGUAGE", c.languages);
    env_.set("LANG", c.currentLocale);
    EXPECT_EQ(locale(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OSLocaleArabic,
    ::testing::Values(ArabicCase{"ar", "ar_MA.UTF-8", "fr_MA"},
                      ArabicCase{"ar", "ar_DZ.UTF-8", "fr_MA"}, ArabicCase{"AR", "ar_tn", "fr_MA"},
                      ArabicCase{"ar", "ar_SA.UTF-8", "en_AE"},
                      ArabicCase{"ar", "fr_FR.UTF-8", "en_AE"},
                      ArabicCase{"ar_SA:de", "ar_SA.UTF-8", "de_DE"}, // ar-SA is not "ar"
                      ArabicCase{"he", "he_IL.UTF-8", "en_IL"},
                      ArabicCase{"HE:de", "de_DE.UTF-8", "en_IL"},
                      ArabicCase{"he_IL:fr", "he_IL.UTF-8", "fr_FR"},
                      ArabicCase{"de:ar", "ar_MA.UTF-8", "de_DE"}),
    [](::testing::TestParamInfo<ArabicCase> const &info) {
        return kximtest::testNameOf(info.param.languages) + "_in_" +
               kximtest::testNameOf(info.param.currentLocale);
    });

TEST(LanguageTableConcurrency, ConcurrentFirstCallersSeeTheWholeTable) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes to its own element and no lock is needed.
    std::vector<std::size_t> sizes(8, 0);
    std::vector<std::string> codes(8);
    for (std::size_t i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            sizes[i] = GetOrvekLanguageConversionTable().size();
            Convert1766ToOrvekLanguage("zh-Hant-TW", codes[i]);
        });
    }
    // All threads have to be finished before the results are read below.
    for (auto &t : threads)
        t.join();
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sizes[i], 122u);
        EXPECT_EQ(codes[i], "zh_TW");
    }
}

} // namespace
