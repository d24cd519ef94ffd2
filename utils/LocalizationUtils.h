// ZOLTUtils::LocalizationUtils and the language table: turning the user's language
// preferences, or one language tag in the style of RFC 1766 ("en-GB", "zh-Hans-CN",
// "pt_BR"), into one of the maker's 31 product locale codes ("en_US", "fr_CA", "zh_TW").
//
// Error contract: nothing here logs or throws. The table is built once, on first use, under
// a one-time initialisation, and is read-only afterwards; every function may run on any
// thread. Out-parameters are written only on success.
#pragma once

#include <map>
#include <string>

namespace ZOLTUtils {
namespace LocalizationUtils {

// Walks the user's preferred languages in order: "ar" gives "fr_MA" when the current locale
// is ar_DZ, ar_TN or ar_MA, else "en_AE"; "he" gives "en_IL"; any other entry is looked up
// with Convert1766ToOrvekLanguage and the first hit wins. When nothing matched and out is
// empty, out becomes "en_US" (a non-empty out is kept). Always true.
bool GetOSLocale(std::string &out);

} // namespace LocalizationUtils
} // namespace ZOLTUtils

// Maps one language tag to a product locale code, loosening it step by step (the tag as
// given, cut to 7 characters, cut to 5, lower-cased, cut before the first '-' or else '_').
// True on a hit with out set; false leaves out untouched.
bool Convert1766ToOrvekLanguage(std::string const &tag, std::string &out);

// The language table: accepted tag spelling -> product locale code, compared byte by byte.
// Built on the first call; lives until the process ends.
std::map<std::string, std::string> const &GetOrvekLanguageConversionTable();
