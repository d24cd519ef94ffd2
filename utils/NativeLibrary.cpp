#include "utils/NativeLibrary.h"

#include <dlfcn.h>

#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

NativeLibrary::NativeLibrary() : handle(nullptr) {}

NativeLibrary::~NativeLibrary() {
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

bool NativeLibrary::loadLibraryWithPath(const std::string& path) {
    if (handle)
        return true;
    // RTLD_NOW: a library with an unresolved symbol fails here, not at its first call.
    // glibc answers an empty path with the main program itself; that is no library, so it
    // fails as it does on the Mac.
    const char* error = "empty path";
    if (!path.empty()) {
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle)
            return true;
        error = dlerror();
    }
    LogUtilityMessage(nullptr, zolt::WARN, "NativeLibrary",
                      "Unable to load library at path: %s. Error: %s", path.c_str(),
                      error ? error : "");
    return false;
}

void* NativeLibrary::getMethodHandle(char const* name) {
    if (!handle || !name)
        return nullptr;
    return dlsym(handle, name);
}

void* NativeLibrary::getMethodHandle(const std::string& path, char const* name) {
    loadLibraryWithPath(path);
    return getMethodHandle(name);
}

bool NativeLibrary::unloadLibrary() {
    if (!handle)
        return false;
    if (dlclose(handle) != 0)
        return false;
    handle = nullptr;
    return true;
}

bool NativeLibrary::isLoaded() { return handle != nullptr; }

} // namespace ZOLTUtils
