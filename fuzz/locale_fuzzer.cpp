// Locale codes: one language tag mapped to a product locale code, and the user's preferred
// languages, read from the locale variables of the environment, turned into one. A code
// that comes out is always one of the table's (or of the three special rules, or the
// fallback), and a tag that maps to nothing leaves the text it was given.
//
// Input: part 0 the tag; parts 1 to 4 the values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG,
// each unset when the input has no such part.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Locale.h"
#include "utils/LocalizationUtils.h"

namespace {

std::set<std::string> const& codes() {
    static std::set<std::string> const all = [] {
        std::set<std::string> values;
        for (auto const& entry : GetOrvekLanguageConversionTable())
            values.insert(entry.second);
        return values;
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    std::string const& tag = fuzz::part(parts, 0);
    std::string out = "untouched";
    if (Convert1766ToOrvekLanguage(tag, out))
        FUZZ_CHECK(codes().count(out) == 1, "a tag maps to a code of the table", fuzz::quoted(out));
    else
        FUZZ_CHECK(out == "untouched", "a tag without a code leaves the text untouched");

    static char const* const variables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (i + 1 < parts.size())
            ::setenv(variables[i], parts[i + 1].c_str(), 1);
        else
            ::unsetenv(variables[i]);
    }
    for (std::string const& language : platform::preferredLanguages())
        FUZZ_CHECK(!language.empty(), "a preferred language is a tag");
    platform::currentLocaleIdentifier();
    platform::languageTagFromLocaleName(tag);

    static std::set<std::string> const special = {"fr_MA", "en_AE", "en_IL", "en_US"};
    std::string locale;
    FUZZ_CHECK(ZOLTUtils::LocalizationUtils::GetOSLocale(locale), "GetOSLocale answers true");
    FUZZ_CHECK(codes().count(locale) == 1 || special.count(locale) == 1,
               "the user's locale is a product code", fuzz::quoted(locale));
    std::string kept = "kept";
    ZOLTUtils::LocalizationUtils::GetOSLocale(kept);
    FUZZ_CHECK(kept == "kept" || kept == locale, "a set text is kept or replaced by the code");
    return 0;
}
