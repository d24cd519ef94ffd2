// Percent escapes and query parameters of arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string decoded = text;
    StringUtils::GetURLDecodedString(decoded);

    std::string encoded = text;
    if (StringUtils::GetURLEncodedString(encoded)) {
        // Whatever was encoded decodes back to the text up to its first NUL.
        std::string back = encoded;
        if (!StringUtils::GetURLDecodedString(back) || back != std::string(text.c_str())) {
            std::abort();
        }
    }
    std::map<std::string, std::string> params;
    StringUtils::GetURLQueryParamsList(text, params);
    return 0;
}
