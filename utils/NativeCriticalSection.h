// The module's lock. Made from an empty name it is a plain POSIX mutex, which is not
// recursive: the holder must not enter it again. Made from any other name it is a
// recursive lock carrying that name. The form is fixed at construction. The lock
// operations report nothing.
#pragma once

#include <pthread.h>

#include <memory>
#include <string>

namespace platform {
class RecursiveLock;
}

namespace ZOLTUtils {

class NativeCriticalSection {
public:
    explicit NativeCriticalSection(std::string name);
    ~NativeCriticalSection();
    NativeCriticalSection(const NativeCriticalSection&) = delete;
    NativeCriticalSection& operator=(const NativeCriticalSection&) = delete;

    void enter();
    void leave();

    const std::string& getName() const { return name; }
    bool isRecursive() const { return !isPosixMutex; }

private:
    std::string name;                                  // stays empty in the unnamed form
    std::unique_ptr<platform::RecursiveLock> recursiveLock; // named form only
    bool isPosixMutex;
    pthread_mutex_t mutex;                             // unnamed form only
};

} // namespace ZOLTUtils
