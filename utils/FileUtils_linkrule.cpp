// The link test and the link rule that every writer of the module runs before it creates,
// opens or replaces a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    platform::AnchoredPath anchor;
    return ApplyLinkRule(path, testHardLinks, anchor);
}

bool FileUtils::ApplyLinkRule(std::string const& path, bool testHardLinks,
                              platform::AnchoredPath& anchor) {
    platform::AnchoredPath walked;
    if (platform::anchorPath(path, platform::systemPath("/var"), walked) !=
        platform::AnchorResult::Anchored)
        return false;
    struct stat info;
    if (platform::statEntry(walked, info)) {
        if (S_ISLNK(info.st_mode)) {
            // The link itself goes; the new file then takes its place. Its target is never
            // touched, whether it exists or not.
            if (::unlinkat(walked.folder.get(), walked.name.c_str(), 0) != 0)
                return false;
        } else if (testHardLinks && info.st_nlink > 1) {
            errno = EMLINK;
            return false;
        }
    } else if (errno != ENOENT) {
        // An entry that cannot be examined may still be a link.
        return false;
    }
    anchor = std::move(walked);
    return true;
}

} // namespace ZOLTUtils
