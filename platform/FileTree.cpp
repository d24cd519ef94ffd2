/*
 * Copies and compares whole items by recursing over their type. copyItem checks source and
 * destination first, then copyTree recreates links and folders itself and hands regular files to
 * copyFile; if anything fails, copyItem removes the partial result. contentsEqual starts
 * itemsEqual at depth 0, which calls filesEqual for file bytes. The copying helpers report failure
 * through fail, so errno and the text travel up together.
 */
#include "platform/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PathStandardizer.h"
#include "platform/SystemCall.h"

namespace platform {

namespace {

// Puts the path before the reason, so an error deep in a tree names the entry concerned. errno is
// set last, after the text is built.
bool fail(std::string *error, const std::string &what, int errorNumber) {
    if (error) {
        *error = what + ": " + errorText(errorNumber);
    }
    errno = errorNumber;
    return false;
}

// The names are sorted because readdir gives no fixed order; itemsEqual relies on this to compare
// two folders list against list. Names are appended, so callers pass an empty vector.
bool listNames(const std::string &folder, std::vector<std::string> &names) {
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    while (struct dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

bool readLinkText(const std::string &path, std::string &target) {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long target without saying so. A completely filled buffer may therefore hold
    // a shortened text and is treated as failure.
    if (got < 0 || static_cast<std::size_t>(got) >= buffer.size()) {
        return false;
    }
    // readlink writes no terminating null, so the length has to be given.
    target.assign(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

// Sets access and modification time from the source's status. It must come after the last change
// to the item, since writing to a file or adding entries to a folder renews the modification time.
// The result is not passed on, so a file system that refuses times does not make the copy fail.
void setTimes(const std::string &path, const struct stat &status, bool link) {
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0);
}

bool copyFile(const std::string &source, const std::string &destination, const struct stat &status,
              std::string *error) {
    int in = retryOnInterrupt([&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0) {
        return fail(error, source, errno);
    }
    // O_EXCL|O_NOFOLLOW: never write through something that appeared at the destination.
    int out = retryOnInterrupt([&] {
        // Created readable by the owner alone, so others cannot open a half-written copy of a
        // file; the source's bits follow once the content is complete.
        return ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    });
    if (out < 0) {
        // Saved before close, which may change errno.
        int saved = errno;
        ::close(in);
        return fail(error, destination, saved);
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    int saved = 0;
    while (true) {
        ssize_t got = retryOnInterrupt([&] { return ::read(in, buffer.data(), buffer.size()); });
        if (got < 0) {
            ok = false;
            saved = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(got))) {
            ok = false;
            saved = errno ? errno : EIO;
            break;
        }
    }
    // Set explicitly on the descriptor because the mode given to open is narrowed by the umask,
    // while fchmod applies the bits exactly.
    if (ok && ::fchmod(out, status.st_mode & 07777) != 0) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    // Some file systems report a delayed write error only at close, so its result counts too. An
    // earlier failure keeps precedence, and the descriptor is closed either way.
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(destination.c_str());
        return fail(error, destination, saved);
    }
    setTimes(destination, status, false);
    return true;
}

// Uses lstat, so a link is recreated with its target text unchanged rather than copied as what it
// points to. A relative target will thus be resolved from the new location.
bool copyTree(const std::string &source, const std::string &destination, std::string *error) {
    struct stat status;
    if (::lstat(source.c_str(), &status) != 0) {
        return fail(error, source, errno);
    }
    if (S_ISREG(status.st_mode)) {
        return copyFile(source, destination, status, error);
    }
    if (S_ISLNK(status.st_mode)) {
        std::string target;
        if (!readLinkText(source, target)) {
            return fail(error, source, errno ? errno : ENAMETOOLONG);
        }
        if (::symlink(target.c_str(), destination.c_str()) != 0) {
            return fail(error, destination, errno);
        }
        setTimes(destination, status, true);
        return true;
    }
    if (!S_ISDIR(status.st_mode)) {
        return fail(error, source, ENOTSUP);
    }
    // Made private first and given the source's bits at the end, so a read-only source folder
    // can still be filled.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        return fail(error, destination, errno);
    }
    std::vector<std::string> names;
    if (!listNames(source, names)) {
        return fail(error, source, errno);
    }
    for (const std::string &name : names) {
        // The inner call has already filled error with the path that failed, so it is passed up
        // without being rewritten.
        if (!copyTree(source + "/" + name, destination + "/" + name, error)) {
            return false;
        }
    }
    // Permissions and times wait until the folder is filled: a source mode such as 0555 would stop
    // an ordinary user from adding entries, and each added entry would renew the modification
    // time.
    if (::chmod(destination.c_str(), status.st_mode & 07777) != 0) {
        return fail(error, destination, errno);
    }
    setTimes(destination, status, false);
    return true;
}

std::string resolvedPath(const std::string &path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Compares whole components, not just text. For ancestor "/a/b", the child "/a/b/c" has '/' at
// index 4 and is inside, while "/a/bc" has 'c' there and is not. Equal paths count as inside. Both
// must be resolved paths without a trailing separator.
bool isInside(const std::string &child, const std::string &ancestor) {
    // The root is the one resolved path that ends in a separator, so the index test below would
    // not fit it.
    if (ancestor == "/") {
        return true;
    }
    return child.compare(0, ancestor.size(), ancestor) == 0 &&
           (child.size() == ancestor.size() || child[ancestor.size()] == '/');
}

} // namespace

bool copyItem(const std::string &source, const std::string &destination, std::string *error) {
    struct stat status;
    if (source.empty() || ::lstat(source.c_str(), &status) != 0) {
        return fail(error, source, source.empty() ? ENOENT : errno);
    }
    if (destination.empty()) {
        return fail(error, destination, ENOENT);
    }
    struct stat existing;
    if (::lstat(destination.c_str(), &existing) == 0) {
        return fail(error, destination, EEXIST);
    }
    if (S_ISDIR(status.st_mode)) {
        // realpath needs an existing path and the destination does not exist yet, so its parent is
        // resolved instead. An empty parent means a relative name in the current folder, hence
        // ".".
        std::string parent = deletingLastPathComponent(destination);
        std::string resolvedParent = resolvedPath(parent.empty() ? "." : parent);
        std::string resolvedSource = resolvedPath(source);
        // An empty result means that realpath failed, for instance on a missing parent; the check
        // is then skipped, and the mkdir in copyTree reports the missing parent.
        if (!resolvedParent.empty() && !resolvedSource.empty() &&
            isInside(resolvedParent, resolvedSource)) {
            // A copy into itself would walk the copy it is making.
            return fail(error, destination, EINVAL);
        }
    }
    std::string reason;
    if (!copyTree(source, destination, &reason)) {
        // Kept because lstat and removeItem below may change errno, and the caller should see why
        // the copy failed, not how the cleanup went.
        int saved = errno;
        // Only what this call made can be at the destination: it was free before.
        if (::lstat(destination.c_str(), &existing) == 0) {
            removeItem(destination);
        }
        if (error) {
            *error = reason;
        }
        errno = saved;
        return false;
    }
    return true;
}

namespace {

bool filesEqual(const std::string &first, const std::string &second) {
    int a = retryOnInterrupt([&] { return ::open(first.c_str(), O_RDONLY | O_CLOEXEC); });
    if (a < 0) {
        return false;
    }
    int b = retryOnInterrupt([&] { return ::open(second.c_str(), O_RDONLY | O_CLOEXEC); });
    if (b < 0) {
        ::close(a);
        return false;
    }
    std::vector<char> bufferA(1 << 16), bufferB(1 << 16);
    bool equal = true;
    while (equal) {
        ssize_t gotA = retryOnInterrupt([&] { return ::read(a, bufferA.data(), bufferA.size()); });
        if (gotA < 0) {
            equal = false;
            break;
        }
        // Read the same count from the second file, which may come in several pieces.
        ssize_t gotB = 0;
        // If the first read gives 65536 bytes and the second file delivers 40000, the next pass
        // asks for the remaining 25536. A failure or early end leaves gotB short, which the test
        // below turns into "not equal".
        while (gotB < gotA) {
            ssize_t piece = retryOnInterrupt(
                [&] { return ::read(b, bufferB.data() + gotB, static_cast<size_t>(gotA - gotB)); });
            if (piece <= 0) {
                break;
            }
            gotB += piece;
        }
        if (gotB != gotA ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(gotA)) != 0) {
            equal = false;
            break;
        }
        if (gotA == 0) {
            char extra;
            // The first file has ended, so the second must end here as well. One more byte, or a
            // read error (-1), makes them unequal.
            equal = retryOnInterrupt([&] { return ::read(b, &extra, 1); }) == 0;
            break;
        }
    }
    ::close(a);
    ::close(b);
    return equal;
}

bool itemsEqual(const std::string &first, const std::string &second, int depth) {
    // Bounds the recursion: a pair nested more than 256 levels below the starting items counts as
    // unequal.
    if (depth > 256) {
        return false;
    }
    struct stat a, b;
    if (::lstat(first.c_str(), &a) != 0 || ::lstat(second.c_str(), &b) != 0) {
        return false;
    }
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) {
        return false;
    }
    // The same device and inode mean that both paths lead to one item, as with hard links, so it
    // need not be read.
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        return true;
    }
    if (S_ISREG(a.st_mode)) {
        // Differing sizes settle the matter without opening either file.
        return a.st_size == b.st_size && filesEqual(first, second);
    }
    if (S_ISLNK(a.st_mode)) {
        std::string targetA, targetB;
        return readLinkText(first, targetA) && readLinkText(second, targetB) && targetA == targetB;
    }
    if (S_ISDIR(a.st_mode)) {
        std::vector<std::string> namesA, namesB;
        if (!listNames(first, namesA) || !listNames(second, namesB) || namesA != namesB) {
            return false;
        }
        for (const std::string &name : namesA) {
            if (!itemsEqual(first + "/" + name, second + "/" + name, depth + 1)) {
                return false;
            }
        }
        return true;
    }
    // Devices, FIFOs and sockets are equal when they are the same kind and device number.
    return a.st_rdev == b.st_rdev;
}

} // namespace

bool contentsEqual(const std::string &first, const std::string &second) {
    return itemsEqual(first, second, 0);
}

} // namespace platform
