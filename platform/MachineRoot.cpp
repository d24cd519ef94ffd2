/*
 * Keeps one process-wide root and prefixes absolute paths with it. rootMutex guards both rootKnown
 * and rootPath.
 */
#include "platform/MachineRoot.h"

#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex rootMutex;
bool rootKnown = false;
std::string rootPath;

// "/srv/mac//" becomes "/srv/mac", and "/" becomes empty, because systemPath appends a path that
// already starts with a separator.
std::string normalised(std::string root) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        root.clear();
    return root;
}

} // namespace

std::string machineRoot() {
    std::lock_guard<std::mutex> lock(rootMutex);
    if (!rootKnown) {
        const char* env = std::getenv("KXIM_ROOT");
        rootPath = normalised(env ? env : "");
        rootKnown = true;
    }
    return rootPath;
}

void setMachineRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(rootMutex);
    rootPath = normalised(root);
    // Marks the root as known, so a call made before the first lookup keeps the environment from
    // being read at all.
    rootKnown = true;
}

std::string systemPath(const std::string& macPath) {
    if (macPath.empty() || macPath[0] != '/')
        return macPath;
    return machineRoot() + macPath;
}

} // namespace platform
