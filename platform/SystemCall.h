// The one place where interrupted system calls are retried and errno is turned into text.
#pragma once

#include <cerrno>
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

// The C library's message for an errno value (thread-safe form).
std::string errorText(int errorNumber);

} // namespace platform
