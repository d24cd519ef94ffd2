// Copy, rename and move. The move tries a plain rename, then clears the destination and
// renames again, then (when allowed) copies and removes the source, and takes back a parent
// folder it made when everything failed. Every folder delete on that road is the guarded one,
// so a move never removes a volume root or a protected folder.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"
#include "platform/FileTree.h"
#include "platform/MachineRoot.h"
#include "platform/PathStandardizer.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

const char kComponent[] = "FileUtils";

std::string ResolvedPath(std::string const &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// True when both exist and inner is outer or lies below it, after links are resolved.
bool LiesWithin(std::string const &inner, std::string const &outer) {
    std::string a = ResolvedPath(inner);
    std::string b = ResolvedPath(outer);
    if (a.empty() || b.empty()) {
        return false;
    }
    if (b == "/") {
        return true;
    }
    return a.compare(0, b.size(), b) == 0 && (a.size() == b.size() || a[b.size()] == '/');
}

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(FolderIdentity const &other) const {
        return device == other.device && inode == other.inode;
    }
};

bool IdentityOf(std::string const &path, FolderIdentity &identity) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return true;
}

// True when the item at destination (not followed) is the file the source leads to.
bool IsSourceFileItself(std::string const &source, std::string const &destination) {
    struct stat sourceStatus, destinationStatus;
    return ::stat(source.c_str(), &sourceStatus) == 0 &&
           ::lstat(destination.c_str(), &destinationStatus) == 0 &&
           sourceStatus.st_dev == destinationStatus.st_dev &&
           sourceStatus.st_ino == destinationStatus.st_ino;
}

