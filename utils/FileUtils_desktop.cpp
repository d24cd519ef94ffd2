#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::SetMode(std::string const&, int) { return false; }
bool FileUtils::HideDirectoryAtPath(std::string const&, void*) { return false; }
bool FileUtils::UnHideDirectoryAtPath(std::string const&, void*) { return false; }
bool FileUtils::OpenDirectoryAtPath(std::string const&, void*) { return false; }
bool FileUtils::LocateFile(std::string const&, void*) { return false; }
bool FileUtils::SetWorkingDirectory(std::string const&) { return false; }
bool FileUtils::IsDriveSSD(std::string&, bool&) { return false; }

} // namespace ZOLTUtils
