// Base64 decoding of arbitrary text, and encoding of arbitrary bytes read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::string out;
    StringUtils::DecodeBase64Data(text.c_str(), 1, out);
    unsigned char* bytes = nullptr;
    int length = 0;
    // The buffer form must agree with the string form above in length and bytes. The comparison is
    // skipped at length 0, when there may be no buffer to read.
    if (StringUtils::DecodeBase64Data(text.c_str(), 1, &bytes, length)) {
        if (static_cast<size_t>(length) != out.size() ||
            (length > 0 && std::memcmp(bytes, out.data(), out.size()) != 0)) {
            std::abort();
        }
    }
    // Still null if the decoder set nothing, which delete[] accepts.
    delete[] bytes;

    // At most 65535 bytes, so the cast to int cannot overflow.
    if (size > 0 && size < 0x10000) {
        std::string encoded;
        if (!StringUtils::EncodeDataInBase64(text.data(), static_cast<int>(size), encoded)) {
            std::abort();
        }
        std::string back;
        if (!StringUtils::DecodeBase64Data(encoded.c_str(), 1, back) || back != text) {
            std::abort();
        }
    }
    // Works on a copy because the conversion changes its argument.
    std::string guid = text;
    StringUtils::GUIDToBase64(guid);
    return 0;
}
