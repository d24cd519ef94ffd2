// Native/UTF-8 conversions, the composed Unicode form and the editing functions.
#include "utils/StringUtils.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/Unicode.h"

namespace StringUtils {

// The native form of a text is its UTF-8 form: every conversion copies the bytes.
bool NativeToUTF8(char const* text, std::string& out, void*) {
    out = text ? text : "";
    return true;
}

bool NativeToUTF8(std::string const& text, std::string& out, void*) {
    out = text;
    return true;
}

std::string NativeToUTF8(std::string const& text, void*) { return text; }

bool UTF8ToNative(char const* text, std::string& out, void* logger) {
    return NativeToUTF8(text, out, logger);
}

bool UTF8ToNative(std::string const& text, std::string& out, void* logger) {
    return NativeToUTF8(text, out, logger);
}

std::string UTF8ToNative(std::string const& text, void* logger) {
    return NativeToUTF8(text, logger);
}

// Foundation makes no string from a null pointer or from bytes that are not UTF-8. Here a
// null text is the empty text (as for the other conversions), and invalid bytes give false
// with out unchanged, so a caller never receives a half-converted or replaced text.
bool UTF8ToNFCNative(char const* text, std::string& out, void*) {
    if (!text) {
        out.clear();
        return true;
    }
    return platform::toNFC(text, std::strlen(text), out);
}

// Foundation makes the string from the text's C string, so an embedded NUL ends the text here
// as it ends it for the pointer form.
bool UTF8ToNFCNative(std::string const& text, std::string& out, void*) {
    return platform::toNFC(text.c_str(), std::strlen(text.c_str()), out);
}

void Replace(std::string& text, std::string const& search, std::string const& replacement) {
    if (search.empty()) return;
    std::string::size_type position = 0;
    while ((position = text.find(search, position)) != std::string::npos) {
        text.replace(position, search.size(), replacement);
        position += replacement.size();
    }
}

int SplitStrings(std::vector<std::string>& list, std::string const& text,
                 std::string const& delimiter) {
    list.clear();
    if (text.empty()) return 0;
    if (delimiter.empty()) {
        list.push_back(text);
        return 1;
    }
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type found = text.find(delimiter, start);
        if (found == std::string::npos) {
            list.push_back(text.substr(start));
            break;
        }
        list.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    return static_cast<int>(list.size());
}

int SplitStrings(std::vector<std::string>& list, std::string const& text,
                 std::vector<std::string> const& delimiters) {
    std::size_t before = list.size();
    list.push_back(text);
    bool split;
    do {
        split = false;
        std::string const piece = list.back();
        for (std::string const& delimiter : delimiters) {
            if (delimiter.empty()) continue;
            std::string::size_type found = piece.find(delimiter);
            if (found == std::string::npos) continue;
            // Only the last element is split again; a delimiter that ends the piece leaves
            // no empty field, and the next delimiter is still searched in the whole piece.
            list.back() = piece.substr(0, found);
            std::string rest = piece.substr(found + delimiter.size());
            if (!rest.empty()) {
                list.push_back(std::move(rest));
                split = true;
                break;
            }
        }
    } while (split);
    return static_cast<int>(list.size() - before);
}

std::string CombineStrings(std::vector<std::string> const& list, std::string const& separator) {
    std::string result;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) result += separator;
        result += list[i];
    }
    return result;
}

std::string Trim(std::string const& text, std::string const& set) {
    if (text.empty() || set.empty()) return text;
    std::string::size_type first = text.find_first_not_of(set);
    if (first == std::string::npos) return std::string();
    std::string::size_type last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

namespace {
template <int (*Map)(int)>
std::string mapAscii(std::string const& text) {
    std::string result(text);
    for (char& c : result) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) c = static_cast<char>(Map(byte));
    }
    return result;
}
} // namespace

std::string ToLower(std::string const& text) { return mapAscii<std::tolower>(text); }

std::string ToUpper(std::string const& text) { return mapAscii<std::toupper>(text); }

bool IsMultiByte(std::wstring const& text) {
    for (wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) >= 256) return true;
    }
    return false;
}

std::string& AppendQuotedString(std::string& list, std::string const& value) {
    if (!list.empty()) list += ",";
    list += "'";
    list += StringFindAndReplace<char>(value, "'", "''");
    list += "'";
    return list;
}

} // namespace StringUtils
