#include "platform/SystemCall.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(fd, data, size); });
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

// The most one call asks for: large enough that a file of some hundred megabytes takes a
// handful of calls, small enough that a kill is acted on between them.
constexpr long long kCopyStep = 64LL << 20;
constexpr std::size_t kCopyBlock = 1 << 20;

long long nextStep(long long length, long long done, long long step) {
    return length < 0 ? step : std::min(step, length - done);
}

} // namespace

bool copyAll(int from, int to, long long length) {
    long long done = 0;
    // In the kernel first; files it cannot copy between (another file system on an old
    // kernel, a device, a pipe, an O_APPEND destination) take the read and write loop from
    // where it stopped.
    bool inKernel = true;
    while (inKernel && (length < 0 || done < length)) {
        const ssize_t copied = retryOnInterrupt([&] {
            return ::copy_file_range(from, nullptr, to, nullptr,
                                     static_cast<std::size_t>(nextStep(length, done, kCopyStep)),
                                     0);
        });
        // Nothing at all from the first call may also be a file that gives its size as 0
        // and still has content (as some pseudo files do): the read loop tells.
        if (copied == 0 && done > 0)
            return true;
        if (copied > 0) {
            done += copied;
            continue;
        }
        if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS &&
            errno != EOPNOTSUPP && errno != EBADF)
            return false;
        inKernel = false;
    }
    if (inKernel)
        return true;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    while (length < 0 || done < length) {
        const long long want = nextStep(length, done, static_cast<long long>(kCopyBlock));
        const ssize_t got = retryOnInterrupt(
            [&] { return ::read(from, block.get(), static_cast<std::size_t>(want)); });
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        errno = 0;
        if (!writeAll(to, block.get(), static_cast<std::size_t>(got))) {
            if (errno == 0) // a write that made no progress
                errno = EIO;
            return false;
        }
        done += got;
    }
    return true;
}

std::string errorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

} // namespace platform
