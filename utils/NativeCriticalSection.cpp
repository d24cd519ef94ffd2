/*
 * Locks and unlocks through one of two lock kinds, chosen once in the constructor and tested again
 * by each operation.
 */
#include "utils/NativeCriticalSection.h"

#include "platform/RecursiveLock.h"

namespace ZOLTUtils {

NativeCriticalSection::NativeCriticalSection(std::string lockName) : isPosixMutex(lockName.empty()) {
    if (isPosixMutex) {
        pthread_mutex_init(&mutex, nullptr);
        // recursiveLock stays null in this form, so it must not be dereferenced.
        return;
    }
    name = std::move(lockName);
    recursiveLock = std::make_unique<platform::RecursiveLock>();
    recursiveLock->setName(name);
}

NativeCriticalSection::~NativeCriticalSection() {
    // Destroying a mutex still held is undefined; the unique_ptr frees the named form's lock.
    if (isPosixMutex)
        pthread_mutex_destroy(&mutex);
}

void NativeCriticalSection::enter() {
    if (isPosixMutex)
        pthread_mutex_lock(&mutex);
    else
        recursiveLock->lock();
}

void NativeCriticalSection::leave() {
    if (isPosixMutex)
        pthread_mutex_unlock(&mutex);
    else
        recursiveLock->unlock();
}

} // namespace ZOLTUtils
