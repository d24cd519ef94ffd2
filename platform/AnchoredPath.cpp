#include "platform/AnchoredPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/SystemCall.h"

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

namespace {

// O_PATH: a folder on the way needs only the search right that a lookup by path needs, not
// the right to read its listing. Such a descriptor serves as the base of the *at calls.
int openFolderAt(int at, const char* name, bool followLinks) {
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return retryOnInterrupt([&] { return ::openat(at, name, flags); });
}

// The length of folder (trailing "/" left out) when path lies strictly below it
// ("folder/..."), else 0.
size_t lengthWhenBelow(const std::string& path, const std::string& folder) {
    size_t length = folder.size();
    while (length > 1 && folder[length - 1] == '/')
        --length;
    if (length == 0 || (length == 1 && folder[0] == '/'))
        return 0;
    const bool below = path.size() > length + 1 && path.compare(0, length, folder, 0, length) == 0 &&
                       path[length] == '/';
    return below ? length : 0;
}

// Gives an open file back the blocking mode its caller asked for.
bool clearNonBlocking(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// 0 when the name gives the opened file, with a single link when asked, else the errno of the
// refusal. A lookup in the folder still shows the file that a rename under way takes from the
// name, whose link count no longer counts the name: such a look could pass off a second name
// of another file as a file of one name. So the name is looked at only once the renames under
// way in the folder are over (a rename of the name onto itself that may replace nothing
// changes nothing and waits for the folder's lock), and twice, since a swap would then need a
// whole rename back onto the name and another one begun between the wait and the look.
int nameStillGives(const AnchoredPath& anchor, const struct stat& opened, bool singleLink) {
    for (int look = 0; look < 2; ++look) {
        ::renameat2(anchor.folder.get(), anchor.name.c_str(), anchor.folder.get(),
                    anchor.name.c_str(), RENAME_NOREPLACE);
        struct stat named;
        if (!statEntry(anchor, named) || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino)
            return ESTALE;
        if (singleLink && named.st_nlink != 1)
            return EMLINK;
    }
    return 0;
}

} // namespace

AnchorResult anchorPath(const std::string& path, const std::string& stopFolder,
                        AnchoredPath& anchor) {
    if (path.empty() || path.back() == '/') {
        errno = path.empty() ? ENOENT : EISDIR;
        return AnchorResult::Failed;
    }
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") {
        errno = EISDIR;
        return AnchorResult::Failed;
    }

    UniqueFd current;
    size_t position = 0; // where the components still to walk begin
    if (const size_t stop = lengthWhenBelow(path, stopFolder)) {
        current.reset(openFolderAt(AT_FDCWD, path.substr(0, stop).c_str(), true));
        position = stop;
    } else if (path[0] == '/') {
        current.reset(openFolderAt(AT_FDCWD, "/", true));
    } else {
        current.reset(openFolderAt(AT_FDCWD, ".", true));
    }
    if (!current.valid())
        return AnchorResult::Failed;

    const size_t end = slash == std::string::npos ? 0 : slash; // the folders end here
    while (position < end) {
        while (position < end && path[position] == '/')
            ++position;
        if (position >= end)
            break;
        size_t next = path.find('/', position);
        if (next == std::string::npos || next > end)
            next = end;
        const std::string component = path.substr(position, next - position);
        position = next;
        if (component == ".")
            continue;
        UniqueFd folder(openFolderAt(current.get(), component.c_str(), false));
        if (!folder.valid()) {
            const int failure = errno;
            struct stat info;
            // O_NOFOLLOW | O_DIRECTORY fails with ELOOP or ENOTDIR on a link; tell the two
            // apart from a plain file or a missing folder by looking at the entry itself.
            if ((failure == ELOOP || failure == ENOTDIR) &&
                ::fstatat(current.get(), component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode)) {
                errno = ELOOP;
                return AnchorResult::LinkedParent;
            }
            errno = failure;
            return AnchorResult::Failed;
        }
        current = std::move(folder);
    }
    anchor.folder = std::move(current);
    anchor.name = name;
    return AnchorResult::Anchored;
}

bool statEntry(const AnchoredPath& anchor, struct stat& info) {
    return ::fstatat(anchor.folder.get(), anchor.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int openVerified(const AnchoredPath& anchor, int flags, mode_t mode, bool singleLink,
                 bool* created) {
    // Truncation waits until the file is known to be the right one. The open never waits: a
    // FIFO or a device planted at the name is refused below instead of blocking the writer.
    const bool truncate = (flags & O_TRUNC) != 0;
    const bool nonBlocking = (flags & O_NONBLOCK) != 0;
    flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool made = false;
    int fd = -1;
    if (flags & O_CREAT) {
        // First as a new file, so that the caller learns whether this open made it.
        fd = retryOnInterrupt([&] {
            return ::openat(anchor.folder.get(), anchor.name.c_str(), flags | O_EXCL, mode);
        });
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST && !(flags & O_EXCL))
            fd = retryOnInterrupt([&] {
                return ::openat(anchor.folder.get(), anchor.name.c_str(), flags & ~O_CREAT);
            });
    } else {
        fd = retryOnInterrupt(
            [&] { return ::openat(anchor.folder.get(), anchor.name.c_str(), flags); });
    }
    if (fd < 0)
        return -1;
    struct stat opened;
    int failure = 0;
    if (::fstat(fd, &opened) != 0)
        failure = errno;
    else if (!S_ISREG(opened.st_mode))
        failure = EINVAL;
    else if (singleLink && opened.st_nlink != 1)
        failure = EMLINK;
    else
        failure = nameStillGives(anchor, opened, singleLink);
    if (!failure && truncate && ::ftruncate(fd, 0) != 0)
        failure = errno;
    if (!failure && !nonBlocking && !clearNonBlocking(fd))
        failure = errno;
    if (failure) {
        ::close(fd);
        errno = failure;
        return -1;
    }
    if (created)
        *created = made;
    return fd;
}

} // namespace platform
