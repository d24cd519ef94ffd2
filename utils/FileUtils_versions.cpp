#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::GetDynamicLibraryVersion(std::string const&, StringUtils::PackageVersion&, void*) {
    return false;
}
bool FileUtils::GetUniversalDynamicLibraryVersion(std::string const&,
                                                  StringUtils::PackageVersion&, void*) {
    return false;
}
bool FileUtils::getApplicationVersion(std::string, std::string&) { return false; }
bool FileUtils::GetBundleExecutablePath(std::string const&, std::string&) { return false; }

} // namespace ZOLTUtils
