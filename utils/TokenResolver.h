// ZOLTUtils::TokenResolver: expands folder tokens such as "[Library]" or "[Temp]" in a text.
// It knows nineteen built-in names (platform folders or further tokens), accepts values added
// by its user and caches every value it resolved, already expanded. Names are case-sensitive.
//
// Nothing fails loudly: a name without a value leaves its token in the text, a close
// delimiter without an open one stays, and an expansion always ends: at most 30 close
// delimiters are examined per run, counted afresh after a close delimiter that has no open one
// before it, and a value is resolved once, never through itself: the tokens that a stored
// (already expanded) value brings in stay as they are, a built-in value as computed is expanded
// except for its own token, and while it is resolved for the cache its own name has none (so a
// machine root such as ".../r[Library]" stays literal). The cost grows linearly with the text
// and with the replacements. A resolver is used by one thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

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
    // ResolveToken and GetTokenValue while the built-in values of the names in `resolving`
    // are being resolved for the cache: those names have no value meanwhile. `stored` tells
    // whether the value came from the cache.
    std::string resolveExcept(std::string const &text, std::vector<std::string> const &resolving);
    bool tokenValueExcept(std::string const &name, std::string &value,
                          std::vector<std::string> const &resolving, bool *stored = nullptr);

    std::map<std::string, std::string> tokenValues;
    char openDelimiter;
    char closeDelimiter;
    bool flag; // stored, never read
};

} // namespace ZOLTUtils
