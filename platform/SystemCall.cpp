#include "platform/SystemCall.h"

#include <cstring>

namespace platform {

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

} // namespace platform
