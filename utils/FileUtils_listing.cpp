#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::GetFilePathsAtPath(std::string const&, std::vector<std::string>&, bool, void*) {
    return true;
}
bool FileUtils::GetDirectoryPathsAtPath(std::string const&, std::vector<std::string>&, void*) {
    return true;
}
bool FileUtils::GetFilePathsWithExtensionAtPath(std::string const&, std::string const&,
                                                std::vector<std::string>&, bool, void*) {
    return true;
}
void FileUtils::DeleteFilesWithExtension(std::string, std::string, std::string, void*) {}

} // namespace ZOLTUtils
