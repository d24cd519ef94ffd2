/*
 * Wraps the POSIX file calls behind functions that return a bool. Most failures pass through fail,
 * which fills the optional text and sets errno, so a caller may use either. Results are gathered
 * in local variables and handed over only after the last step that can fail. Folder creation
 * climbs to the nearest existing parent and then makes folders downwards, while removal walks the
 * tree from the bottom up.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Gives a folder just made the attributes asked for; owner first, since a change of owner
// may clear mode bits that are set afterwards.
bool applyAttributes(const std::string& path, const FolderAttributes& attributes,
                     std::string* error) {
    if (attributes.owner || attributes.group) {
        // An id of -1 tells lchown to leave that id as it is, so owner and group can be set
        // independently with one call.
        uid_t owner = attributes.owner ? *attributes.owner : static_cast<uid_t>(-1);
        gid_t group = attributes.group ? *attributes.group : static_cast<gid_t>(-1);
        if (lchown(path.c_str(), owner, group) != 0)
            return fail(error, errno);
    }
    if (attributes.permissions && chmod(path.c_str(), *attributes.permissions & 07777) != 0)
        return fail(error, errno);
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
    // stat follows links, so a link to a folder counts as an existing folder. A dangling link
    // gives ENOENT and goes on to mkdir, which then fails with EEXIST.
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
        // For "/a/b/c" with only "/a" present, missing becomes "/a/b/c", "/a/b" and the climb
        // stops at "/a". It also stops when the parent text is empty, as for a relative path, or
        // no longer changes.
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
    // Walked backwards so that each parent exists before its child is made: "/a/b" first, then
    // "/a/b/c".
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (mkdir(folder->c_str(), 0777) != 0) {
            // Saved at once, because the stat inside isFolder may overwrite errno before the
            // failure is reported.
            const int made = errno;
            // Someone else made it meanwhile: an existing folder is what we wanted.
            if (made == EEXIST && intermediates && isFolder(*folder))
                continue;
            return fail(error, made);
        }
        // Only folders made by this call get here; one that appeared meanwhile was skipped by the
        // continue above and keeps its attributes.
        if (attributes && !applyAttributes(*folder, *attributes, error))
            return false;
    }
    return true;
}

bool setPermissionsNoFollow(const std::string& path, mode_t permissions, std::string* error) {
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
