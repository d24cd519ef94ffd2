// The one place where interrupted system calls are retried and errno is turned into text.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

namespace platform {

// Runs call() again while it fails with EINTR; returns its last result. errno is that
// of the last attempt.
template <typename Call>
auto retryOnInterrupt(Call call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Writes all of data to fd, taking the parts a write may leave and retrying interruptions.
// False on an error (errno tells which) or a write that makes no progress.
bool writeAll(int fd, const char* data, std::size_t size);

// Copies from `from`, at its offset, to `to`, at its offset: `length` bytes, or everything up
// to the end of `from` when length is negative; a `from` that ends sooner is copied to its
// end. In the kernel (copy_file_range) where it copies between the two files, otherwise by
// read and write in large blocks. False on an error (errno tells which).
bool copyAll(int from, int to, long long length = -1);

// The C library's message for an errno value (thread-safe form).
std::string errorText(int errorNumber);

} // namespace platform
