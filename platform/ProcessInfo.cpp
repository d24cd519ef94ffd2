/*
 * Answers version, host and thread queries from a property list, uname and gettid.
 * operatingSystemVersion prefers the product version text and falls back on the kernel release
 * from systemName; both texts go through leadingVersionNumbers.
 */
#include "platform/ProcessInfo.h"

#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/MachineRoot.h"
#include "platform/PropertyList.h"

namespace platform {

OperatingSystemVersion leadingVersionNumbers(std::string const &text) {
    OperatingSystemVersion version;
    std::int64_t *fields[] = {&version.major, &version.minor, &version.patch};
    std::size_t pos = 0;
    for (int field = 0; field < 3; ++field) {
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
            break;
        std::int64_t value = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Saturate instead of overflowing on absurdly long digit runs.
            if (value < (INT64_MAX - 9) / 10)
                value = value * 10 + (text[pos] - '0');
            // Digits past the bound are still stepped over, so that the next field starts behind
            // the dot. The bound keeps value * 10 + 9 within INT64_MAX.
            ++pos;
        }
        *fields[field] = value;
        if (pos >= text.size() || text[pos] != '.')
            break;
        ++pos;
    }
    return version;
}

OperatingSystemVersion operatingSystemVersion() {
    PropertyListValue plist;
    std::string product;
    if (readDictionaryFile(systemPath("/System/Library/CoreServices/SystemVersion.plist"), plist) &&
        plist.stringForKey("ProductVersion", product)) {
        // A product text that does not start with a digit gives zeros here; the kernel release is
        // used only when the file or a text under the key cannot be had.
        return leadingVersionNumbers(product);
    }
    SystemName name;
    if (systemName(name))
        return leadingVersionNumbers(name.release);
    return OperatingSystemVersion();
}

bool systemName(SystemName &out, int *error) {
    struct utsname info {};
    if (::uname(&info) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    out.sysname = info.sysname;
    out.nodename = info.nodename;
    out.release = info.release;
    out.version = info.version;
    out.machine = info.machine;
    return true;
}

bool sysctlByName(char const *, void *, std::size_t *, int *error) {
    if (error)
        *error = ENOENT;
    errno = ENOENT;
    return false;
}

std::uint64_t currentThreadId() {
    // In the main thread this equals the process id. The kernel may reuse an id once its thread
    // has ended.
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

} // namespace platform
