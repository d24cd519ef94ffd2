/*
 * Finds the running executable through the proc file system and derives its bundle folder purely
 * from the path text, without looking at the disk.
 */
#include "platform/MainProgram.h"

#include <unistd.h>

#include <vector>

#include "platform/PathStandardizer.h"

namespace platform {

std::string mainExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        // readlink cuts silently, so only a result shorter than the buffer is surely complete.
        // Otherwise the buffer doubles from 4096 bytes and the search gives up at 1 MiB.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string mainBundlePath() {
    return bundlePathOfExecutable(mainExecutablePath());
}

std::string bundlePathOfExecutable(const std::string& executable) {
    if (executable.empty())
        return executable;
    const std::string folder = deletingLastPathComponent(executable);
    const std::string contents = deletingLastPathComponent(folder);
    const std::string bundle = deletingLastPathComponent(contents);
    // As for a path extension, a name that is only ".app" has none.
    const std::string name = lastPathComponent(bundle);
    const std::string suffix = ".app";
    // "/Apps/Foo.app/Contents/MacOS/Foo" gives "/Apps/Foo.app", while "/usr/bin/tool" fails the
    // first test and gives "/usr/bin".
    if (lastPathComponent(folder) == "MacOS" && lastPathComponent(contents) == "Contents" &&
        name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return bundle;
    return folder;
}

} // namespace platform
