// The protected folders: the list of system folders that a guarded delete never removes,
// the test against it, and the guarded folder delete.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/MachineRoot.h"
#include "platform/SystemCall.h"
#include "platform/Users.h"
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

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    if (parts.empty())
        return "/";
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path;
}

bool resolved(const std::string& path, std::string& out) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    out = real;
    std::free(real);
    return true;
}

// The one spelling of a path that the guard compares: what the kernel would reach, with
// links, "." and ".." resolved and no trailing or doubled separator, so that "/Applications/",
// "/x/../Applications" or a path through a linked parent cannot talk past the exact
// comparison. Only the part that exists can be resolved; once a component is missing, the
// rest is taken as written, "." dropped and ".." taking back one component (the kernel
// reaches nothing through a missing folder, so nothing there can be removed anyway). A
// relative path is taken from the working folder, as the removal would take it. Empty when
// even the start cannot be resolved.
std::string normalisedForm(const std::string& path) {
    std::string whole;
    if (resolved(path, whole))
        return whole;
    std::string base;
    if (!resolved(path[0] == '/' ? "/" : ".", base))
        return std::string();
    std::vector<std::string> parts = components(base);
    bool existing = true;
    for (const std::string& part : components(path)) {
        if (part == ".")
            continue;
        if (part == "..") {
            // The part built so far holds no link, so its parent is its last folder dropped.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
        if (!existing)
            continue;
        const std::string candidate = joined(parts);
        struct stat info;
        if (::lstat(candidate.c_str(), &info) != 0) {
            existing = false;
        } else if (S_ISLNK(info.st_mode)) {
            std::string target;
            if (resolved(candidate, target))
                parts = components(target);
            else
                existing = false; // a dangling link: nothing lies behind it
        }
    }
    return joined(parts);
}

// The item a removal of the path acts on: its folder in the resolved form above, and its last
// component as written, so that a symbolic link there is the link itself (removing it leaves
// its target alone). A trailing separator, "." or ".." makes the removal go through the
// last component, so such a path takes the resolved form of the whole.
std::string itemForm(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return normalisedForm(path);
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const std::string resolvedFolder = normalisedForm(folder);
    if (resolvedFolder.empty())
        return std::string();
    return resolvedFolder == "/" ? "/" + name : resolvedFolder + "/" + name;
}

// True when something other than a symbolic link is at the path.
bool holdsMoreThanALink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
}

enum class Answer { No, Yes, Unknown };

// Whether the path, or the item it names, is its volume's mount point. Unknown when an item
// that is no link is there but neither the mount table nor the file system can say, or when
// its spelling cannot be resolved into a path the kernel takes (a relative path below a
// working folder deeper than PATH_MAX): such a folder may be a volume root.
Answer volumeRootAnswer(const std::string& path, const std::string& item) {
    if (FileUtils::IsVolumeRoot(path, nullptr))
        return Answer::Yes;
    if (item.empty() || item.size() >= PATH_MAX)
        return holdsMoreThanALink(path) ? Answer::Unknown : Answer::No;
    std::string mountPoint;
    if (FileUtils::GetVolumePath(item, mountPoint))
        return mountPoint == item ? Answer::Yes : Answer::No;
    return holdsMoreThanALink(item) ? Answer::Unknown : Answer::No;
}

// The folder itself, whatever path reaches it: a bind mount shows the same folder (device and
// inode) under another path.
bool sameFolder(const std::string& item, const std::string& entry) {
    struct stat itemInfo, entryInfo;
    return ::lstat(item.c_str(), &itemInfo) == 0 && S_ISDIR(itemInfo.st_mode) &&
           ::stat(entry.c_str(), &entryInfo) == 0 && S_ISDIR(entryInfo.st_mode) &&
           itemInfo.st_dev == entryInfo.st_dev && itemInfo.st_ino == entryInfo.st_ino;
}

} // namespace

bool FileUtils::GetOrvekSpecialPaths(std::vector<std::string>& list) {
    for (const char* folder : kSystemFolders) {
        // Without a machine root the users' homes are not in /Users: the entry names the
        // folder that holds them here, so it protects what it protects on a Mac.
        list.push_back(std::string(folder) == "/Users" ? platform::homesFolder()
                                                       : platform::systemPath(folder));
    }
    // The home folder as PATH_TYPE_USER_HOME gives it: looked up as the login user. When no
    // home is known the entry stays empty, which no real folder path equals.
    std::string home;
    GetDirectoryPath(PATH_TYPE_USER_HOME, home, nullptr);
    list.push_back(home);
    return true;
}

bool FileUtils::IsOSSpecialPath(std::string const& path, void* logger) {
    // The calls that act on the path see it only up to a NUL byte; so does the guard.
    const std::string asGiven(path.c_str());
    const std::string item = asGiven.empty() ? std::string() : itemForm(asGiven);
    // A folder that may be a volume root for all the guard can tell is kept as one.
    if (!asGiven.empty() && volumeRootAnswer(asGiven, item) != Answer::No) {
        LogUtilityMessage(logger, 40, kComponent, "Path %s is a special path: Volume Root",
                          path.c_str());
        return true;
    }
    std::vector<std::string> specialPaths;
    GetOrvekSpecialPaths(specialPaths);
    for (const std::string& entry : specialPaths) {
        // An entry is also taken in its own resolved forms, for a machine root reached through
        // a link, and by the folder it names, for another path to it (a bind mount).
        if (entry == path ||
            (!item.empty() && !entry.empty() &&
             (entry == item || itemForm(entry) == item || normalisedForm(entry) == item ||
              sameFolder(item, entry)))) {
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
