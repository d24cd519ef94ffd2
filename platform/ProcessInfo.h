// Facts about the running process and system, standing in for NSProcessInfo
// `operatingSystemVersion`, uname, sysctlbyname and the thread-id system call.
//
// Error contract: operatingSystemVersion always answers (all zeros when nothing is known),
// as NSProcessInfo does; systemName and sysctlByName return false with errno-style error
// numbers and leave their out-parameters untouched.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
};

// "ProductVersion" of <root>/System/Library/CoreServices/SystemVersion.plist when that file
// gives one; else the first three numbers of the kernel release.
OperatingSystemVersion operatingSystemVersion();

// The leading run of dot-separated numbers of a text, at most three ("6.1.0-18-amd64" gives
// 6, 1, 0; "14.2" gives 14, 2, 0); missing numbers are 0.
OperatingSystemVersion leadingVersionNumbers(std::string const &text);

struct SystemName {
    std::string sysname;
    std::string nodename;
    std::string release;
    std::string version;
    std::string machine;
};

// uname(2). On failure *error (when given) receives errno.
bool systemName(SystemName &out, int *error = nullptr);

// sysctlbyname: Linux has none of the Mac's named controls, so every name fails with
// ENOENT, exactly as a Mac answers for a control it does not know.
bool sysctlByName(char const *name, void *value, std::size_t *size, int *error = nullptr);

// The system-wide id of the calling thread (gettid).
std::uint64_t currentThreadId();

} // namespace platform
