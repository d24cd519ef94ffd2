// Number texts and parsing, printf-style formatting, the bounded copy and error texts.
#include "utils/StringUtils.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/ZOLTUtils.h"

namespace StringUtils {

namespace {

char const kComponent[] = "StringUtils";

// snprintf into a std::string of exactly the needed size, so that no value is cut
// ("%f" of 1e300 alone has 308 characters).
template <typename Value>
std::string formatNumber(char const* format, Value value) {
    char small[64];
    int length = std::snprintf(small, sizeof small, format, value);
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, length);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// GNU strerror_r returns the message (possibly a static text), the XSI form fills the
// buffer; both are thread-safe, unlike strerror.
char const* messageOf(char const* result, char const*) { return result; }
[[maybe_unused]] char const* messageOf(int result, char const* buffer) {
    return result == 0 ? buffer : "Unknown error";
}

} // namespace

bool IntToNativeString(int value, std::string& out, void*) {
    out = formatNumber("%d", value);
    return true;
}

std::string IntToNativeString(int value) { return formatNumber("%d", value); }

std::string IntToUTF8(int value) { return formatNumber("%d", value); }

bool LongToNativeString(long long value, std::string& out) {
    out = formatNumber("%lld", value);
    return true;
}

std::string LongToUTF8(long value) { return formatNumber("%ld", value); }

bool DoubleToNativeString(double value, std::string& out) {
    out = formatNumber("%f", value);
    return true;
}

bool PtrToNativeStr(void const* pointer, std::string& out, void*) {
    // glibc writes "(nil)" for "%p" of the null pointer; the texts are meant to be "0x" and
    // lower-case hexadecimal in every case, which NativeStrToPtr reads back.
    out = formatNumber("0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return true;
}

// atoi and atoll have undefined behaviour for values out of range; strtol and strtoll read
// the same texts and define it. The int forms keep atoi's glibc result (the long truncated).
int UTF8ToInt(std::string const& text, void*) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

int NativeStringToInt(std::string const& text, void*) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

long long UTF8ToLong(std::string const& text, void*) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

long long NativeStringToLong(std::string const& text, void*) {
    if (text.empty()) return 0;
    // Only the very first two characters select hexadecimal; strtoll then accepts the
    // prefix itself, stops at the first character that cannot continue the number and
    // saturates out-of-range values, as stream extraction does.
    bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    return std::strtoll(text.c_str(), nullptr, hex ? 16 : 10);
}

void* NativeStrToPtr(std::string const& text, void*) {
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return reinterpret_cast<void*>(
            static_cast<std::intptr_t>(std::strtoll(text.c_str(), nullptr, 10)));
    }
    void* pointer = nullptr;
    if (std::sscanf(text.c_str(), "%p", &pointer) != 1) pointer = nullptr;
    return pointer;
}

std::string StdStringFromStringWithFormat(char const* format, ...) {
    char buffer[4096];
    buffer[0] = '\0';
    if (!format) return std::string();
    va_list values;
    va_start(values, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, values);
    va_end(values);
    if (length < 0) return std::string();
    return std::string(buffer);
}

bool StringCopy(char* dst, int dstSize, char const* src, int srcLength, void* logger) {
    if (!dst || !src) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent, "srcPtr or dstPtr is NULL");
        return false;
    }
    if (dstSize <= 0 || srcLength == 0) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent,
                                     "destination or source length is zero");
        return false;
    }
    std::size_t size = static_cast<std::size_t>(dstSize);
    std::size_t length = std::strlen(src);
    std::size_t copied = length < size ? length : size - 1;
    std::memcpy(dst, src, copied);
    dst[copied] = '\0';
    if (length < size) return true;
    ZOLTUtils::LogUtilityMessage(logger, 40, kComponent,
                                 "Failed to Copy SrcStr to DestStr, error: destination buffer "
                                 "is small");
    return false;
}

std::string GetLastErrorString(int errorNumber) {
    int number = errorNumber == -1 ? errno : errorNumber;
    char buffer[256];
    buffer[0] = '\0';
    char const* message = messageOf(strerror_r(number, buffer, sizeof buffer), buffer);
    return "Error " + IntToNativeString(number) + " " + message;
}

} // namespace StringUtils
