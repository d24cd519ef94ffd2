/*
 * Checks how LANGUAGE, LC_ALL, LC_MESSAGES and LANG become a list of language tags and a locale
 * identifier. The fixture clears all four before each test, so the settings of the machine have no
 * influence. Tags are written with a hyphen, as in en-US, while identifiers keep the underscore,
 * as in ar_MA.
 */
#include "platform/Locale.h"

#include <gtest/gtest.h>

#include "support/ScopedEnvironment.h"

namespace {

class PlatformLocale : public ::testing::Test {
protected:
    void SetUp() override {
        env_.unset("LANGUAGE").unset("LC_ALL").unset("LC_MESSAGES").unset("LANG");
    }
    kximtest::ScopedEnvironment env_;
};

TEST_F(PlatformLocale, LanguageListComesFirstInItsOrder) {
    // Codeset and modifier are cut off, and the empty entry and C are left out, so five entries
    // shrink to three. LANG adds nothing once LANGUAGE has given a result.
    env_.set("LANGUAGE", "de_AT.UTF-8:fr::C:pt_BR@euro").set("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(platform::preferredLanguages(), (std::vector<std::string>{"de-AT", "fr", "pt-BR"}));
}

TEST_F(PlatformLocale, WithoutLanguageTheFirstSetLocaleVariableCounts) {
    EXPECT_TRUE(platform::preferredLanguages().empty());
    // The variables are set from weakest to strongest, and each new one must win over those still
    // set.
    env_.set("LANG", "en_US.UTF-8");
    EXPECT_EQ(platform::preferredLanguages(), std::vector<std::string>{"en-US"});
    env_.set("LC_MESSAGES", "fr_CA.UTF-8");
    EXPECT_EQ(platform::preferredLanguages(), std::vector<std::string>{"fr-CA"});
    env_.set("LC_ALL", "it_IT");
    EXPECT_EQ(platform::preferredLanguages(), std::vector<std::string>{"it-IT"});
    // A LANGUAGE naming only the POSIX locale says nothing.
    env_.set("LANGUAGE", "C");
    EXPECT_EQ(platform::preferredLanguages(), std::vector<std::string>{"it-IT"});
    // POSIX in LC_ALL ends the search with an empty list; fr_CA in LC_MESSAGES is not used
    // instead.
    env_.set("LC_ALL", "POSIX");
    EXPECT_TRUE(platform::preferredLanguages().empty());
}

TEST_F(PlatformLocale, CurrentLocaleDropsCodesetAndModifier) {
    EXPECT_EQ(platform::currentLocaleIdentifier(), "en_US_POSIX");
    env_.set("LANG", "ar_MA.UTF-8");
    EXPECT_EQ(platform::currentLocaleIdentifier(), "ar_MA");
    env_.set("LC_ALL", "sr_RS.UTF-8@latin");
    EXPECT_EQ(platform::currentLocaleIdentifier(), "sr_RS");
    env_.set("LC_ALL", "C.UTF-8");
    EXPECT_EQ(platform::currentLocaleIdentifier(), "en_US_POSIX");
}

TEST(PlatformLocaleTag, ConvertsLocaleNames) {
    EXPECT_EQ(platform::languageTagFromLocaleName("en_US.UTF-8"), "en-US");
    EXPECT_EQ(platform::languageTagFromLocaleName("de"), "de");
    EXPECT_EQ(platform::languageTagFromLocaleName("C"), "");
    EXPECT_EQ(platform::languageTagFromLocaleName("POSIX"), "");
    EXPECT_EQ(platform::languageTagFromLocaleName(""), "");
    EXPECT_EQ(platform::languageTagFromLocaleName(".UTF-8"), "");
}

} // namespace
