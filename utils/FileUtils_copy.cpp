// Copy, rename and move. The move tries a plain rename, then clears the destination and
// renames again, then (when allowed) copies and removes the source, and takes back a parent
// folder it made when everything failed. Clearing sets the old destination aside and removes
// it only once the source stands in its place, so a move that fails leaves the destination as
// it was. Every folder delete on that road is the guarded one, and a protected folder at the
// destination is never set aside or replaced, so a move never removes a volume root or a
// protected folder.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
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

bool SameItem(struct stat const &first, struct stat const &second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// True when the destination (not followed) is the very entry the source leads to: the same
// path spelled otherwise, or the file a linked source points to. Deleting it would lose the
// source. A second hard link of the source is an entry of its own, in its own folder or under
// its own name, and deleting it loses nothing.
bool IsSourceEntryItself(std::string const &source, std::string const &destination) {
    struct stat sourceStatus, destinationStatus;
    if (::stat(source.c_str(), &sourceStatus) != 0 ||
        ::lstat(destination.c_str(), &destinationStatus) != 0 ||
        !SameItem(sourceStatus, destinationStatus)) {
        return false;
    }
    if (destinationStatus.st_nlink < 2) {
        return true;
    }
    std::string sourceEntry = ResolvedPath(source);
    std::string sourceFolder = platform::deletingLastPathComponent(sourceEntry);
    std::string destinationFolder = destination;
    struct stat sourceFolderStatus, destinationFolderStatus;
    // When the folders cannot be examined the entries cannot be told apart: it counts as the
    // source's own.
    if (sourceEntry.empty() || !FileUtils::GetParentDirectory(destinationFolder) ||
        ::stat(sourceFolder.c_str(), &sourceFolderStatus) != 0 ||
        ::stat(destinationFolder.c_str(), &destinationFolderStatus) != 0) {
        return true;
    }
    return SameItem(sourceFolderStatus, destinationFolderStatus) &&
           platform::lastPathComponent(sourceEntry) == platform::lastPathComponent(destination);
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

// The text the move hands to the guarded delete. The protected-folder test compares texts
// byte for byte, so it is handed the item's own path: "/Applications/", "/x/../Applications"
// or a linked parent cannot slip a protected folder or a volume root past it. A text that is
// protected as written keeps its spelling, since its resolved form may not be listed (a listed
// folder reached through a linked ancestor, such as a home under a linked /home).
std::string DeleteTarget(std::string const &folder) {
    return IsProtectedAsWritten(folder) ? folder : ItemPath(folder);
}

// The guarded delete as the move uses it: recursive, null logger, success logged (unless the
// folder is only what a failed copy left), special paths refused.
bool GuardedDelete(std::string const &folder, bool logSuccess = true) {
    return FileUtils::DeleteDirectoryAtPath(DeleteTarget(folder), true, true, nullptr, logSuccess,
                                            true);
}

// The guarded delete's refusal, asked before a folder is set aside: the same messages, and
// nothing moved or removed.
bool RefusedAsProtected(std::string const &folder) {
    std::string target = DeleteTarget(folder);
    if (!FileUtils::IsOSSpecialPath(target, nullptr)) {
        return false;
    }
    LogUtilityMessage(nullptr, 40, kComponent,
                      "Directory to delete: %s is a special path, skipping.", target.c_str());
    return true;
}

// A rename error that says the destination is in the way: it holds something, or is of the
// other kind. The kernel gives these only once the two paths are known to share a mount and
// both folders may be changed, so the rename can work when the destination is gone.
bool DestinationInTheWay(int error) {
    return error == EEXIST || error == ENOTEMPTY || error == EISDIR || error == ENOTDIR;
}

// rename that never replaces what is at the new name.
bool RenameToFreeName(std::string const &from, std::string const &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // A file system without the flag: the name was free a moment ago.
    return errno == EINVAL && !platform::itemExists(to) &&
           std::rename(from.c_str(), to.c_str()) == 0;
}

// The old destination of a move waits under a free name in its own folder (so on its volume)
// until the source stands in its place, and is removed only then; when the move fails it is
// put back, so a failed move leaves the destination as it was.
struct SetAside {
    std::string path;           // empty while nothing is set aside
    bool reachedFolder = false; // it was a folder, or a link to one
    std::string deleteText;     // the text its guarded delete reports
};

bool SetDestinationAside(std::string const &destination, bool reachedFolder, SetAside &aside) {
    std::string folder = destination;
    std::string name = platform::lastPathComponent(destination);
    if (!FileUtils::GetParentDirectory(folder) || name.empty() || name == "/" || name == "." ||
        name == "..") {
        return false;
    }
    std::string path = FileUtils::GetUniquifiedFileInDirectory(folder, "." + name + ".old");
    std::string deleteText = DeleteTarget(destination);
    if (!RenameToFreeName(destination, path)) {
        return false;
    }
    aside = SetAside{path, reachedFolder, deleteText};
    return true;
}

// The move succeeded: the old destination goes as the clearing of the destination always
// went, and is reported under the destination's name.
void DiscardSetAside(SetAside const &aside) {
    if (!aside.reachedFolder) {
        FileUtils::DeleteFileAtPath(aside.path);
    } else if (FileUtils::DeleteDirectoryAtPath(aside.path, true, true, nullptr, false, true)) {
        LogUtilityMessage(nullptr, 30, kComponent,
                          "Successfully deleted directory from path: %s. Recursive: %d",
                          aside.deleteText.c_str(), 1);
    }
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

    // A protected folder at the destination stays what it is: no rename replaces it, not even
    // the first one, which would take an empty folder's place.
    bool destinationIsFolder = false;
    const bool protectedDestination = PathExists(destination, destinationIsFolder) &&
                                      destinationIsFolder && RefusedAsProtected(destination);

    bool moved = !protectedDestination && std::rename(source.c_str(), destination.c_str()) == 0;
    int renameError = errno;

    SetAside aside;
    if (!moved && !protectedDestination) {
        // A destination that holds the source, or lies inside it, is never set aside: that
        // would take the source with it (a move of "a/b" onto "a", of "a" onto "a/b").
        // Anything else is set aside only when that can help: the error says it is in the
        // way, or a copy may take its place.
        if (platform::itemExists(destination) && !LiesWithin(source, destination) &&
            !LiesWithin(destination, source) &&
            (DestinationInTheWay(renameError) || copyingAllowed)) {
            SetDestinationAside(destination, destinationIsFolder, aside);
        }
        moved = std::rename(source.c_str(), destination.c_str()) == 0;
    }

    // A copy goes only where nothing is: it must neither merge into nor remove what stays (a
    // protected folder among them).
    if (!moved && copyingAllowed && !platform::itemExists(destination)) {
        if (sourceIsFolder) {
            // A copy into the source's own tree would be removed with the source afterwards.
            std::string destinationParent = destination;
            bool intoItself =
                GetParentDirectory(destinationParent) && LiesWithin(destinationParent, source);
            if (!intoItself && utilCopySrcFolderToDstFolder(source, destination)) {
                GuardedDelete(source);
                moved = true;
            } else if (platform::itemExists(destination)) {
                // What a failed copy tool left there.
                GuardedDelete(destination, false);
            }
        } else if (CopyFileFromSourceToDestination(source, destination, true, false, false,
                                                   nullptr)) {
            DeleteFileAtPath(source);
            moved = true;
        }
    }

    if (!aside.path.empty()) {
        if (moved) {
            DiscardSetAside(aside);
        } else {
            RenameToFreeName(aside.path, destination);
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
    // A destination that is the source's own entry is not deleted: that would lose the
    // source, and the copy that follows is then refused since something is at the destination.
    if (overwrite && platform::fileExists(source, &sourceIsFolder) && !sourceIsFolder &&
        !IsSourceEntryItself(source, destination)) {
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
