/*
 * Fixed answers that look at no argument; the status out-parameter is never written, so a caller
 * must test the returned bool first.
 */
#include "platform/AbsentServices.h"

namespace platform {

double appKitVersionNumber() {
    return 0.0;
}

void *openSecurityFramework() {
    return nullptr;
}

bool classExists(std::string const &) {
    return false;
}

bool classRespondsToSelector(std::string const &, std::string const &) {
    return false;
}

bool serviceManagementStatusForLegacyURL(std::string const &, std::int64_t &) {
    return false;
}

} // namespace platform
