#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::RenamePathToPath(std::string const&, std::string const&, bool, void*) {
    return false;
}
bool FileUtils::RenamePathToPath(std::string const& from, std::string const& to,
                                 std::multimap<std::string, std::string>&, bool, void* logger) {
    return RenamePathToPath(from, to, false, logger);
}
bool FileUtils::MovePathToPath(std::string const&, std::string const&, bool, bool, void*) {
    return false;
}
bool FileUtils::CopyFileFromSourceToDestination(std::string const&, std::string const&, bool,
                                                bool, bool, void*) {
    return false;
}
bool FileUtils::CopyFileToDirectory(std::string const&, std::string const&, bool, bool, bool,
                                    void*) {
    return false;
}
bool FileUtils::utilCopySrcFolderToDstFolder(std::string const&, std::string const&, bool,
                                             bool) {
    return false;
}

} // namespace ZOLTUtils
