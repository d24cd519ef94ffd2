/*
 * Derives language tags and a locale identifier from the environment variables of the C library
 * and gettext. Both public queries fall back on messagesLocaleName and cut codeset and modifier
 * before testing for the POSIX locale, so "C.UTF-8" is treated like "C".
 */
#include "platform/Locale.h"

#include <cstdlib>

namespace platform {

namespace {

// An unset variable and an empty one both give an empty text, so callers treat them alike.
std::string environment(char const *name) {
    char const *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The locale name the C library would use for messages: LC_ALL, then LC_MESSAGES, then LANG.
std::string messagesLocaleName() {
    for (char const *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::string value = environment(name);
        if (!value.empty())
            return value;
    }
    return std::string();
}

// "ll_CC.codeset@modifier" -> "ll_CC".
std::string withoutCodesetAndModifier(std::string const &name) {
    return name.substr(0, name.find_first_of(".@"));
}

bool isPosixLocale(std::string const &name) {
    return name == "C" || name == "POSIX";
}

} // namespace

std::string languageTagFromLocaleName(std::string const &name) {
    std::string tag = withoutCodesetAndModifier(name);
    if (tag.empty() || isPosixLocale(tag))
        return std::string();
    for (char &c : tag) {
        if (c == '_')
            c = '-';
    }
    return tag;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    std::string list = environment("LANGUAGE");
    std::size_t start = 0;
    // For "de:fr_CA.UTF-8" the first pass takes "de" and sets start to 3; the second finds no
    // colon, takes the rest as "fr-CA" and sets start to 15, past the size of 14. Empty entries
    // and "C" give no tag and are skipped.
    while (start <= list.size() && !list.empty()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string tag = languageTagFromLocaleName(list.substr(start, end - start));
        if (!tag.empty())
            languages.push_back(tag);
        start = end + 1;
    }
    // A LANGUAGE that yields no tag, such as "C", falls through to the locale variables.
    if (!languages.empty())
        return languages;
    std::string tag = languageTagFromLocaleName(messagesLocaleName());
    if (!tag.empty())
        languages.push_back(tag);
    return languages;
}

std::string currentLocaleIdentifier() {
    std::string identifier = withoutCodesetAndModifier(messagesLocaleName());
    if (identifier.empty() || isPosixLocale(identifier))
        return "en_US_POSIX";
    return identifier;
}

} // namespace platform
