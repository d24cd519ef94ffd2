// Volumes of ZOLTUtils::FileUtils: mount point, volume root, name, case sensitivity and
// network volumes of the file system holding a path.
#include <cerrno>

#include "platform/Mounts.h"
#include "platform/PathStandardizer.h"
#include "utils/FileUtils.h"

namespace ZOLTUtils {

bool FileUtils::GetVolumePath(std::string const& path, std::string& mountPoint) {
    std::string current = path;
    for (;;) {
        if (current.empty() || current[0] != '/')
            return false;
        // An enormous text costs one pass instead of one copy per component.
        platform::dropTooLongAncestors(current);
        platform::MountEntry entry;
        if (platform::fileSystemOfPath(current, entry)) {
            mountPoint = entry.mountPoint;
            return true;
        }
        // Only a path that is missing or too long climbs to its parent; any other refusal
        // (no access, a file in the middle) is an answer.
        if (errno != ENOENT && errno != ENAMETOOLONG)
            return false;
        std::string parent = platform::deletingLastPathComponent(current);
        if (parent == current)
            return false;
        current = parent;
    }
}

bool FileUtils::IsVolumeRoot(std::string const& path, void*) {
    std::string mountPoint;
    return GetVolumePath(path, mountPoint) && mountPoint == path;
}

bool FileUtils::GetVolumeNameOfPath(std::string const& path, std::string& name, void*) {
    if (path.empty())
        return false;
    std::string mountPoint;
    if (!GetVolumePath(path, mountPoint))
        return false;
    std::string volumeName;
    // A volume without a label that is mounted at "/" has no name to give; that is no
    // answer either, so the caller's text stays as it was.
    if (!platform::volumeName(path, volumeName) || volumeName.empty())
        return false;
    name = volumeName;
    return true;
}

bool FileUtils::isDriveCaseSensitive(std::string const& path, bool& caseSensitive) {
    bool sensitive = false;
    if (!platform::volumeSupportsCaseSensitiveNames(path, sensitive))
        return false;
    caseSensitive = sensitive;
    return true;
}

bool FileUtils::isPathANetworkDrive(std::string const& path) {
    if (path.empty())
        return false;
    platform::MountEntry entry;
    if (!platform::fileSystemOfPath(path, entry))
        return false;
    // Linux mounts proc, sysfs, tmpfs or overlay from names that are no device paths, so the
    // source says nothing about the network here; the client's type does.
    return platform::isNetworkFileSystemType(entry.fsType);
}

} // namespace ZOLTUtils
