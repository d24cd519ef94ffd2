// Percent escapes for URLs and the query parameters of a URL.
#include "utils/StringUtils.h"

#include <cstring>

#include "platform/Unicode.h"

namespace StringUtils {

namespace {

// Every reserved character of RFC 2396 is escaped as well, so what stays is the unreserved
// set: letters, digits and the marks.
bool staysUnescaped(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("-_.!~*'()", c) != nullptr && c != '\0';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

bool GetURLEncodedString(std::string& text) {
    // The text is taken as a C string, as the conversion to a platform string did.
    std::size_t length = std::strlen(text.c_str());
    if (!platform::isValidUTF8(text.data(), length)) return false;
    static char const kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (staysUnescaped(c)) {
            escaped.push_back(static_cast<char>(c));
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[c >> 4]);
            escaped.push_back(kHex[c & 0x0F]);
        }
    }
    text = std::move(escaped);
    return true;
}

bool GetURLDecodedString(std::string& text) {
    if (text.empty()) return true;
    std::size_t length = std::strlen(text.c_str());
    if (!platform::isValidUTF8(text.data(), length)) return false;
    std::string decoded;
    decoded.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // A "%" without two hexadecimal digits is no escape the platform would replace: it
        // gives no result at all, and so false here.
        int high = i + 1 < length ? hexValue(text[i + 1]) : -1;
        int low = i + 2 < length ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The escaped bytes must form UTF-8 again, all of them. The result is a C string: a
    // decoded NUL ends it, so the text and its c_str() never disagree about where it stops
    // (a check on "name%00.txt" cannot pass while a file call sees only "name").
    if (!platform::isValidUTF8(decoded.data(), decoded.size())) return false;
    decoded.resize(std::strlen(decoded.c_str()));
    text = std::move(decoded);
    return true;
}

bool GetURLQueryParamsList(std::string const& url, std::map<std::string, std::string>& params) {
    if (url.empty()) return false;
    std::string::size_type question = url.find('?');
    if (question == std::string::npos) return true;
    std::vector<std::string> pieces;
    SplitStrings(pieces, url.substr(question + 1), std::string("&"));
    std::vector<std::string> fields;
    for (std::string const& piece : pieces) {
        SplitStrings(fields, piece, std::string("="));
        if (fields.size() >= 2) params[fields[0]] = fields[1];
    }
    return true;
}

} // namespace StringUtils
