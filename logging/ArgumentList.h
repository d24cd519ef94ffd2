// The "null va_list" of the logging framework: a message handed on with a null argument list
// is its own text, written literally. A va_list cannot portably be null, but where the ABI
// makes it a pointer (x86-64: an array that decays to a pointer when passed on) a caller can
// hand one, and every receiver must then neither copy nor read it.
//
// Error contract: a pure test; it cannot fail and throws nothing.
#pragma once

#include <cstdarg>
#include <type_traits>

namespace zolt {

// True when `args`, a va_list received as a parameter, is a null pointer. Always false where
// a va_list is not a pointer, since such a list cannot be null.
template <typename List>
inline bool isNullArgumentList(List const& args) {
    if constexpr (std::is_pointer_v<List>) {
        return args == nullptr;
    } else {
        return false;
    }
}

} // namespace zolt
