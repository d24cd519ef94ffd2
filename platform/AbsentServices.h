// Mac facilities that Linux does not have, answering as macOS answers when they are absent:
// the AppKit version number is 0, the Security framework cannot be loaded, and the
// service-management class "SMAppService" is not found. Callers then take their "not
// available" branch.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// NSAppKitVersionNumber: 0 (no AppKit).
double appKitVersionNumber();

// dlopen of the Security framework: null (not loadable).
void *openSecurityFramework();

// NSClassFromString: false for every name (no Objective-C classes).
bool classExists(std::string const &className);
// respondsToSelector: on a class: false (the class is never there).
bool classRespondsToSelector(std::string const &className, std::string const &selector);

// SMAppService statusForLegacyURL: on the property list's file URL; false (unavailable).
bool serviceManagementStatusForLegacyURL(std::string const &plistPath, std::int64_t &status);

} // namespace platform
