// The user's language preferences, standing in for NSLocale `preferredLanguages` and
// `currentLocale`, read from the environment at each call.
//
// Error contract: never fails; an environment that says nothing gives an empty list and the
// identifier "en_US_POSIX" (what a Mac reports for the POSIX locale).
#pragma once

#include <string>
#include <vector>

namespace platform {

// LANGUAGE (colon-separated) when it names anything, else the first set one of LC_ALL,
// LC_MESSAGES, LANG; each entry as a language tag ("en_US.UTF-8" -> "en-US"); "C" and
// "POSIX" give no entry.
std::vector<std::string> preferredLanguages();

// The first set one of LC_ALL, LC_MESSAGES, LANG without its codeset and modifier
// ("ar_MA.UTF-8" -> "ar_MA").
std::string currentLocaleIdentifier();

// One POSIX locale name as a language tag; empty for "C", "POSIX" and empty names.
std::string languageTagFromLocaleName(std::string const &name);

} // namespace platform
