// New UUIDs as CFUUID gives them on a Mac, made with libuuid.
#pragma once

#include <string>

namespace platform {

// A new random UUID as 36 characters: upper-case hexadecimal groups of 8, 4, 4, 4 and 12
// joined by "-", without braces.
std::string newUuidText();

} // namespace platform
