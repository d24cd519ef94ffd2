// ZOLTUtils::TokenResolver: expands folder tokens such as "[Library]" or "[Temp]" in a text.
// It knows nineteen built-in names (platform folders or further tokens), accepts values added
// by its user and caches every value it resolved, already expanded. Names are case-sensitive.
//
// Nothing fails loudly: a name without a value leaves its token in the text, a close
// delimiter without an open one stays, and an expansion always ends: at most 30 close
// delimiters are examined per run, counted afresh after a close delimiter that has no open one
// before it; once such a delimiter has renewed the count after a replacement, the run also
// stops after 900 replacements or 1 MiB of growth. A resolver is used by one thread at a time.
#pragma once

#include <map>
#include <string>

namespace ZOLTUtils {

class TokenResolver {
public:
    TokenResolver(bool flag, char openDelimiter, char closeDelimiter);
    ~TokenResolver();

    // The text with its tokens expanded, innermost first.
    std::string ResolveToken(std::string const &text);
    // The cached value, else the built-in one (which is then cached in resolved form while
    // this first call hands back the unexpanded value). False when the name has none.
    bool GetTokenValue(std::string const &name, std::string &value);
    // Stores the value, expanded, replacing any earlier one (also a built-in).
    void AddTokenValue(std::string const &name, std::string const &value);
    // The built-in value of the name (value emptied first). False for other names and for the
    // three folder look-ups when the platform has no such folder.
    bool ComputeTokenValue(std::string const &name, std::string &value);

private:
    std::map<std::string, std::string> tokenValues;
    char openDelimiter;
    char closeDelimiter;
    bool flag; // stored, never read
};

} // namespace ZOLTUtils
