// StringUtils: the utilities' text functions: native/UTF-8 conversions and the composed
// Unicode form, number texts and parsing, printf-style formatting into std::string, a
// bounded C-string copy, system error texts, editing (replace, split, join, trim, case),
// GUIDs, Base64, URL percent escapes and query parameters, in-memory gzip inflation,
// dotted version numbers and regular expressions (Boost.Regex, Perl syntax).
// Error contract: text is UTF-8 bytes in std::string throughout (the native form is the same
// bytes). Operations that return bool return false on failure and then leave their output
// arguments untouched (GunzipString alone has already emptied its output); the parsers never
// fail and give 0 for a text without a number. Nothing here throws on bad input. A `void*
// logger` argument is a zolt::AbstractLogger (may be null) used by the utilities' logging
// rule (see utils/ZOLTUtils.h) with the component "StringUtils"; operations that do not
// report anything ignore it. No operation keeps mutable state or takes a lock, so all may run
// on any thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/PackageVersion.h"

namespace StringUtils {

// ---- native and UTF-8 forms ----
// Copies; a null C string gives an empty text. All return true.
bool NativeToUTF8(char const* text, std::string& out, void* logger = nullptr);
bool NativeToUTF8(std::string const& text, std::string& out, void* logger = nullptr);
std::string NativeToUTF8(std::string const& text, void* logger = nullptr);
bool UTF8ToNative(char const* text, std::string& out, void* logger = nullptr);
bool UTF8ToNative(std::string const& text, std::string& out, void* logger = nullptr);
std::string UTF8ToNative(std::string const& text, void* logger = nullptr);

// out := the text in Unicode Normalization Form C. A null C string gives an empty text and
// true; bytes that are not valid UTF-8 give false with out unchanged.
bool UTF8ToNFCNative(char const* text, std::string& out, void* logger = nullptr);
bool UTF8ToNFCNative(std::string const& text, std::string& out, void* logger = nullptr);

// ---- number texts ----
// What printf writes for "%d", "%lld", "%ld", "%f" (complete for every finite value) and
// "%p" ("0x" and lower-case hexadecimal; the null pointer is "0x0"). All return true.
bool IntToNativeString(int value, std::string& out, void* logger = nullptr);
std::string IntToNativeString(int value);
std::string IntToUTF8(int value);
bool LongToNativeString(long long value, std::string& out);
std::string LongToUTF8(long value);
bool DoubleToNativeString(double value, std::string& out);
bool PtrToNativeStr(void const* pointer, std::string& out, void* logger = nullptr);

// ---- texts to numbers ----
// atoi / atoll of the text: decimal, leading blanks and a sign accepted, reading stops at
// the first other character, no digits give 0.
int UTF8ToInt(std::string const& text, void* logger = nullptr);
int NativeStringToInt(std::string const& text, void* logger = nullptr);
long long UTF8ToLong(std::string const& text, void* logger = nullptr);
// Decimal, or hexadecimal when the very first two characters are "0x" or "0X"; out-of-range
// values give the largest or smallest signed 64-bit value.
long long NativeStringToLong(std::string const& text, void* logger = nullptr);
// Reads back what PtrToNativeStr wrote; a text not starting with "0x"/"0X" is a decimal
// number (atoll); an unreadable text gives the null pointer.
void* NativeStrToPtr(std::string const& text, void* logger = nullptr);

// ---- formatting, copying, error texts ----
// The printf-style expansion, cut silently to its first 4095 bytes.
std::string StdStringFromStringWithFormat(char const* format, ...)
    __attribute__((format(printf, 1, 2)));
// Copies the NUL-terminated source into the destination of dstSize bytes with strlcpy
// semantics (always terminated). srcLength is only tested for zero. False, with a warning,
// for a null pointer, a size or length of zero or less, or a source that had to be cut.
bool StringCopy(char* dst, int dstSize, char const* src, int srcLength, void* logger = nullptr);
// "Error <n> <message>"; -1 stands for the calling thread's errno.
std::string GetLastErrorString(int errorNumber);

// ---- editing ----
// Every occurrence of `search` replaced by `replacement`, left to right; inserted text is
// never searched again. An empty search text changes nothing.
void Replace(std::string& text, std::string const& search, std::string const& replacement);

template <typename CharT>
std::basic_string<CharT> StringFindAndReplace(std::basic_string<CharT> const& text,
                                              std::basic_string<CharT> const& search,
                                              std::basic_string<CharT> const& replacement) {
    std::basic_string<CharT> result(text);
    if (search.empty()) return result;
    typename std::basic_string<CharT>::size_type position = 0;
    while ((position = result.find(search, position)) != std::basic_string<CharT>::npos) {
        result.replace(position, search.size(), replacement);
        position += replacement.size();
    }
    return result;
}

// Clears the list, then fills it with the fields between occurrences of the delimiter
// (empty fields kept). An empty text gives no field; an empty delimiter the whole text.
// Returns the number of fields.
int SplitStrings(std::vector<std::string>& list, std::string const& text,
                 std::string const& delimiter);
// Appends the text to the list and splits its last element again and again on the first
// delimiter (in list order) that leaves a non-empty rest. Returns the number of elements
// appended.
int SplitStrings(std::vector<std::string>& list, std::string const& text,
                 std::vector<std::string> const& delimiters);
std::string CombineStrings(std::vector<std::string> const& list, std::string const& separator);
// Without the leading and trailing bytes that occur in `set`.
std::string Trim(std::string const& text, std::string const& set);
// ASCII letters only; bytes of multi-byte UTF-8 characters are untouched.
std::string ToLower(std::string const& text);
std::string ToUpper(std::string const& text);
// True when some character, read as unsigned 32 bits, is 256 or more.
bool IsMultiByte(std::wstring const& text);
// Appends "," (when the list is not empty) and the value quoted in "'" with "'" doubled.
std::string& AppendQuotedString(std::string& list, std::string const& value);

// ---- encodings ----
// out := a new GUID: 36 upper-case hexadecimal digits and dashes (8-4-4-4-12), no braces.
bool GUIDString(std::string& out);
// Replaces a GUID text (braces and dashes allowed) by its 22-character URL-safe Base64 form;
// false, text unchanged, when nothing is left to encode.
bool GUIDToBase64(std::string& guid, void* logger = nullptr);
// Appends the Base64 text of the bytes to out (out is not cleared).
bool EncodeDataInBase64(char const* data, int length, std::string& out, void* logger = nullptr);
// The text is read up to its NUL; length only has to be nonzero. out := the decoded bytes.
bool DecodeBase64Data(char const* text, int length, std::string& out, void* logger = nullptr);
// dataLength := the number of decoded bytes; when data is not null and there is at least one
// byte, *data := a new[] array holding them (release it with delete[]).
bool DecodeBase64Data(char const* text, int length, unsigned char** data, int& dataLength,
                      void* logger = nullptr);

// Percent-escapes, in place, every byte but ASCII letters, digits and -_.!~*'(); the text
// (up to its first NUL) must be valid UTF-8.
bool GetURLEncodedString(std::string& text);
// Replaces every percent escape in place ("+" stays); a decoded NUL (%00) ends the text.
// False, text unchanged, for a text or a result that is not valid UTF-8 and for a "%" not
// followed by two hexadecimal digits.
bool GetURLDecodedString(std::string& text);
// Adds name=value pairs of the query (after the first "?", split on "&") to the map; a name
// given twice keeps its last value. False only for an empty URL.
bool GetURLQueryParamsList(std::string const& url, std::map<std::string, std::string>& params);
// out := the inflated bytes of the first member of a gzip stream; false, out empty, for a
// corrupt or truncated stream, an input of 4 GiB or more, or an output beyond 4 GiB - 1.
bool GunzipString(std::string const& compressed, std::string& out);

// ---- versions ----
// Fields get atoi of the dotted parts (at most five); fields without a part keep their
// values. Always true.
bool GetPackageVersionFromPackageVersionString(std::string const& text, PackageVersion& version);
// "first.second.third.fourth.fifth" in decimal. Always true.
bool GetPackageVersionStringFromPackageVersion(PackageVersion const& version, std::string& out);
// -1, 0 or 1, field by field.
int ComparePackageVersion(PackageVersion const& a, PackageVersion const& b);
// -1, 0 or 1 over GetVersionAsArray of both texts; with equal common parts the longer list
// is the higher version (1.2 < 1.2.0).
int CompareNumericalVersionStrings(std::string const& a, std::string b);

// ---- regular expressions ----
// Perl syntax over the bytes of the text; case-insensitive when caseSensitive is false.
// A pattern that cannot be compiled or that the engine gives up on gives false / "".
bool MatchRegularExpression(std::string const& text, std::string const& pattern,
                            bool caseSensitive);
std::string ReplaceRegularExpression(std::string const& text, std::string const& pattern,
                                     std::string const& replacement, bool caseSensitive);

namespace internal {
// The inflation of GunzipString over a byte range, with the output limit as a parameter so
// that the size guards can be tried without 4 GiB of data. Inputs of 4 GiB or more are
// refused before a byte is read, and so is output beyond outputLimit.
bool GunzipBytes(unsigned char const* data, std::size_t size, std::string& out,
                 std::size_t outputLimit);
} // namespace internal

} // namespace StringUtils

