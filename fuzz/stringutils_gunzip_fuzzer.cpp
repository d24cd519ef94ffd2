// Inflation of arbitrary bytes as gzip.
#include <cstdint>
#include <string>

#include "utils/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::string out;
    StringUtils::GunzipString(std::string(reinterpret_cast<char const*>(data), size), out);
    // A small limit so that the limit path is reached often.
    StringUtils::internal::GunzipBytes(data, size, out, 4096);
    return 0;
}
