// Normalisation, splitting, number and version parsing, regular expressions of arbitrary text;
// the two forms of the normalisation agree.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    // Both forms of the conversion read the text up to its first NUL.
    std::string out;
    std::string fromCString;
    bool const converted = StringUtils::UTF8ToNFCNative(text, out);
    bool const convertedCString = StringUtils::UTF8ToNFCNative(text.c_str(), fromCString);
    FUZZ_CHECK(converted == convertedCString && (!converted || out == fromCString),
               "both forms of UTF8ToNFCNative stop at the first NUL", fuzz::quoted(text));

    std::vector<std::string> list;
    StringUtils::SplitStrings(list, text, std::string(","));
    StringUtils::SplitStrings(list, text, std::vector<std::string>{",", ";", ""});
    StringUtils::NativeStringToLong(text);
    StringUtils::NativeStrToPtr(text);
    StringUtils::PackageVersion version{};
    StringUtils::GetPackageVersionFromPackageVersionString(text, version);
    StringUtils::CompareNumericalVersionStrings(text, "1.2.3");

    // The first line is a pattern, the rest the subject.
    std::string::size_type newline = text.find('\n');
    if (newline != std::string::npos && newline < 64) {
        std::string const pattern = text.substr(0, newline);
        std::string const subject = text.substr(newline + 1);
        StringUtils::MatchRegularExpression(subject, pattern, false);
        StringUtils::ReplaceRegularExpression(subject, pattern, "[$&]", true);
    }
    return 0;
}