// The dotted parts of a version text as numbers (NativeStringToLong: decimal or "0x"
// hexadecimal; no number gives 0), one per part; an empty text gives an empty list.
std::vector<long long> GetVersionAsArray(std::string const& text);

// ---- Base64 templates ----
// The RFC 4648 alphabet; "=" is the pad character.
inline constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the Base64 text of [begin, end) to out and returns out after the last character.
template <typename InputIt, typename OutputIt>
OutputIt Base64Encode(InputIt begin, InputIt end, OutputIt out) {
    while (begin != end) {
        unsigned int group[3] = {0, 0, 0};
        int count = 0;
        while (count < 3 && begin != end) {
            group[count++] = static_cast<unsigned char>(*begin);
            ++begin;
        }
        unsigned int bits = (group[0] << 16) | (group[1] << 8) | group[2];
        *out++ = base64Alphabet[(bits >> 18) & 0x3F];
        *out++ = base64Alphabet[(bits >> 12) & 0x3F];
        *out++ = count > 1 ? base64Alphabet[(bits >> 6) & 0x3F] : '=';
        *out++ = count > 2 ? base64Alphabet[bits & 0x3F] : '=';
    }
    return out;
}

namespace StringUtils {
namespace internal {
// The decoding table: values of the alphabet's characters for the codes 0 to 122 ("z");
// every other entry, "=" among them, is 0.
struct Base64CodeTable {
    int value[123];
};
inline Base64CodeTable makeBase64CodeTable() {
    Base64CodeTable table{};
    for (int i = 0; i < 64; ++i) table.value[static_cast<unsigned char>(base64Alphabet[i])] = i;
    return table;
}
} // namespace internal
} // namespace StringUtils

