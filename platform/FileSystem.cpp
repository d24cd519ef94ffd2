#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AnchoredPath.h"
#include "platform/PathStandardizer.h"
#include "platform/SystemCall.h"

namespace platform {
namespace {

// Returns false so that callers can write "return fail(...)". errno is assigned after errorText
// has run, so it holds the given number whatever that call did to it.
bool fail(std::string* error, int errorNumber) {
    if (error)
        *error = errorText(errorNumber);
    errno = errorNumber;
    return false;
}

// Gives a folder the attributes asked for, on a descriptor of the folder itself; owner
// first, since a change of owner may clear mode bits that are set afterwards.
bool applyAttributes(int fd, const FolderAttributes& attributes, std::string* error) {
    if (attributes.owner || attributes.group) {
        uid_t owner = attributes.owner ? *attributes.owner : static_cast<uid_t>(-1);
        gid_t group = attributes.group ? *attributes.group : static_cast<gid_t>(-1);
        if (fchown(fd, owner, group) != 0)
            return fail(error, errno);
    }
    if (attributes.permissions && fchmod(fd, *attributes.permissions & 07777) != 0)
        return fail(error, errno);
    return true;
}

// The folder that holds path's last component, opened as the path gives it (links followed,
// as a lookup by path would), for the *at calls that act on that component.
int openHolderOf(const std::string& path) {
    std::string holder = deletingLastPathComponent(path);
    if (holder.empty())
        holder = ".";
    return retryOnInterrupt(
        [&] { return ::open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

// Makes the folder name in the folder open as at and leaves it open in made. The folder is
// opened again without following a link, so the attributes land on the folder this call made
// and never on what a link swapped in for it points to. An existing folder, with
// intermediates, is opened as it is and left without attributes.
bool makeFolderAt(int at, const std::string& name, bool intermediates,
                  const FolderAttributes* attributes, UniqueFd& made, std::string* error) {
    // With exact permissions to come, nobody else gets in before they are set.
    const mode_t initial = attributes && attributes->permissions ? 0700 : 0777;
    if (mkdirat(at, name.c_str(), initial) != 0) {
        const int failure = errno;
        // Someone else made it meanwhile: an existing folder is what we wanted.
        if (failure == EEXIST && intermediates) {
            made.reset(retryOnInterrupt([&] {
                return ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }));
            if (made.valid())
                return true;
        }
        return fail(error, failure);
    }
    const int flags = (attributes ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    made.reset(retryOnInterrupt([&] { return ::openat(at, name.c_str(), flags); }));
    if (!made.valid())
        return fail(error, errno);
    return !attributes || applyAttributes(made.get(), *attributes, error);
}

// Callback for nftw. A nonzero result stops the walk and becomes nftw's own return value, which is
// how removeItem learns the errno of the entry that could not be removed.
int removeVisited(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path) == 0 ? 0 : errno;
}

} // namespace

bool fileExists(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

// lstat does not follow a link in the last component, so a dangling link counts as present here
// but not in fileExists.
bool itemExists(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool itemAttributes(const std::string& path, ItemAttributes& attributes, std::string* error) {
    struct stat st;
    if (path.empty())
        return fail(error, ENOENT);
    if (lstat(path.c_str(), &st) != 0)
        return fail(error, errno);
    ItemAttributes result;
    if (S_ISREG(st.st_mode))
        result.type = ItemType::Regular;
    else if (S_ISDIR(st.st_mode))
        result.type = ItemType::Directory;
    else if (S_ISLNK(st.st_mode))
        result.type = ItemType::SymbolicLink;
    // The mask drops the file type bits kept in the same field: a regular file with st_mode
    // 0100644 gives 0644.
    result.permissions = st.st_mode & 07777;
    result.owner = st.st_uid;
    result.group = st.st_gid;
    result.size = st.st_size;
    result.linkCount = st.st_nlink;
    attributes = result;
    return true;
}

bool createDirectory(const std::string& path, bool intermediates,
                     const FolderAttributes* attributes, std::string* error) {
    if (path.empty())
        return fail(error, ENOENT);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (!intermediates)
            return fail(error, EEXIST);
        return S_ISDIR(st.st_mode) ? true : fail(error, ENOTDIR);
    }
    if (errno != ENOENT)
        return fail(error, errno);

    // The folders to make, deepest first; collected by climbing rather than by recursion so
    // that a very deep text cannot exhaust the stack.
    std::vector<std::string> missing{path};
    if (intermediates) {
        std::string parent = deletingLastPathComponent(path);
        while (!parent.empty() && parent != missing.back()) {
            if (stat(parent.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode))
                    return fail(error, ENOTDIR);
                break;
            }
            if (errno != ENOENT)
                return fail(error, errno);
            missing.push_back(parent);
            parent = deletingLastPathComponent(parent);
        }
    }
    // Each folder is made relative to the one made before it, so a folder on the way swapped
    // for a link meanwhile is never entered.
    UniqueFd at(openHolderOf(missing.back()));
    if (!at.valid())
        return fail(error, errno);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        UniqueFd made;
        if (!makeFolderAt(at.get(), lastPathComponent(*folder), intermediates, attributes, made,
                          error))
            return false;
        at = std::move(made);
    }
    return true;
}

bool setFolderAttributes(const std::string& path, const FolderAttributes& attributes,
                         std::string* error) {
    UniqueFd folder(retryOnInterrupt([&] {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!folder.valid())
        return fail(error, errno);
    return applyAttributes(folder.get(), attributes, error);
}

bool makeFolderOwnedLikeItsHolder(const std::string& path, mode_t mode, std::string* error) {
    if (path.empty())
        return fail(error, ENOENT);
    UniqueFd holder(openHolderOf(path));
    if (!holder.valid())
        return fail(error, errno);
    const std::string name = lastPathComponent(path);
    if (mkdirat(holder.get(), name.c_str(), mode) != 0)
        return errno == EEXIST ? true : fail(error, errno);
    UniqueFd made(retryOnInterrupt([&] {
        return ::openat(holder.get(), name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    struct stat holderInfo;
    struct stat madeInfo;
    if (made.valid() && fstat(holder.get(), &holderInfo) == 0 &&
        fstat(made.get(), &madeInfo) == 0 && madeInfo.st_uid != holderInfo.st_uid)
        (void)fchown(made.get(), holderInfo.st_uid, holderInfo.st_gid);
    return true;
}

bool setPermissionsNoFollow(const std::string& path, mode_t permissions, std::string* error) {
    // On a descriptor of the item itself: the C library's fchmodat(AT_SYMLINK_NOFOLLOW) goes
    // through /proc, which a container or chroot may lack.
    UniqueFd item(retryOnInterrupt([&] {
        return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (item.valid())
        return fchmod(item.get(), permissions & 07777) == 0 ? true : fail(error, errno);
    struct stat st;
    if (errno == ELOOP && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return fail(error, EOPNOTSUPP);
    // An item that cannot be opened for reading (a socket, or no read right).
    if (fchmodat(AT_FDCWD, path.c_str(), permissions & 07777, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(error, errno);
    return true;
}

bool setOwnerNoFollow(const std::string& path, uid_t owner, gid_t group, std::string* error) {
    if (lchown(path.c_str(), owner, group) != 0)
        return fail(error, errno);
    return true;
}

bool contentsOfDirectory(const std::string& path, std::vector<std::string>& names,
                         std::string* error) {
    if (path.empty())
        return fail(error, ENOENT);
    DIR* folder = opendir(path.c_str());
    if (!folder)
        return fail(error, errno);
    std::vector<std::string> found;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since work in the loop body may have changed it.
    errno = 0;
    while (struct dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            found.push_back(name);
        errno = 0;
    }
    // Taken before closedir, which may set errno itself.
    const int readError = errno;
    closedir(folder);
    if (readError != 0)
        return fail(error, readError);
    names = std::move(found);
    return true;
}

bool removeItem(const std::string& path, std::string* error) {
    struct stat st;
    if (path.empty())
        return fail(error, ENOENT);
    if (lstat(path.c_str(), &st) != 0)
        return fail(error, errno);
    // A symbolic link to a folder takes this branch too, because lstat describes the link; the
    // link goes and its target stays.
    if (!S_ISDIR(st.st_mode))
        return remove(path.c_str()) == 0 ? true : fail(error, errno);
    // FTW_DEPTH visits the entries before their folder, so the folder is empty when remove reaches
    // it. FTW_PHYS keeps the walk from following links. The 16 limits how many folders nftw holds
    // open at once.
    const int rc = nftw(path.c_str(), removeVisited, 16, FTW_DEPTH | FTW_PHYS);
    // A positive value is the errno handed back by removeVisited; -1 means that nftw itself failed
    // and left its reason in errno.
    if (rc != 0)
        return fail(error, rc > 0 ? rc : errno);
    return true;
}

bool readRegularFile(const std::string& path, std::string& content, std::string* error,
                     std::size_t maxSize) {
    // Hides the fail function above within this method: it takes finished text, because "not a
    // regular file" has no errno number, and does not set errno.
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const int fd = retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0)
        return fail(errorText(errno));
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read even if the path is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(errorText(saved));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(info.st_mode) ? errorText(EISDIR) : "not a regular file");
    }
    if (static_cast<unsigned long long>(info.st_size) > maxSize) {
        ::close(fd);
        return fail(errorText(EFBIG));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = retryOnInterrupt([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) {
            const int saved = errno;
            ::close(fd);
            return fail(errorText(saved));
        }
        if (got == 0)
            break;
        // The size is checked again for each piece, before appending. With maxSize 10, 8 bytes
        // held and 4 more read, 12 exceeds the bound and the call fails; reaching exactly 10 is
        // accepted.
        if (bytes.size() + static_cast<std::size_t>(got) > maxSize) {
            ::close(fd);
            return fail(errorText(EFBIG)); // it grew past the bound while being read
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    content.swap(bytes);
    return true;
}

} // namespace platform
