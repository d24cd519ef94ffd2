// The link test and the link rule that every writer of the module runs before it creates,
// opens or replaces a file.
#include <sys/stat.h>

#include <string>

#include "platform/MachineRoot.h"
#include "utils/FileUtils.h"

namespace ZOLTUtils {

namespace {

// The named entry itself, never what it points to; an entry that cannot be examined is no
// link.
bool IsSymbolicLink(std::string const& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

int FileUtils::CheckFileType(std::string const& path, bool walkParents, bool testHardLinks) {
    if (IsSymbolicLink(path))
        return 1;
    if (testHardLinks) {
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && info.st_nlink > 1)
            return 3;
    }
    if (!walkParents)
        return 0;

    // "/var" is a link on a Mac (to /private/var); the walk stops there so that files under
    // it are not refused for that, and nothing above it is visited.
    const std::string varFolder = platform::systemPath("/var");
    std::string current = path;
    std::string previous = path;
    for (;;) {
        if (!GetParentDirectory(current) || current.empty())
            return 0;
        if (current == previous)
            return 0;
        if (current == varFolder)
            return 0;
        if (IsSymbolicLink(current))
            return 2;
        previous = current;
    }
}

bool FileUtils::ApplyLinkRule(std::string const& path, bool testHardLinks, bool linksAllowed) {
    if (linksAllowed)
        return true;
    switch (CheckFileType(path, true, testHardLinks)) {
    case 0:
        return true;
    case 1:
        // The link itself goes; the new file then takes its place. Its target is never
        // touched, whether it exists or not.
        return DeleteFileAtPath(path, false, nullptr);
    default:
        return false;
    }
}

} // namespace ZOLTUtils
