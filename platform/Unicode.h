// Unicode services that Foundation gives on a Mac: UTF-8 validity and Normalization Form C,
// done with utf8proc. Neither function throws; invalid input is reported by the result.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// True when the bytes are well-formed UTF-8: shortest forms only, no UTF-16 surrogates,
// nothing above U+10FFFF. A NUL byte is a valid character.
bool isValidUTF8(char const* bytes, std::size_t length);

// out := the bytes in Normalization Form C. False, out unchanged, when the bytes are not
// valid UTF-8 or the library fails.
bool toNFC(char const* bytes, std::size_t length, std::string& out);

} // namespace platform