bool HasDotComponent(std::string const &path) {
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string component = path.substr(start, end - start);
        if (component == "." || component == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The path of the item itself with "//", ".", ".." and linked parent folders resolved (the
// last component is kept, so a link there is removed, never followed).
std::string ItemPath(std::string const &path) {
    std::string standard = platform::standardizePath(path);
    std::string name = platform::lastPathComponent(standard);
    if (standard == "/" || name == "." || name == "..") {
        std::string resolved = ResolvedPath(standard);
        return resolved.empty() ? standard : resolved;
    }
    std::string parent = platform::deletingLastPathComponent(standard);
    std::string resolvedParent = ResolvedPath(parent.empty() ? "." : parent);
    if (resolvedParent.empty()) {
        return standard;
    }
    return resolvedParent == "/" ? "/" + name : resolvedParent + "/" + name;
}

// Whether the text, exactly as written, names a volume root or a listed folder (the test of
// the guarded delete, without its messages).
bool IsProtectedAsWritten(std::string const &path) {
    if (FileUtils::IsVolumeRoot(path)) {
        return true;
    }
    std::vector<std::string> special;
    FileUtils::GetOrvekSpecialPaths(special);
    for (std::string const &entry : special) {
        if (entry == path) {
            return true;
        }
    }
    return false;
}

// The guarded delete as the move uses it: recursive, null logger, success logged, special
// paths refused. The protected-folder test compares texts byte for byte, so it is handed the
// item's own path: "/Applications/", "/x/../Applications" or a linked parent cannot slip a
// protected folder or a volume root past it. A text that is protected as written keeps its
// spelling, since its resolved form may not be listed (a listed folder reached through a
// linked ancestor, such as a home under a linked /home).
bool GuardedDelete(std::string const &folder) {
    std::string target = IsProtectedAsWritten(folder) ? folder : ItemPath(folder);
    return FileUtils::DeleteDirectoryAtPath(target, true, true, nullptr, true, true);
}

} // namespace

bool FileUtils::RenamePathToPath(std::string const &from, std::string const &to, bool,
                                 void *logger) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    int error = errno;
    LogUtilityMessage(logger, 50, kComponent,
                      "Failed to rename Error code (%d:%s) the directory from %s to %s.", error,
                      platform::errorText(error).c_str(), from.c_str(), to.c_str());
    return false;
}

bool FileUtils::RenamePathToPath(std::string const &from, std::string const &to,
                                 std::multimap<std::string, std::string> &, bool, void *logger) {
    return RenamePathToPath(from, to, false, logger);
}

bool FileUtils::MovePathToPath(std::string const &source, std::string const &destination, bool,
                               bool copyingAllowed, void *logger) {
    bool sourceIsFolder = false;
    if (!PathExists(source, sourceIsFolder)) {
        LogUtilityMessage(logger, 50, kComponent, "MovePathToPath: inSrcPath doesn't exist");
        return false;
    }

    std::string parent = destination;
    bool madeParent = false;
    FolderIdentity parentIdentity;
    if (GetParentDirectory(parent) && !PathExists(parent)) {
        madeParent = CreateDirectoryAtPathEx(parent, nullptr, false);
        // A parent text with a "." or ".." component ("a/new/..", "new/../../a") may name a
        // folder that existed before, even the source: such a parent is never taken back.
        // Otherwise the folder is remembered by identity, so only that one is ever removed.
        if (madeParent && (HasDotComponent(parent) || !IdentityOf(parent, parentIdentity))) {
            madeParent = false;
        }
    }

    bool moved = std::rename(source.c_str(), destination.c_str()) == 0;

    if (!moved) {
        bool destinationIsFolder = false;
        // A destination that holds the source is never cleared: that would delete the source
        // itself (a move of "a/b" onto "a").
        if (PathExists(destination, destinationIsFolder) && !LiesWithin(source, destination)) {
            if (destinationIsFolder) {
                GuardedDelete(destination);
            } else {
                DeleteFileAtPath(destination);
            }
        }
        moved = std::rename(source.c_str(), destination.c_str()) == 0;
    }

    if (!moved && copyingAllowed) {
        if (sourceIsFolder) {
            // A copy into the source's own tree would be removed with the source afterwards.
            std::string destinationParent = destination;
            bool intoItself =
                GetParentDirectory(destinationParent) && LiesWithin(destinationParent, source);
            if (!intoItself && utilCopySrcFolderToDstFolder(source, destination)) {
                GuardedDelete(source);
                moved = true;
            }
        } else if (CopyFileFromSourceToDestination(source, destination, true, false, false,
                                                   nullptr)) {
            DeleteFileAtPath(source);
            moved = true;
        }
    }

    FolderIdentity now;
    if (!moved && madeParent && IdentityOf(parent, now) && now == parentIdentity) {
        GuardedDelete(parent);
    }
    return moved;
}

bool FileUtils::CopyFileFromSourceToDestination(std::string const &source,
                                                std::string const &destination, bool overwrite,
                                                bool, bool, void *logger) {
    bool sourceIsFolder = false;
    // A destination that is the source's own file (the same path spelled otherwise, or the
    // file a linked source points to) is not deleted: that would lose the source, and the copy
    // that follows is then refused since something is at the destination.
    if (overwrite && platform::fileExists(source, &sourceIsFolder) && !sourceIsFolder &&
        !IsSourceFileItself(source, destination)) {
        if (!DeleteFileAtPath(destination)) {
            LogUtilityMessage(logger, 50, kComponent, "Unable to delete destination file '%s'.",
                              destination.c_str());
            return false;
        }
    }
    std::string parent = destination;
    if (GetParentDirectory(parent)) {
        CreateDirectoryAtPathEx(parent, nullptr, false);
    }
    if (!platform::copyItem(source, destination)) {
        LogUtilityMessage(logger, 50, kComponent,
                          "Error Failed to copy src file '%s' to dst file '%s'.", source.c_str(),
                          destination.c_str());
        return false;
    }
    return true;
}

bool FileUtils::CopyFileToDirectory(std::string const &source, std::string const &folder,
                                    bool overwrite, bool flag1, bool flag2, void *logger) {
    std::string name;
    GetFileNameFromPath(source, name);
    std::string destination = folder;
    if (!AppendPath(destination, name)) {
        return false;
    }
    return CopyFileFromSourceToDestination(source, destination, overwrite, flag1, flag2, logger);
}

bool FileUtils::utilCopySrcFolderToDstFolder(std::string const &sourceFolder,
                                             std::string const &destination, bool, bool) {
    std::string ditto = platform::systemPath("/usr/bin/ditto");
    bool sourceIsFolder = false;
    if (!platform::fileExists(ditto) || !platform::fileExists(sourceFolder, &sourceIsFolder) ||
        !sourceIsFolder) {
        return false;
    }
    // An argument list, no shell: the paths reach the tool exactly as given.
    platform::ChildResult result;
    return platform::runProcess(ditto, {"--noqtn", sourceFolder, destination},
                                platform::ChildOutput::Inherit, result) &&
           result.succeeded();
}

} // namespace ZOLTUtils
