#include "platform/Unicode.h"

#include <cstdlib>

#include <utf8proc.h>

namespace platform {

bool isValidUTF8(char const* bytes, std::size_t length) {
    auto const* p = reinterpret_cast<unsigned char const*>(bytes);
    std::size_t i = 0;
    while (i < length) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned long code;
        unsigned long minimum;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, code = c & 0x1F, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, code = c & 0x0F, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, code = c & 0x07, minimum = 0x10000;
        } else {
            return false; // a continuation byte, an overlong lead (C0, C1) or above F4
        }
        if (length - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char next = p[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool toNFC(char const* bytes, std::size_t length, std::string& out) {
    if (length == 0) {
        out.clear();
        return true;
    }
    // utf8proc checks the bytes as well, but its idea of valid UTF-8 is not spelled out;
    // the same test as everywhere else keeps one answer for one text.
    if (!bytes || !isValidUTF8(bytes, length)) return false;
    utf8proc_uint8_t* result = nullptr;
    utf8proc_ssize_t size =
        utf8proc_map(reinterpret_cast<utf8proc_uint8_t const*>(bytes),
                     static_cast<utf8proc_ssize_t>(length), &result,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (size < 0) {
        std::free(result);
        return false;
    }
    out.assign(reinterpret_cast<char const*>(result), static_cast<std::size_t>(size));
    std::free(result);
    return true;
}

} // namespace platform
