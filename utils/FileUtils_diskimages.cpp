#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::UnmountDmgAtPath(std::string const&, void*) { return false; }
bool FileUtils::MountDmgAtPath(std::string const&, std::string&, std::string&, bool, bool&,
                               void*) {
    return false;
}
bool FileUtils::GetDmgPathFromMountPath(std::string const&, std::string&) { return false; }
bool FileUtils::GetMountPathForTranslocatedApp(std::string const&, std::string&) {
    return false;
}
bool FileUtils::GetSelfDmgPath(std::string const&, std::string& imagePath, std::string&) {
    imagePath.clear();
    return false;
}
bool FileUtils::GetEmbeddedDataFromDMG(std::string const&, std::string&) { return false; }

} // namespace ZOLTUtils
