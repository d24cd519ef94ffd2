// Search and replace by regular expression (Boost.Regex, Perl syntax).
#include "utils/StringUtils.h"

#include <exception>

#include <boost/regex.hpp>

namespace StringUtils {

namespace {

// Boost.Regex never finishes compiling a possessive repeat followed by a comment group
// ("a++(?#x)b" loops in its parser). A comment group matches nothing, so each one is written
// as the empty group "(?:)" before compiling: what the pattern matches is unchanged. Escapes,
// \Q...\E quotes and bracket expressions are passed over, since "(?#" there is no comment.
std::string withCommentGroupsEmptied(std::string const& pattern) {
    if (pattern.find("(?#") == std::string::npos) return pattern;
    std::string out;
    out.reserve(pattern.size());
    size_t const n = pattern.size();
    bool inClass = false;
    bool quoted = false;
    size_t i = 0;
    while (i < n) {
        char const c = pattern[i];
        if (quoted) {
            if (pattern.compare(i, 2, "\\E") == 0) {
                quoted = false;
                out += "\\E";
                i += 2;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '\\') {
            if (!inClass && pattern.compare(i, 2, "\\Q") == 0) quoted = true;
            size_t const length = i + 1 < n ? 2 : 1;
            out.append(pattern, i, length);
            i += length;
        } else if (inClass) {
            if (c == ']') {
                inClass = false;
            } else if (c == '[' && i + 1 < n &&
                       (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
                size_t const close = pattern.find(std::string{pattern[i + 1], ']'}, i + 2);
                if (close != std::string::npos) {
                    out.append(pattern, i, close + 2 - i);
                    i = close + 2;
                    continue;
                }
            }
            out += c;
            ++i;
        } else if (c == '[') {
            // A "]" right after "[" or "[^" is a member, not the end.
            inClass = true;
            out += c;
            ++i;
            if (i < n && pattern[i] == '^') out += pattern[i++];
            if (i < n && pattern[i] == ']') out += pattern[i++];
        } else if (pattern.compare(i, 3, "(?#") == 0) {
            size_t const close = pattern.find(')', i + 3);
            if (close == std::string::npos) {
                // Unterminated: left to the engine, which takes it to the end of the pattern.
                out.append(pattern, i, std::string::npos);
                break;
            }
            out += "(?:)";
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

boost::regex compile(std::string const& pattern, bool caseSensitive) {
    boost::regex::flag_type flags = boost::regex::perl;
    if (!caseSensitive) flags |= boost::regex::icase;
    return boost::regex(withCommentGroupsEmptied(pattern), flags);
}

} // namespace

// An invalid pattern, or one the engine gives up on (boost stops a match whose work grows
// beyond its complexity bound and throws), ends in the failure result, never in the caller.
bool MatchRegularExpression(std::string const& text, std::string const& pattern,
                            bool caseSensitive) {
    try {
        std::string const subject = NativeToUTF8(text);
        boost::regex const expression = compile(NativeToUTF8(pattern), caseSensitive);
        return boost::regex_search(subject, expression, boost::match_default);
    } catch (std::exception const&) {
        return false;
    }
}

std::string ReplaceRegularExpression(std::string const& text, std::string const& pattern,
                                     std::string const& replacement, bool caseSensitive) {
    try {
        std::string const subject = NativeToUTF8(text);
        std::string const format = NativeToUTF8(replacement);
        boost::regex const expression = compile(NativeToUTF8(pattern), caseSensitive);
        std::string const result = boost::regex_replace(
            subject, expression, format, boost::match_default | boost::format_default);
        return UTF8ToNative(result);
    } catch (std::exception const&) {
        return std::string();
    }
}

} // namespace StringUtils