// Decodes Base64 from [begin, end) to out; ok tells whether the whole input decoded. Bytes
// other than "+" and "/" to "z" are skipped; groups of four are decoded one after another,
// so padded texts joined together decode one after another. Bytes decoded before a failure
// have already been written to out.
template <typename InputIt, typename OutputIt>
OutputIt Base64Decode(InputIt begin, InputIt end, OutputIt out, bool& ok) {
    // One table per instantiation, filled once; a function-local static is initialised
    // exactly once even when two threads decode at the same time, and is only read afterwards.
    static const StringUtils::internal::Base64CodeTable base64Code =
        StringUtils::internal::makeBase64CodeTable();
    ok = true;
    for (;;) {
        unsigned char group[4];
        int count = 0;
        while (count < 4 && begin != end) {
            unsigned char c = static_cast<unsigned char>(*begin);
            ++begin;
            if (c == '+' || (c >= '/' && c <= 'z')) group[count++] = c;
        }
        if (count == 0) return out;
        if (count < 4 || group[0] == '=' || group[1] == '=') {
            ok = false;
            return out;
        }
        int bytes = 3;
        if (group[2] == '=') {
            if (group[3] != '=') {
                ok = false;
                return out;
            }
            bytes = 1;
        } else if (group[3] == '=') {
            bytes = 2;
        }
        unsigned long bits = (static_cast<unsigned long>(base64Code.value[group[0]]) << 18) |
                             (static_cast<unsigned long>(base64Code.value[group[1]]) << 12) |
                             (static_cast<unsigned long>(base64Code.value[group[2]]) << 6) |
                             static_cast<unsigned long>(base64Code.value[group[3]]);
        *out++ = static_cast<unsigned char>((bits >> 16) & 0xFF);
        if (bytes > 1) *out++ = static_cast<unsigned char>((bits >> 8) & 0xFF);
        if (bytes > 2) *out++ = static_cast<unsigned char>(bits & 0xFF);
    }
}
