// Search and replace by regular expression (Boost.Regex, Perl syntax).
#include "utils/StringUtils.h"

#include <exception>

#include <boost/regex.hpp>

namespace StringUtils {

namespace {
boost::regex compile(std::string const& pattern, bool caseSensitive) {
    boost::regex::flag_type flags = boost::regex::perl;
    if (!caseSensitive) flags |= boost::regex::icase;
    return boost::regex(pattern, flags);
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
