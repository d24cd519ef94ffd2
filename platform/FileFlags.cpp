/*
 * Both calls use stat only to learn whether the item exists; one then reports zero flags, the
 * other refuses the change.
 */
#include "platform/FileFlags.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

bool fileFlags(const std::string &path, std::uint32_t &flags) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    flags = 0;
    return true;
}

bool setFileFlags(const std::string &path, std::uint32_t /*flags*/) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    // Reached only when stat succeeded, so a missing item keeps stat's own errno.
    errno = ENOTSUP;
    return false;
}

} // namespace platform
