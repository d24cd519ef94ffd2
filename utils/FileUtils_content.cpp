#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::CreateFileWithContentAtPath(std::string const&, std::string const&, void*, bool) {
    return false;
}
bool FileUtils::LoadContentOfFileAtPath(std::string const&, std::string&, void*) { return false; }
bool FileUtils::LoadContentOfFileAtPath(std::string const&, std::vector<char>&, void*) {
    return false;
}
bool FileUtils::LoadContentOfFileAtPath(std::string const&, unsigned long, std::vector<char>&,
                                        void*) {
    return false;
}
bool FileUtils::GetFileSize(std::string const&, unsigned long long& size) {
    size = 0;
    return false;
}

} // namespace ZOLTUtils
