// The protected folders: the list of system folders that a guarded delete never removes,
// the test against it, and the guarded folder delete.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/MachineRoot.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

constexpr char kComponent[] = "FileUtils";

constexpr const char* kSystemFolders[] = {
    "/Applications",
    "/Library",
    "/Library/Application Support",
    "/Library/Preferences",
    "/System",
    "/Users",
    "/usr",
    "/var",
    "/bin",
    "/sbin",
    "/etc",
    "/private",
    "/usr/local",
};

} // namespace

bool FileUtils::GetOrvekSpecialPaths(std::vector<std::string>& list) {
    for (const char* folder : kSystemFolders)
        list.push_back(platform::systemPath(folder));
    // The home folder as PATH_TYPE_USER_HOME gives it: looked up as the login user. When no
    // home is known the entry stays empty, which no real folder path equals.
    std::string home;
    GetDirectoryPath(PATH_TYPE_USER_HOME, home, nullptr);
    list.push_back(home);
    return true;
}

bool FileUtils::IsOSSpecialPath(std::string const& path, void* logger) {
    if (IsVolumeRoot(path, nullptr)) {
        LogUtilityMessage(logger, 40, kComponent, "Path %s is a special path: Volume Root",
                          path.c_str());
        return true;
    }
    std::vector<std::string> specialPaths;
    GetOrvekSpecialPaths(specialPaths);
    for (const std::string& entry : specialPaths) {
        if (entry == path) {
            LogUtilityMessage(logger, 40, kComponent, "Path %s is a special path: System path",
                              path.c_str());
            return true;
        }
    }
    return false;
}

bool FileUtils::IsOrvekSpecialPath(std::string const& path, void* logger) {
    return IsOSSpecialPath(path, logger);
}

bool FileUtils::DeleteDirectoryAtPath(std::string const& path, std::vector<std::string>&,
                                      bool recursive, bool, void* logger, bool logSuccess,
                                      bool checkSpecialPaths) {
    if (path.empty())
        return false;
    if (checkSpecialPaths && IsOSSpecialPath(path, nullptr)) {
        LogUtilityMessage(logger, 40, kComponent,
                          "Directory to delete: %s is a special path, skipping.", path.c_str());
        return false;
    }
    bool removed;
    std::string error;
    std::vector<std::string> entries;
    const bool listed = !recursive && platform::contentsOfDirectory(path, entries);
    // Hidden entries count.
    if (listed && !entries.empty())
        return false;
    platform::ItemAttributes item;
    if (listed && platform::itemAttributes(path, item) &&
        item.type == platform::ItemType::Directory) {
        // An empty folder goes with rmdir, which refuses a folder that has gained an entry
        // since it was listed: nothing that appeared meanwhile is swept away with it.
        removed = ::rmdir(path.c_str()) == 0;
        if (!removed && (errno == ENOTEMPTY || errno == EEXIST))
            return false;
        if (!removed)
            error = platform::errorText(errno);
    } else {
        // Recursive, a link to an empty folder (the link goes), or a path that cannot be
        // listed (absent, or no folder), which counts as empty: the item goes with
        // everything in it.
        removed = platform::removeItem(path, &error);
    }
    if (!removed) {
        LogUtilityMessage(logger, 40, kComponent, "Failed to remove file. Error: %s",
                          error.c_str());
        return false;
    }
    if (logSuccess) {
        LogUtilityMessage(logger, 30, kComponent,
                          "Successfully deleted directory from path: %s. Recursive: %d",
                          path.c_str(), recursive ? 1 : 0);
    }
    return true;
}

bool FileUtils::DeleteDirectoryAtPath(std::string const& path, bool recursive, bool notRead,
                                      void* logger, bool logSuccess, bool checkSpecialPaths) {
    std::vector<std::string> unused;
    return DeleteDirectoryAtPath(path, unused, recursive, notRead, logger, logSuccess,
                                 checkSpecialPaths);
}

} // namespace ZOLTUtils
