#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/SystemCall.h"

namespace platform {

namespace {

void setError(std::string* error, int errorNumber) {
    if (error)
        *error = errorText(errorNumber);
}

// ".<name>.XXXXXX": hidden, in the destination's own folder (so rename stays on one file
// system) and short enough for NAME_MAX whatever the destination's name.
std::string temporaryNameFor(const std::string& name, std::mt19937_64& random) {
    std::string base = name.size() > 200 ? name.substr(0, 200) : name;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(8, 'x');
    for (char& c : suffix)
        c = letters[random() % (sizeof letters - 1)];
    return "." + base + "." + suffix;
}

} // namespace

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         FileModeRule rule, std::string* error) {
    if (path.empty() || path.back() == '/') {
        setError(error, path.empty() ? ENOENT : EISDIR);
        return false;
    }
    // The folder as the path gives it, links followed: the caller allowed them.
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : path.substr(0, slash));
    AnchoredPath anchor;
    anchor.folder.reset(retryOnInterrupt(
        [&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!anchor.folder.valid()) {
        setError(error, errno);
        return false;
    }
    anchor.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return writeFileAtomically(anchor, data, size, mode, rule, error);
}

int createTemporaryFile(const AnchoredPath& anchor, mode_t mode, std::string& temporaryName) {
    static std::atomic<unsigned long> counter{0};
    std::mt19937_64 random(std::random_device{}() ^ (static_cast<unsigned long>(::getpid()) << 20) ^
                           counter.fetch_add(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporaryNameFor(anchor.name, random);
        const int fd = retryOnInterrupt([&] {
            return ::openat(anchor.folder.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
        });
        if (fd >= 0) {
            temporaryName = std::move(temporary);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool writeFileAtomically(const AnchoredPath& anchor, const void* data, std::size_t size,
                         mode_t mode, FileModeRule rule, std::string* error) {
    const int at = anchor.folder.get();
    std::string temporary;
    const int fd = createTemporaryFile(anchor, mode, temporary);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }

    int failure = 0;
    if (rule == FileModeRule::Exact && ::fchmod(fd, mode & 07777) != 0)
        failure = errno;
    if (!failure && !writeAll(fd, static_cast<const char*>(data), size))
        failure = errno;
    if (!failure && retryOnInterrupt([&] { return ::fsync(fd); }) != 0)
        failure = errno;
    if (::close(fd) != 0 && !failure && errno != EINTR)
        failure = errno;
    if (!failure && ::renameat(at, temporary.c_str(), at, anchor.name.c_str()) != 0)
        failure = errno;
    if (failure) {
        ::unlinkat(at, temporary.c_str(), 0);
        setError(error, failure);
        return false;
    }
    // Makes the rename itself durable; a folder that cannot be read or synced costs only that.
    // The anchor's own descriptor is an O_PATH one, which cannot be synced.
    UniqueFd readable(retryOnInterrupt(
        [&] { return ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (readable.valid())
        ::fsync(readable.get());
    return true;
}

} // namespace platform
