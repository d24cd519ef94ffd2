/*
 * Makes a UUID with libuuid and returns its text without the NUL.
 */
#include "platform/Uuid.h"

#include <uuid/uuid.h>

namespace platform {

std::string newUuidText() {
    uuid_t uuid;
    uuid_generate(uuid);
    char text[37];
    uuid_unparse_upper(uuid, text);
    return std::string(text, 36);
}

} // namespace platform
