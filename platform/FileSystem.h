// Item attributes, folder creation with attributes, folder listings and recursive removal,
// standing in for NSFileManager (fileExistsAtPath:isDirectory:, attributesOfItemAtPath:,
// createDirectoryAtPath:withIntermediateDirectories:attributes:, contentsOfDirectoryAtPath:,
// removeItemAtPath:).
//
// Every call returns false on failure with the C library's text in *error when given, and
// leaves its out arguments untouched then. Nothing here logs or throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ItemType { Regular, Directory, SymbolicLink, Other };

struct ItemAttributes {
    ItemType type = ItemType::Other;
    mode_t permissions = 0; // the permission bits (07777) only
    uid_t owner = 0;
    gid_t group = 0;
    off_t size = 0;
    nlink_t linkCount = 0;
};

// What a new folder receives; unset members are left as creation gives them.
struct FolderAttributes {
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    std::optional<mode_t> permissions;
};

// Follows symbolic links: a link to a missing target does not exist.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);
// True when anything, a dangling link included, is at the path.
bool itemExists(const std::string& path);

// The attributes of the item itself (a link is described, not its target).
bool itemAttributes(const std::string& path, ItemAttributes& attributes,
                    std::string* error = nullptr);

// Creates a folder. With intermediates, missing parents are made too and an existing folder
// is success (left as it is); without, the parent must exist and an existing item fails.
// The attributes go to every folder the call makes: owner and group first, then the exact
// permission bits (not narrowed by the umask). They are set on a descriptor of the new folder
// opened without following links, and each folder is made relative to the one above it, so a
// link swapped in on the way or for the new folder never receives them (the call fails then).
// A folder whose attributes cannot be set stays, but the call fails, as the Foundation call
// does.
bool createDirectory(const std::string& path, bool intermediates,
                     const FolderAttributes* attributes, std::string* error = nullptr);

// The attributes of an existing folder, set on a descriptor opened with O_DIRECTORY |
// O_NOFOLLOW: a symbolic link at the path fails (ELOOP) and its target is never changed.
bool setFolderAttributes(const std::string& path, const FolderAttributes& attributes,
                         std::string* error = nullptr);

// mkdir(path, mode), the mode narrowed by the umask. True when the folder is made or an item
// already stands at the path (left as it is, whatever it is). A folder made in a folder of
// another owner, as when a process running as root makes ~/Library in a user's home, is handed
// to that folder's owner and group, so it belongs to the user as the folders around it do;
// that is done on a descriptor of the new folder (O_DIRECTORY | O_NOFOLLOW), and whether it
// succeeds is not looked at.
bool makeFolderOwnedLikeItsHolder(const std::string& path, mode_t mode,
                                  std::string* error = nullptr);

// lchmod and lchown: the item itself, never a link's target. A link's own mode cannot be
// changed on Linux: that call fails (EOPNOTSUPP) and changes nothing. The mode is set on a
// descriptor of the item, so /proc is needed only for an item that cannot be opened for
// reading.
bool setPermissionsNoFollow(const std::string& path, mode_t permissions,
                            std::string* error = nullptr);
bool setOwnerNoFollow(const std::string& path, uid_t owner, gid_t group,
                      std::string* error = nullptr);

// The names of a folder's entries without "." and "..", in no particular order.
bool contentsOfDirectory(const std::string& path, std::vector<std::string>& names,
                         std::string* error = nullptr);

// Removes an item and, for a folder, everything in it; symbolic links are removed, never
// followed. An absent item fails.
bool removeItem(const std::string& path, std::string* error = nullptr);

// The whole content of a regular file (NSData dataWithContentsOfFile:). Opened without
// blocking, so a named pipe or a device at the path is refused instead of waited on; a file
// larger than maxSize is refused before anything is read.
bool readRegularFile(const std::string& path, std::string& content, std::string* error = nullptr,
                     std::size_t maxSize = static_cast<std::size_t>(-1));

} // namespace platform
