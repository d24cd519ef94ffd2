// The handle of one dynamically loaded library. Empty, or holding one library that it
// closes when destroyed. Addresses from getMethodHandle stay valid while the library stays
// loaded. No lock: one owner uses it at a time.
#pragma once

#include <string>

namespace ZOLTUtils {

class NativeLibrary {
public:
    NativeLibrary();
    ~NativeLibrary();
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    // True when a library is held afterwards. While one is held this returns true at once,
    // whatever the path. A failed load reports a WARN message and leaves the object empty.
    bool loadLibraryWithPath(const std::string& path);
    // The symbol's address; null without a library or for a missing symbol (no message).
    void* getMethodHandle(char const* name);
    // Loads the library first when none is held (its result ignored), then as above.
    void* getMethodHandle(const std::string& path, char const* name);
    // True when a held library was closed; a failed close keeps it held.
    bool unloadLibrary();
    bool isLoaded();

private:
    void* handle;
};

} // namespace ZOLTUtils
