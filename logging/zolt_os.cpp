// The operating-system version as the log targets need it.
#include "logging/zolt.h"

#include "utils/OSUtils.h"

namespace zolt {

bool utilGetCurrentOSVersion(int& major, int& minor, int& patch) {
    // A version that cannot be read counts as 0.0.0; the record is not filled on failure.
    ZOLTUtils::OSUtils::OSVersion version{0, 0, 0};
    ZOLTUtils::OSUtils::GetCurrentOSVersion(version);
    major = static_cast<int>(version.major);
    minor = static_cast<int>(version.minor);
    patch = static_cast<int>(version.patch);
    return true;
}

} // namespace zolt
